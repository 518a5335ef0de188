// The contents writer on real NTFS volumes (mkntfs, filled through
// ntfs-3g): every live file, written from its own record, must be the
// file the script wrote, byte for byte, at 4 KiB, 512-byte and 64 KiB
// clusters.
#include "copy/file_extents.h"
#include "copy/file_writer.h"

#include "engine/record_readers.h"
#include "images/recovery_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recovery;

class WriterOnVolume : public ::testing::TestWithParam<int> {};

// Wrong bytes anywhere (a fragment boundary, a hole, the tail of the last
// cluster, a resident value) change a file's hash.
TEST_P(WriterOnVolume, EveryLiveFileIsWrittenExactly)
{
    SKIP_WITHOUT_IMAGES(kImages);
    const int clusterBytes = GetParam();
    VolumeSession session(clusterBytes);
    ASSERT_FALSE(session.volume.mftExtents.empty());
    const std::map<QString, uint32_t> records = recordNumbers(clusterBytes);
    const std::vector<ManifestEntry> entries = manifest(clusterBytes);
    ASSERT_GT(entries.size(), 300u);

    QTemporaryDir out;
    CopyRun copy;
    ASSERT_TRUE(copy.destination.open(out.path() + QLatin1Char('/')));
    uint64_t totalBytes = 0;
    bool sawFragments = false;
    bool sawHole = false;
    for (const ManifestEntry &entry : entries) {
        if (entry.folder)
            continue;
        SCOPED_TRACE(entry.path.toStdString());
        const auto found = records.find(entry.path);
        ASSERT_NE(found, records.end());
        const std::optional<MftRecord> record = session.volume.readRecord(RecordNumber(found->second));
        ASSERT_TRUE(record.has_value());
        // Each file in a folder of its own: names repeat across folders.
        const QString folder = out.path() + QStringLiteral("/%1/").arg(found->second);
        QDir().mkpath(folder);
        const QString name = QFileInfo(entry.path).fileName();
        writeFileRecordData(session.state, copy, session.volume, *record, name, folder, int32_t(found->second));
        EXPECT_EQ(sha256Of(folder + name), entry.sha256);
        EXPECT_EQ(QFileInfo(folder + name).size(), qint64(entry.size));
        totalBytes += entry.size;
        // The runs the writer maps.
        const std::vector<DataRun> runs = mapFileRuns(session.volume, int32_t(found->second));
        if (entry.path.startsWith(QStringLiteral("fragmented/")) && runs.size() > 1)
            sawFragments = true;
        for (const DataRun &run : runs)
            sawHole = sawHole || run.sparse;
    }
    // The volume holds what the cases need.
    EXPECT_TRUE(sawFragments);
    EXPECT_TRUE(sawHole);
    // Every byte written is in the total the copy progress shows.
    EXPECT_EQ(copy.copiedBytes, totalBytes);
}

// A runlist too long for one record continues in extents in other records;
// writing the first extent and guessing the rest from the drive gives other
// bytes.
TEST(WriterOnVolume, DataSplitOverSeveralRecordsIsWrittenWhole)
{
    SKIP_WITHOUT_IMAGES(kImages);
    VolumeSession session(kListImage);
    const std::map<QString, uint32_t> records = recordNumbers(kListImage);
    const uint32_t base = records.at(QStringLiteral("long-runlist.bin"));
    QTemporaryDir out;
    CopyRun run;
    ASSERT_TRUE(run.destination.open(out.path() + QLatin1Char('/')));
    const QString folder = out.path() + QLatin1Char('/');
    writeFileData(session.state, run, session.volume, int32_t(base), folder, QStringLiteral("long-runlist.bin"),
                  int32_t(base));
    std::vector<DataRun> runs = mapFileRuns(session.volume, int32_t(base));
    appendFurtherExtents(session.volume, base, runs);
    EXPECT_GT(runs.size(), 500u); // the extents of every record
    for (const ManifestEntry &entry : manifest(kListImage)) {
        if (entry.path == QStringLiteral("long-runlist.bin")) {
            EXPECT_EQ(sha256Of(folder + entry.path), entry.sha256);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, WriterOnVolume, ::testing::ValuesIn(kClusterSizes),
                         [](const ::testing::TestParamInfo<int> &size) {
                             return std::to_string(size.param) + "Bytes";
                         });
