// Every top-level row reads its own volume, whatever ran before
// (tests/images/make-two-volume-disk.sh: two volumes the whole-disk search
// finds, a deleted file on the second); a collection row is told by its
// kind, never by a destination path that happens to hold its name; and a
// record that cannot be opened says so.
#include "engine/headless_ui.h"
#include "platform/drives.h"
#include "platform/mounts.h"
#include "saved_scan/scan_record.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

const ImageSet kImages{
    QStringLiteral("make-two-volume-disk.sh"),
    QStringLiteral("two-volumes"),
    {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("python3"), QStringLiteral("flock")}};
QString disk()
{
    return imageIn(kImages, QStringLiteral("two-volumes.img"));
}

// "VOLUME/name" → sha256 of each file the disk was given.
std::map<QString, QByteArray> manifest()
{
    std::map<QString, QByteArray> entries;
    for (const QList<QByteArray> &f : manifestLines(imageIn(kImages, QStringLiteral("two-volumes.manifest"))))
        if (f.size() == 3)
            entries[QString::fromUtf8(f[0] + '/' + f[2])] = f[1];
    return entries;
}

CliRun cli(const QStringList &steps)
{
    return runCliOn(disk(), steps);
}

} // namespace

// Guards: a file of the first volume written under the deleted file's name
// of the second (with exit 0) once a copy or preview of the first volume
// had run, because rows found their volume's MFT map by their place in a
// list that every copied or previewed file added to.
TEST(VolumeKeys, CollectionRowReadsItsOwnVolumeWhateverRanBefore)
{
    SKIP_WITHOUT_IMAGES(kImages);
    const std::map<QString, QByteArray> given = manifest();
    const QString kDeleted = QStringLiteral("删除过的文件");
    const QString kFirst = QStringLiteral("恢复的分区1");
    struct Case {
        const char *what;
        QStringList before; // steps between the scan and the ticks
    };
    const Case cases[] = {
        {"deleted files looked for first", {QStringLiteral("deleted"), QStringLiteral("#1")}},
        {"a file of the first volume previewed first",
         {QStringLiteral("preview"), QStringLiteral("#0/b1.txt"), QStringLiteral("deleted"), QStringLiteral("#1")}},
        {"files of both volumes previewed first",
         {QStringLiteral("preview"), QStringLiteral("#0/c1.txt"), QStringLiteral("preview"),
          QStringLiteral("#1/keep2.txt"), QStringLiteral("preview"), QStringLiteral("#0/b1.txt"),
          QStringLiteral("deleted"), QStringLiteral("#1")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        const CliRun r = cli(QStringList{QStringLiteral("scan"), QStringLiteral("0")} + c.before
                             + QStringList{QStringLiteral("tick"), QStringLiteral("#0/a1.txt"), QStringLiteral("tick"),
                                           QStringLiteral("#2"), QStringLiteral("copy"), out.path()});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        const std::map<QString, QByteArray> expected = {
            {kFirst + QStringLiteral("/a1.txt"), given.at(QStringLiteral("v1/a1.txt"))},
            {kDeleted + QStringLiteral("/gone2.txt"), given.at(QStringLiteral("v2/gone2.txt"))},
        };
        EXPECT_EQ(hashesBelow(out.path()), expected);
    }
}

// Guards: a ticked folder copied as an empty folder when the destination's
// path held the name of a collection row, because the copy told rows of
// deleted files from volume rows by the text of the destination path.
TEST(VolumeKeys, FolderCopiedWholeIntoFoldersNamedLikeCollectionRows)
{
    SKIP_WITHOUT_IMAGES(kImages);
    const std::map<QString, QByteArray> given = manifest();
    const std::map<QString, QByteArray> expected = {
        {QStringLiteral("docs/inner.txt"), given.at(QStringLiteral("v2/docs/inner.txt"))},
        {QStringLiteral("docs/more/deep.bin"), given.at(QStringLiteral("v2/docs/more/deep.bin"))},
    };
    for (const QString &name : {QStringLiteral("plain"), QStringLiteral("删除过的文件"),
                                QStringLiteral("丢失路径的目录"), QStringLiteral("x丢失路径的目录y")}) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir out;
        const QString destination = out.path() + QLatin1Char('/') + name;
        ASSERT_TRUE(QDir().mkpath(destination));
        const CliRun r = cli({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"),
                              QStringLiteral("#1/docs"), QStringLiteral("copy"), destination});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(hashesBelow(destination + QStringLiteral("/恢复的分区2")), expected);
    }
}

// Guards: a record that is missing, empty or not a record opened with exit
// 0 and no word in the window (its message went to a channel the window
// does not show); a record naming a drive that does not open likewise.
TEST(VolumeKeys, RecordThatCannotBeOpenedFailsWithABox)
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString blockDevice = QStringLiteral("/dev/null");
    struct Case {
        const char *what;
        QString path;
        const char *says; // in the box's text
    };
    const Case cases[] = {
        {"missing", dir.filePath(QStringLiteral("nothing.dscn")), "nothing.dscn"},
        {"empty", write(QStringLiteral("empty.dscn"), QByteArray()), "不是扫描记录文件"},
        {"garbage", write(QStringLiteral("garbage.dscn"), QByteArray("\x89PNG\r\n\x1a\nnot a record at all\n")),
         "不是扫描记录文件"},
        {"a drive that is not there",
         write(QStringLiteral("drive9.dscn"), QByteArray("9|C:|NTFS|1052473|32|8|删!2718281,16|\r\n")), "无法打开磁盘"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The window's road: the engine shows the box.
        HeadlessUi ui(nullptr);
        SystemDriveTable drives(QStringList{blockDevice});
        SystemMountServices mounts;
        EngineState state(&ui, &drives, &mounts);
        ui.dialogAnswers = QStringList{c.path};
        const RecordResult result = on_ButtonRecord_clicked(state, QStringLiteral("打开记录"));
        EXPECT_EQ(result.outcome, CommandOutcome::Failed);
        ASSERT_FALSE(ui.messages.isEmpty());
        EXPECT_TRUE(ui.messages.last().startsWith(QStringLiteral("打开文件失败！: ")))
            << ui.messages.last().toStdString();
        EXPECT_TRUE(ui.messages.last().contains(QString::fromUtf8(c.says))) << ui.messages.last().toStdString();

        // salvagent-cli's: the same box on standard error, exit 1.
        const CliRun r = runCli({QStringLiteral("--drive"), blockDevice, QStringLiteral("open-record"), c.path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("打开文件失败！"))) << r.err.constData();
    }
}
