// A volume as a value: its position types, its conversions between them,
// and the drive it reads its records from.
#include "ntfs_fixtures.h"
#include "volume/units.h"
#include "volume/volume.h"

#include <gtest/gtest.h>
#include <type_traits>

using namespace fixtures;

namespace {

// The units never stand in for one another or for a bare number.
static_assert(!std::is_convertible<Sector, Cluster>::value, "a sector is no cluster");
static_assert(!std::is_convertible<Cluster, Sector>::value, "a cluster is no sector");
static_assert(!std::is_convertible<Sector, ByteOffset>::value, "a sector is no byte offset");
static_assert(!std::is_convertible<uint64_t, Sector>::value, "a number becomes a sector only by name");
static_assert(!std::is_convertible<Sector, uint64_t>::value, "a sector gives its number only through value()");

// A record of `number` at its place in an MFT whose record 0 lies at
// sector 16, named `name`.
void putRecord(Image &image, uint32_t number, const QString &name)
{
    Record r(number, 1);
    r.standardInformation();
    r.fileName(5, name);
    r.end();
    r.seal();
    image.write(16 + 2 * uint64_t(number), r.bytes);
}

} // namespace

// A cluster number or a sector from a damaged runlist or boot sector can
// be near 2^64: the conversion says it has no place instead of wrapping
// round to a sector near the start of the drive.
TEST(VolumeUnits, ConversionsRefuseWhatDoesNotFit)
{
    struct ClusterCase {
        const char *what;
        uint64_t start;
        int64_t sectorsPerCluster;
        uint64_t cluster;
        std::optional<uint64_t> sector;
    };
    const ClusterCase clusterCases[] = {
        {"cluster 0 is the volume's start", 2048, 8, 0, 2048},
        {"clusters count from the start", 2048, 8, 3, 2048 + 24},
        {"cluster size unknown", 2048, 0, 3, std::nullopt},
        {"product past 2^64", 0, 8, UINT64_MAX / 4, std::nullopt},
        {"sum past 2^64", UINT64_MAX - 7, 8, 1, std::nullopt},
        {"the last sector", UINT64_MAX - 8, 8, 1, UINT64_MAX},
    };
    for (const ClusterCase &c : clusterCases) {
        SCOPED_TRACE(c.what);
        Volume volume;
        volume.startSector = c.start;
        volume.sectorsPerCluster = c.sectorsPerCluster;
        const std::optional<Sector> sector = volume.sectorOfCluster(Cluster(c.cluster));
        ASSERT_EQ(sector.has_value(), c.sector.has_value());
        if (sector) {
            EXPECT_EQ(sector->value(), *c.sector);
        }
    }

    struct ByteCase {
        uint32_t bytesPerSector;
        uint64_t sector;
        std::optional<uint64_t> byte;
    };
    const ByteCase byteCases[] = {
        {512, 2048, 2048 * 512},
        {4096, 256, 256 * 4096},
        {512, UINT64_MAX / 512, (UINT64_MAX / 512) * 512},
        {512, UINT64_MAX / 512 + 1, std::nullopt},
    };
    for (const ByteCase &c : byteCases) {
        SCOPED_TRACE(testing::Message() << c.sector << " x " << c.bytesPerSector);
        Volume volume;
        volume.bytesPerSector = c.bytesPerSector;
        const std::optional<ByteOffset> byte = volume.byteOfSector(Sector(c.sector));
        ASSERT_EQ(byte.has_value(), c.byte.has_value());
        if (byte) {
            EXPECT_EQ(byte->value(), *c.byte);
        }
    }
}

// Two volumes of two drives (a tree opened from a record of several
// drives) each read their own records, in any order, and a handle opened
// on another drive afterwards leaves theirs alone: no volume reads through
// whichever drive was opened last.
TEST(VolumeDrives, EachVolumeReadsItsOwnDrive)
{
    Image first(128);
    Image second(128);
    putRecord(first, 30, QStringLiteral("on the first drive"));
    putRecord(second, 30, QStringLiteral("on the second drive"));
    Volume a = first.volume({{16, 48}}, 0, 8);
    Volume b = second.volume({{16, 48}}, 0, 8);
    DiskReader shared = a.drive;
    Volume alsoA = volumeOn(shared, 0);
    alsoA.mftExtents = a.mftExtents;
    // The handle is opened on another drive: the volumes keep theirs.
    shared.reset(std::make_unique<MemorySource>(Image(64).toByteArray()));

    for (Volume *volume : {&a, &b, &alsoA, &b, &a}) {
        const std::optional<MftRecord> record = volume->readRecord(RecordNumber(30));
        ASSERT_TRUE(record);
        const Image &expected = volume == &b ? second : first;
        EXPECT_TRUE(
            std::equal(record->bytes.begin(), record->bytes.begin() + kRecordBytes, expected.bytes.begin() + 76 * 512));
    }
    EXPECT_FALSE(volumeOn(shared, 0).readRecord(RecordNumber(30)));
}

// A record is as large as its boot sector says, and never smaller than a
// sector of its drive.
TEST(VolumeDrives, RecordSizeFollowsBootSectorAndDrive)
{
    struct Case {
        uint32_t bootRecordBytes;
        uint32_t bytesPerSector;
        size_t recordBytes;
        int64_t sectorsPerRecord;
    };
    const Case cases[] = {
        {1024, 512, 1024, 2},  {4096, 512, 4096, 8}, {1024, 4096, 4096, 1},
        {4096, 4096, 4096, 1}, {2048, 512, 1024, 2}, // a size the volume may not choose reads as 1024
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bootRecordBytes << " on " << c.bytesPerSector);
        Volume volume;
        volume.bootRecordBytes = c.bootRecordBytes;
        volume.bytesPerSector = c.bytesPerSector;
        EXPECT_EQ(volume.recordBytes(), c.recordBytes);
        EXPECT_EQ(volume.sectorsPerRecord(), c.sectorsPerRecord);
    }
}
