// The damaged-MFT fallback on crafted disks: each way it finds (or must
// not find) an MFT without trusting the boot sector.
#include "images/disk_fixtures.h"

#include "engine/engine_state.h"
#include "engine/headless_ui.h"
#include "scan/damaged_mft.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kDefaultMftDistance = 6291456;

// One MFT record at `sector`: "FILE", update sequence number 1 at 0x30 and
// at the end of both sectors, record number `number`, in use, and (when
// `runlist` is given) a non-resident $DATA with that runlist.
void putRecord(CraftedDisk &disk, uint64_t sector, uint32_t number, const QByteArray &runlist = {})
{
    const uint64_t at = sector * 512;
    disk.putBytes(at, QByteArray("FILE"));
    disk.put16(at + 0x04, 0x30); // update-sequence array offset
    disk.put16(at + 0x06, 3);    // its size in words
    disk.put16(at + 0x14, 0x38); // first attribute
    disk.put16(at + 0x16, 1);    // in use
    disk.put32(at + 0x2C, number);
    disk.put16(at + 0x30, 1);
    disk.put16(at + 510, 1);
    disk.put16(at + 1022, 1);
    uint64_t attribute = at + 0x38;
    if (!runlist.isEmpty()) {
        disk.put32(attribute, 0x80);
        disk.put32(attribute + 0x04, 0x48);
        disk.put8(attribute + 0x08, 1);
        disk.put16(attribute + 0x20, 0x40);
        disk.putBytes(attribute + 0x40, runlist);
        attribute += 0x48;
    }
    disk.put32(attribute, 0xFFFFFFFF);
}

// Records first .. first + count - 1 of an MFT whose record 0 lies at
// `mftSector`, record 0 carrying `runlist`.
void putMft(CraftedDisk &disk, uint64_t mftSector, uint32_t count, const QByteArray &runlist)
{
    for (uint32_t r = 0; r < count; ++r)
        putRecord(disk, mftSector + 2 * uint64_t(r), r, r == 0 ? runlist : QByteArray());
}

struct Fallback {
    explicit Fallback(const CraftedDisk &disk) : state(&ui, &drives, &mounts)
    {
        state.driveHandle.reset(disk.source());
        volume = volumeOn(state.driveHandle, 0);
    }
    HeadlessUi ui{nullptr};
    CraftedDriveTable drives;
    FakeMounts mounts;
    EngineState state;
    Volume volume;
};

// Guards: the quick probe rounding the MFT down to a multiple of 100
// records, and running past the end of the drive.
TEST(DamagedMftFallback, QuickProbeMapsTheExactRecordCount)
{
    struct Case {
        const char *what;
        uint64_t diskSectors;
        uint32_t records;
        int64_t mapped;
    };
    const Case cases[] = {
        {"MFT of 250 records followed by zeros", 4000, 250, 250},
        {"MFT running to the end of the drive", 1000 + 2 * 150, 150, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedDisk disk(c.diskSectors);
        putMft(disk, 1000, c.records, QByteArray::fromHex("1140"));
        Fallback f(disk);
        EXPECT_EQ(damagedMftFallback(f.state, f.volume, 0, 1000, disk.sectorCount()), 0u);
        ASSERT_EQ(f.volume.mftExtents.size(), 1u);
        EXPECT_EQ(f.volume.mftExtents[0], (MftExtent{1000, c.mapped}));
    }
}

// Guards: the search accepting an MFT whose record 0 and 5 are in place
// only when the record 128 records further is record 128, and deriving the
// partition start from record 0's first cluster.
TEST(DamagedMftFallback, SearchFindsTheMftItself)
{
    // Volume at sector 0, MFT at cluster 100 (sector 800), 64 clusters.
    const QByteArray runlist = QByteArray::fromHex("114064");
    for (uint32_t records : {256u, 120u}) {
        SCOPED_TRACE(records);
        CraftedDisk disk(20000);
        putMft(disk, 800, records, runlist);
        Fallback f(disk);
        EXPECT_EQ(damagedMftFallback(f.state, f.volume, 0, kDefaultMftDistance, disk.sectorCount()), 0u);
        if (records > 128) {
            ASSERT_EQ(f.volume.mftExtents.size(), 1u);
            EXPECT_EQ(f.volume.mftExtents[0], (MftExtent{800, 256}));
        } else {
            EXPECT_TRUE(f.volume.mftExtents.empty());
        }
        EXPECT_EQ(f.ui.scanMaximum, 64560);
    }
}

// Guards: a hit in the MFT mirror (records 0 to 3 only) leading to the
// real MFT through the clusters recorded in the mirror's records 0 and 1.
TEST(DamagedMftFallback, MirrorLeadsToTheMft)
{
    CraftedDisk disk(20000);
    // The mirror at cluster 99 (sector 792): its record 0 names the MFT at
    // cluster 1000, its record 1 names the mirror itself.
    putRecord(disk, 792, 0, QByteArray::fromHex("2140E803"));
    putRecord(disk, 794, 1, QByteArray::fromHex("110163"));
    putRecord(disk, 796, 2);
    putRecord(disk, 798, 3);
    putMft(disk, 8000, 20, QByteArray::fromHex("2140E803"));
    Fallback f(disk);
    EXPECT_EQ(damagedMftFallback(f.state, f.volume, 0, kDefaultMftDistance, disk.sectorCount()), 0u);
    ASSERT_EQ(f.volume.mftExtents.size(), 1u);
    EXPECT_EQ(f.volume.mftExtents[0], (MftExtent{8000, 256}));
}

// Guards: record 0 destroyed with record 5 intact: the volume is taken to
// start the default distance before the MFT, and the nested attempt maps
// the MFT from there.
TEST(DamagedMftFallback, RecordFiveAloneGivesTheDefaultStart)
{
    const uint64_t volumeStart = 1000;
    const uint64_t mft = volumeStart + kDefaultMftDistance;
    CraftedDisk disk(mft + 4000);
    putMft(disk, mft, 300, QByteArray::fromHex("1140"));
    disk.putBytes(mft * 512, QByteArray(1024, '\0'));
    Fallback f(disk);
    EXPECT_EQ(damagedMftFallback(f.state, f.volume, 0, kDefaultMftDistance, disk.sectorCount()), volumeStart);
    ASSERT_EQ(f.volume.mftExtents.size(), 1u);
    EXPECT_EQ(f.volume.mftExtents[0], (MftExtent{int64_t(mft), 300}));
}

// Guards: a volume too small for the default layout. Record 5 alone would
// put the partition start before the start of the drive (a wrapped sector
// number): the nested attempt keeps the given start and still maps the MFT.
TEST(DamagedMftFallback, NoStartBeforeTheDrive)
{
    CraftedDisk disk(20000);
    putMft(disk, 800, 150, QByteArray::fromHex("114064"));
    disk.putBytes(800 * 512, QByteArray(1024, '\0'));
    Fallback f(disk);
    EXPECT_EQ(damagedMftFallback(f.state, f.volume, 0, kDefaultMftDistance, disk.sectorCount()), 0u);
    ASSERT_EQ(f.volume.mftExtents.size(), 1u);
    EXPECT_EQ(f.volume.mftExtents[0], (MftExtent{800, 150}));
}

// Guards: the fallback reading past the partition it was given, into the
// volume of the next partition (whose files were then shown under this
// partition's row): neither the quick probe nor the search reads a record
// that does not lie wholly before the partition's end.
TEST(DamagedMftFallback, StaysInsideThePartition)
{
    struct Case {
        const char *what;
        uint64_t mftSector;
        uint64_t quickProbeSector;
        uint64_t partitionEnd;
        std::vector<MftExtent> mapped;
    };
    // An MFT of 256 records at cluster 1000 (sector 8000) of a volume at 0.
    const Case cases[] = {
        {"the search finds an MFT inside the partition", 8000, kDefaultMftDistance, 20000, {{8000, 256}}},
        {"an MFT behind the partition's end is another volume's", 8000, kDefaultMftDistance, 8000, {}},
        {"an MFT running over the partition's end is not searched for", 8000, kDefaultMftDistance, 8100, {}},
        {"the quick probe measures up to the partition's end", 8000, 8000, 8000 + 2 * 230, {{8000, 230}}},
        {"the quick probe of an MFT behind the end finds nothing", 8000, 8000, 7000, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedDisk disk(20000);
        putMft(disk, c.mftSector, 256, QByteArray::fromHex("2140E803"));
        Fallback f(disk);
        EXPECT_EQ(damagedMftFallback(f.state, f.volume, 0, c.quickProbeSector, c.partitionEnd), 0u);
        EXPECT_EQ(f.volume.mftExtents, c.mapped);
    }
}

} // namespace
