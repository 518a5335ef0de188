// The MFT extent map and the file-run map built from a record's $DATA.
#include "engine/extent_map.h"
#include "ntfs_fixtures.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// The MFT map the record at `sector` of `image` gives, appended to `extents`.
MftExtentList &mapMft(const Image &image, uint64_t partitionStart, uint64_t sector, int sectorsPerCluster,
                      MftExtentList &extents)
{
    DiskReader reader = image.reader();
    appendMftMap(reader, kRecordBytes, Sector(partitionStart), Sector(sector), sectorsPerCluster, extents);
    return extents;
}
MftExtentList mftMap(const Image &image, uint64_t partitionStart, uint64_t sector, int sectorsPerCluster)
{
    MftExtentList extents;
    return mapMft(image, partitionStart, sector, sectorsPerCluster, extents);
}
// The file map of the record at `sector` of `image`.
std::vector<DataRun> fileMap(const Image &image, uint64_t partitionStart, uint64_t sector, int sectorsPerCluster)
{
    return fileExtentMap(ByteView(image.bytes.data() + sector * 512, kRecordBytes), partitionStart, sectorsPerCluster);
}

// A record at `sector` of the image whose $DATA has `runlist`.
Record dataRecord(uint32_t number, const Bytes &runlist)
{
    Record r(number, 1);
    r.standardInformation();
    r.fileName(5, QStringLiteral("data"));
    r.nonResident(0x80, runlist, 0x100000);
    r.end();
    r.seal();
    return r;
}

const Bytes kMftRunlist = {0x31, 0x40, 0x00, 0x00, 0x0C, 0x00};

} // namespace

// The MFT map: record 0's runs become MFT extents.
TEST(ExtentMap, VolumeModeMapsTheMft)
{
    Image image(64);
    image.write(8, dataRecord(0, kMftRunlist).bytes);
    MftExtentList extents;
    mapMft(image, 2048, 8, 8, extents);
    const MftExtentList expected = {{2048 + 6291456, 256}};
    EXPECT_EQ(extents, expected);

    // The builder only appends: a second call doubles the map.
    mapMft(image, 2048, 8, 8, extents);
    EXPECT_EQ(extents.size(), 2u);
}

// Records per run: (clusters x sectors per cluster) / 2, truncated.
TEST(ExtentMap, CountsRecordsPerRunAsHalfItsSectorsTruncated)
{
    struct Case {
        int64_t clusters;
        int64_t sectorsPerCluster;
        int64_t records;
    };
    const Case cases[] = {
        {0x40, 8, 256}, {3, 1, 1}, {1, 1, 0}, {5, 2, 5}, {0, 8, 0}, {INT64_MAX, 8, INT64_MAX / 2}, // saturates
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.clusters << " x " << c.sectorsPerCluster);
        EXPECT_EQ(recordsInRun(c.clusters, c.sectorsPerCluster), c.records);
    }
    Image image(64);
    image.write(8, dataRecord(0, {0x11, 0x03, 0x10, 0x00}).bytes);
    // One whole record, and the half record the next run would complete.
    EXPECT_EQ(mftMap(image, 0, 8, 1), (MftExtentList{{16, 1, 3}}));
}

// A file's map (a copy or a preview writing it): the runs of its $DATA,
// placed from the volume's start.
TEST(ExtentMap, FileMapMapsTheFile)
{
    const Bytes twoRuns = {0x11, 0x04, 0x20, 0x11, 0x02, 0xF0, 0x00};
    Image image(64);
    image.write(20, dataRecord(77, twoRuns).bytes);
    EXPECT_EQ(fileMap(image, 2048, 20, 8),
              (std::vector<DataRun>{{2048 + 0x20 * 8, 4, false}, {2048 + 0x10 * 8, 2, false}}));
}

// Sparse runs: a file keeps them (written as zeros), an MFT map ends there.
TEST(ExtentMap, FileKeepsSparseRunsWhileMftMapEndsAtThem)
{
    const Bytes withHole = {0x11, 0x01, 0x20, 0x01, 0x10, 0x11, 0x01, 0x02, 0x00};
    Image image(64);
    image.write(20, dataRecord(0, withHole).bytes);
    EXPECT_EQ(mftMap(image, 0, 20, 8), (MftExtentList{{0x20 * 8, 4}}));
    EXPECT_EQ(fileMap(image, 0, 20, 8),
              (std::vector<DataRun>{{0x20 * 8, 1, false}, {0, 0x10, true}, {0x22 * 8, 1, false}}));
}

// Records that cannot be mapped add nothing to the map.
TEST(ExtentMap, NothingFromBadRecords)
{
    Record badUsn = dataRecord(0, kMftRunlist);
    badUsn.bytes[0x1FE] ^= 1;
    Record noData(0, 1);
    noData.standardInformation();
    noData.fileName(5, QStringLiteral("x"));
    noData.end();
    noData.seal();
    Record zeroLength(0, 1);
    zeroLength.standardInformation();
    zeroLength.put32(0x38 + 4, 0);
    zeroLength.seal();
    Record farData(0, 1);
    farData.raw(0x10, 0x3E0); // next attribute at 0x418, past 1020
    farData.seal();
    Record sparseFirst = dataRecord(0, {0x01, 0x40, 0x00});

    struct Case {
        const char *what;
        Record record;
    };
    const std::vector<Case> cases = {
        {"USN mismatch", badUsn},
        {"no $DATA", noData},
        {"zero-length attribute", zeroLength},
        {"$DATA past 1020", farData},
        {"runlist ends at once", sparseFirst},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image image(64);
        image.write(8, c.record.bytes);
        EXPECT_TRUE(mftMap(image, 0, 8, 8).empty());
    }
    // A read past the end of the drive maps nothing either.
    Image image(64);
    EXPECT_TRUE(mftMap(image, 0, 1000, 8).empty());
}

// The record number is not checked, and $DATA is found by the low 16 bits
// of its type, the first attribute included.
TEST(ExtentMap, FindsDataByLowTypeBitsWithoutCheckingRecordNumber)
{
    Record first(9, 1);
    const uint64_t at = first.nonResident(0x80, kMftRunlist);
    first.put32(at, 0x7F000080);
    first.end();
    first.seal();
    Image image(64);
    image.write(8, first.bytes);
    EXPECT_EQ(mftMap(image, 0, 8, 8), (MftExtentList{{6291456, 256}}));
}
