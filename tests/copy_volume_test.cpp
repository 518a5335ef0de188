// The copy command end to end on real volumes: a ticked volume is
// recreated in the destination folder with every live file byte for byte,
// a file already there is left alone, and one ticked file deep in a partly
// ticked tree brings only its own folders along.
//
// These run through the copy's folder walk, which hands each record to
// the contents writer.
#include "copy/copy_command.h"

#include "images/recovery_fixtures.h"
#include "scan/disk_list_reload.h"
#include "scan/scan_driver.h"
#include "selection/ticks.h"

#include <QTimer>

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recovery;

namespace {

class CopyOnVolume : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kImages);
        testApp();
        session = std::make_unique<VolumeSession>(GetParam());
        // Ticks propagate as a click on a check box makes them.
        QObject::connect(session->state.resultModel.get(), &QStandardItemModel::itemChanged,
                         [this](QStandardItem *item) { onResultItemChanged(session->state, item); });
        entries = manifest(GetParam());
        records = recordNumbers(GetParam());
        volume = addVolume(*session, QStringLiteral("(R:) Recovery"));
    }

    // Runs the copy command into the temporary destination.
    void copy()
    {
        session->ui.dialogAnswers = QStringList{destination.path()};
        result = ergodicAllItemCopy(session->state);
    }

    QString volumeFolder() const { return destination.path() + QStringLiteral("/(R) Recovery"); }

    std::unique_ptr<VolumeSession> session;
    CopyResult result;
    std::vector<ManifestEntry> entries;
    std::map<QString, uint32_t> records;
    QStandardItem *volume = nullptr;
    QTemporaryDir destination;
};

} // namespace

// Every folder and live file of the volume, and nothing else, with the
// bytes the script wrote (resident, empty, fragmented, sparse, large).
TEST_P(CopyOnVolume, TickedVolumeIsReproducedExactly)
{
    // A file already in the destination is never overwritten.
    QDir().mkpath(volumeFolder());
    QFile kept(volumeFolder() + QStringLiteral("/empty.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("precious");
    kept.close();

    volume->setCheckState(Qt::Checked);
    // Commands asked for from the copy's own event pumps are refused: a
    // second copy, a reload of the disk list, a scan would pull the drive
    // or the tree away from under it.
    QTemporaryDir second;
    bool asked = false;
    QTimer::singleShot(0, [&] {
        asked = true;
        session->ui.dialogAnswers.append(second.path());
        ergodicAllItemCopy(session->state);
        on_ReloadButton_released(session->state);
        on_listWidget_doubleClicked(session->state, 0);
    });
    copy();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(QDir(second.path()).isEmpty());
    EXPECT_EQ(session->state.scannedDiskNumber, 0);
    EXPECT_EQ(session->state.idle, 1);

    std::map<QString, QString> copied = filesBelow(volumeFolder(), Below::FilesAndFolders);
    uint64_t bytes = 0;
    for (const ManifestEntry &entry : entries) {
        SCOPED_TRACE(entry.path.toStdString());
        const auto found = copied.find(entry.path);
        ASSERT_NE(found, copied.end());
        bytes += entry.size;
        if (entry.folder)
            EXPECT_EQ(found->second, QStringLiteral("d"));
        else if (entry.path == QStringLiteral("empty.txt"))
            EXPECT_EQ(sha256Of(found->second), sha256Of(kept.fileName()));
        else
            EXPECT_EQ(sha256Of(found->second), entry.sha256);
        copied.erase(found);
    }
    EXPECT_TRUE(copied.empty()) << copied.begin()->first.toStdString();
    EXPECT_EQ(QFile(kept.fileName()).size(), 8);

    // The progress: the size command's total, and the copy's own count.
    EXPECT_TRUE(session->ui.copyFinished);
    EXPECT_EQ(session->ui.totalMaximum, int(bytes >> 20));
    EXPECT_EQ(result.copiedBytes, bytes);
    EXPECT_EQ(session->ui.status(), QStringLiteral("复制数据完毕，请检查恢复出来的数据"));
}

// One file five folders down, ticked alone: the folders on its path are
// made one level at a time and only that file is written.
TEST_P(CopyOnVolume, OneDeepFileBringsOnlyItsPath)
{
    QStandardItem *row = addRow(volume, QStringLiteral("deep"), records.at(QStringLiteral("deep")), true);
    addRow(volume, QStringLiteral("sizes"), records.at(QStringLiteral("sizes")), true);
    // An unticked file beside the path keeps "deep" partly ticked.
    addRow(row, QStringLiteral("empty-inside.txt"), records.at(QStringLiteral("deep/empty-inside.txt")), false);
    QString path = QStringLiteral("deep");
    for (const char *level : {"a", "b", "c", "d", "e"}) {
        path += QLatin1Char('/') + QString::fromLatin1(level);
        row = addRow(row, QString::fromLatin1(level), records.at(path), true);
    }
    QStandardItem *file =
        addRow(row, QStringLiteral("deep-file.bin"), records.at(path + QStringLiteral("/deep-file.bin")), false);
    file->setCheckState(Qt::Checked);
    ASSERT_EQ(volume->checkState(), Qt::PartiallyChecked);

    copy();

    const std::map<QString, QString> copied = filesBelow(volumeFolder(), Below::FilesAndFolders);
    std::vector<QString> names;
    for (const auto &entry : copied)
        names.push_back(entry.first);
    EXPECT_EQ(names,
              (std::vector<QString>{QStringLiteral("deep"), QStringLiteral("deep/a"), QStringLiteral("deep/a/b"),
                                    QStringLiteral("deep/a/b/c"), QStringLiteral("deep/a/b/c/d"),
                                    QStringLiteral("deep/a/b/c/d/e"), QStringLiteral("deep/a/b/c/d/e/deep-file.bin")}));
    for (const ManifestEntry &entry : entries) {
        if (entry.path == path + QStringLiteral("/deep-file.bin")) {
            EXPECT_EQ(sha256Of(volumeFolder() + QLatin1Char('/') + entry.path), entry.sha256);
        }
    }
}

// With nothing ticked the command ends before its first message.
TEST_P(CopyOnVolume, NothingTickedShowsNothing)
{
    copy();
    EXPECT_TRUE(session->ui.messages.isEmpty());
    EXPECT_FALSE(session->ui.copyFinished);
    EXPECT_FALSE(QFileInfo::exists(volumeFolder()));
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, CopyOnVolume, ::testing::ValuesIn(kClusterSizes),
                         [](const ::testing::TestParamInfo<int> &size) {
                             return std::to_string(size.param) + "Bytes";
                         });
