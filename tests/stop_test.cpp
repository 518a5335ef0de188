// Long commands stopped by the person: each ends at its next event pump,
// keeps exactly what it finished (rows listed, files written whole), says
// "已取消", and leaves the engine idle for the next command. The
// command-line tool stops the same way on an interrupt and exits 130.
#include "cli/cli.h"
#include "copy/copy_command.h"
#include "deleted/deleted_files.h"
#include "images/recovery_fixtures.h"
#include "preview/tree_clicks.h"
#include "selection/selection_size.h"
#include "selection/ticks.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace recovery;

namespace {

// An event pump that takes a while, as a busy window's does: the spaced
// pumps of the listing and the copy then happen at every chance, so a stop
// at pump N lands early in the command, never after its end.
class SlowPumps : public HeadlessUi {
public:
    explicit SlowPumps(int stopAt) : HeadlessUi(nullptr) { stopAtPump = stopAt; }
    void processEvents() override
    {
        HeadlessUi::processEvents();
        QThread::msleep(55);
    }
};

class StopOnVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kImages);
        testApp();
        session = std::make_unique<VolumeSession>(4096);
        QObject::connect(session->state.resultModel.get(), &QStandardItemModel::itemChanged,
                         [this](QStandardItem *item) { onResultItemChanged(session->state, item); });
        entries = manifest(4096);
        records = recordNumbers(4096);
        volume = addVolume(*session, QStringLiteral("(R:) Recovery"));
    }

    // Runs `command` with a pump that asks for a stop at its Nth turn.
    template <typename Command>
    void runStoppedAt(int pump, Command command)
    {
        SlowPumps ui(pump);
        ui.dialogAnswers = session->ui.dialogAnswers;
        session->state.ui = &ui;
        // The first spaced pump comes at once.
        session->state.sinceListingPump.invalidate();
        command();
        session->state.ui = &session->ui;
        messages = ui.messages;
        status = ui.status();
        pumps = ui.eventPumps;
    }

    std::unique_ptr<VolumeSession> session;
    std::vector<ManifestEntry> entries;
    std::map<QString, uint32_t> records;
    QStandardItem *volume = nullptr;
    QStringList messages;
    QString status;
    int pumps = 0;
};

QStringList childNames(const QStandardItem *row)
{
    QStringList names;
    for (int i = 0; i < row->rowCount(); ++i)
        names << row->child(i, ColName)->text();
    return names;
}

} // namespace

// A copy stopped partway: the files it wrote are whole and are the ones
// the box counts; the file it was writing is not there under any name; the
// box and the status say it was stopped, never that all was copied.
TEST_F(StopOnVolume, ACopyStoppedKeepsOnlyWholeFilesAndSaysSo)
{
    QTemporaryDir destination;
    volume->setCheckState(Qt::Checked);
    // Measured beforehand: the copy takes the total as it is.
    SelectedFileSize(session->state);
    session->ui.dialogAnswers = QStringList{destination.path()};
    runStoppedAt(4, [&] { ergodicAllItemCopy(session->state); });

    const std::map<QString, QString> copied =
        filesBelow(destination.path() + QStringLiteral("/(R) Recovery"), Below::FilesAndFolders);
    int whole = 0;
    int files = 0;
    for (const ManifestEntry &entry : entries) {
        if (entry.folder)
            continue;
        ++files;
        const auto found = copied.find(entry.path);
        if (found == copied.end())
            continue;
        EXPECT_EQ(sha256Of(found->second), entry.sha256) << entry.path.toStdString();
        ++whole;
    }
    // Nothing but the volume's own files and folders.
    for (const auto &written : copied) {
        const QString &path = written.first;
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const ManifestEntry &e) { return e.path == path; }))
            << path.toStdString();
    }
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, files);
    // The warning before the folder is asked for, then the stopped copy's.
    ASSERT_EQ(messages.size(), 2) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("复制已取消: 已完整写入 %1 个文件").arg(whole)))
        << messages[1].toStdString();
    EXPECT_EQ(status, QStringLiteral("已取消：已完整写入 %1 个文件").arg(whole));
    EXPECT_EQ(session->state.idle, 1);

    // The same copy run again completes the set beside what is there.
    session->ui.dialogAnswers = QStringList{destination.path()};
    ergodicAllItemCopy(session->state);
    EXPECT_EQ(session->ui.status(), QStringLiteral("复制数据完毕，请检查恢复出来的数据"));
    EXPECT_TRUE(session->ui.copyFigures.startsWith(QStringLiteral("已写入 %1 / %1 个文件").arg(files)))
        << session->ui.copyFigures.toStdString();
}

// A folder listing stopped partway keeps the rows it made; the folder
// counts as unread, and opening it again lists it whole, each child once.
TEST_F(StopOnVolume, AListingStoppedKeepsItsRowsAndListsWholeWhenOpenedAgain)
{
    QStandardItem *many = addRow(volume, QStringLiteral("many"), records.at(QStringLiteral("many")), true);
    int children = 0;
    for (const ManifestEntry &entry : entries)
        children += entry.path.startsWith(QStringLiteral("many/")) && entry.path.count(QLatin1Char('/')) == 1;
    ASSERT_GT(children, 300);

    runStoppedAt(3, [&] { on_treeView_doubleClicked(session->state, many->index()); });
    EXPECT_GT(many->rowCount(), 0);
    EXPECT_LT(many->rowCount(), children);
    EXPECT_EQ(rowText(many, ColRead), QStringLiteral("N"));
    EXPECT_EQ(status, QStringLiteral("已取消"));
    EXPECT_EQ(session->state.idle, 1);

    on_treeView_doubleClicked(session->state, many->index());
    const QStringList names = childNames(many);
    EXPECT_EQ(names.size(), children);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), children);
    EXPECT_EQ(rowText(many, ColRead), QStringLiteral("Y"));
}

// Commands whose partial work is not kept as a result: a stop ends them
// with the stopped status, and nothing half-made is shown as done.
TEST_F(StopOnVolume, OtherLongCommandsEndAtTheStop)
{
    // Deleted-file detection stopped while reading the MFT adds no rows.
    runStoppedAt(1, [&] { findDeletedFiles(session->state, volume->row()); });
    EXPECT_EQ(status, QStringLiteral("已取消"));
    EXPECT_EQ(session->state.resultModel->rowCount(), 1);
    EXPECT_EQ(session->state.idle, 1);

    // The size: a part is not the selection's total.
    volume->setCheckState(Qt::Checked);
    session->state.selectionTotal = 0;
    runStoppedAt(1, [&] { SelectedFileSize(session->state); });
    EXPECT_TRUE(status.startsWith(QStringLiteral("已取消："))) << status.toStdString();
    EXPECT_EQ(session->state.selectionTotal, 0u);
    EXPECT_EQ(pumps, 1);
}

// salvagent-cli stops at an interrupt: the step ends at its next pump, the
// status is printed and the exit code is 130. A search of a large empty
// disk takes seconds; stopped, it ends at once.
TEST(StopCli, AnInterruptStopsTheStepAndExits130)
{
    QTemporaryDir scratch;
    const QString image = scratch.path() + QStringLiteral("/large.img");
    if (!QFile(image).open(QIODevice::WriteOnly) || !QFile::resize(image, qint64(1) << 40))
        GTEST_SKIP() << "no 1 TiB sparse file here";

    QProcess cli;
    cli.start(
        QStringLiteral(SALVAGENT_CLI),
        {QStringLiteral("--drive"), image, QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("status")});
    ASSERT_TRUE(cli.waitForStarted());
    // Past the start-up, into the search.
    QThread::msleep(400);
    ASSERT_EQ(cli.state(), QProcess::Running) << "the search ended before it could be stopped";
    ::kill(pid_t(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), kExitInterrupted);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("salvagent-cli: scan: interrupted: 已取消"))) << err.toStdString();
    // The steps after the stopped one do not run.
    EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
}
