#include "disk/partition_table.h"
#include "engine/engine_state.h"
#include "engine/headless_ui.h"
#include "images/disk_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

using Extent = std::pair<uint64_t, uint64_t>; // start sector, sector count

// Runs the partition-table walk of one crafted disk as disk `diskNumber`.
std::vector<Extent> walk(const CraftedDisk &disk, int diskNumber = 0)
{
    CraftedRig rig;
    EngineState &state = rig.state;
    state.driveHandle.reset(disk.source());
    state.partitions = readPartitionTable(state.driveHandle, *state.mounts, state.usedDriveLetters, diskNumber);
    std::vector<Extent> found;
    for (const PartitionInfo &p : state.partitions) {
        EXPECT_EQ(p.diskNumber, diskNumber);
        found.emplace_back(p.startSector, p.sectorCount);
    }
    return found;
}

// One layout and its result. The expected list is compared as a whole vector, so a wrong order, an
// extra partition or a missing one fails just as a wrong number does.
struct TableCase {
    const char *name;
    std::function<void(CraftedDisk &)> build;
    std::vector<Extent> expected;
};

// Large enough for every extent that should be found, yet far below the 32-bit sector numbers that
// the damaged tables use to point past the end.
constexpr uint64_t kDiskSectors = 4000000;

} // namespace

// The walk must find partitions where the table says, in table order:
// primaries in place, logical partitions at their extended entry, every
// used GPT entry in array order (entry 0 and entries after a hole were lost).
TEST(PartitionTable, LayoutsInTableOrder)
{
    const std::vector<TableCase> cases = {
        {"primary, extended with logicals, primary",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0x07, 2048, 100000);
             d.tableEntry(0, 1, 0x05, 1000000, 400000);
             d.tableEntry(0, 2, 0x07, 2000000, 50000);
             // First logical at its record's sector + 63.
             d.tableEntry(1000000, 0, 0x07, 63, 1000);
             d.tableEntry(1000000, 1, 0x05, 200000, 100000);
             d.tableEntry(1200000, 0, 0x07, 2048, 5000);
             // Links count from the extended partition's start, not from
             // the record holding them: this one leads to 1,300,000.
             d.tableEntry(1200000, 1, 0x0F, 300000, 1000);
             d.tableEntry(1300000, 0, 0x07, 100, 777);
             // Where a link counted from the record would lead.
             d.tableEntry(1500000, 0, 0x07, 100, 999);
         },
         {{2048, 100000}, {1000063, 1000}, {1202048, 5000}, {1300100, 777}, {2000000, 50000}}},
        {"entries with a zero start or a zero count are skipped",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0x07, 0, 5000);
             d.tableEntry(0, 1, 0x07, 4096, 0);
             d.tableEntry(0, 2, 0x00, 8192, 300);
             d.tableEntry(0, 3, 0x83, 10240, 20480);
         },
         {{8192, 300}, {10240, 20480}}},
        {"no 55 AA: no partitions", [](CraftedDisk &d) { d.tableEntry(0, 0, 0x07, 2048, 100000); }, {}},
        {"0xEE in entry 1 is a classic table",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0x07, 2048, 4096);
             d.tableEntry(0, 1, 0xEE, 8192, 70000);
             d.gptEntry(1, 100000, 199999);
         },
         {{2048, 4096}, {8192, 70000}}},
        {"GPT: entry 0 alone",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
             d.gptEntry(0, 2048, 206847);
         },
         {{2048, 204800}}},
        {"GPT: entries 0, 1 and 2 in array order, not by start; last LBA is inclusive",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
             d.gptEntry(0, 206848, 3000000);
             d.gptEntry(1, 2048, 206847);
             d.gptEntry(2, 3000001, 3000001);
         },
         {{206848, 2793153}, {2048, 204800}, {3000001, 1}}},
        {"GPT: holes are skipped, the entries after them listed",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
             d.gptEntry(1, 2048, 4095);
             d.gptEntry(3, 8192, 16383);
             d.gptEntry(127, 20000, 29999);
         },
         {{2048, 2048}, {8192, 8192}, {20000, 10000}}},
        {"GPT: an entry without a type GUID or without a first sector is unused",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
             d.gptEntry(0, 2048, 4095, false);
             d.gptEntry(1, 0, 4095);
             d.gptEntry(2, 8192, 16383);
         },
         {{8192, 8192}}},
        {"GPT: an entry ending before it starts is passed over",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
             d.gptEntry(1, 9000, 8000);
             d.gptEntry(2, 16384, 32767);
         },
         {{16384, 16384}}},
        {"GPT: all 128 entries of the default array",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
             for (int i = 0; i < 128; ++i)
                 d.gptEntry(i, 10000 * uint64_t(i + 1), 10000 * uint64_t(i + 1) + 99);
         },
         [] {
             std::vector<Extent> all;
             for (uint64_t i = 1; i <= 128; ++i)
                 all.emplace_back(10000 * i, 100);
             return all;
         }()},
        {"GPT: the header's array place, entry count and entry size",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
             d.gptHeader(40, 300, 256);
             d.gptEntry(0, 2048, 4095, true, 40, 256);
             d.gptEntry(299, 8192, 16383, true, 40, 256);
             // Past the header's count: not an entry.
             d.gptEntry(300, 20000, 29999, true, 40, 256);
             // Where the default layout would look.
             d.gptEntry(5, 50000, 59999);
         },
         {{2048, 2048}, {8192, 8192}}},
        {"GPT: a header out of bounds is not trusted; the default array is read",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
             d.gptHeader(40, 0x7FFFFFFF, 128);
             d.gptEntry(5, 50000, 59999);
         },
         {{50000, 10000}}},
        {"GPT: an entry size that is no multiple of 128 is not trusted",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
             d.gptHeader(2, 128, 100);
             d.gptEntry(1, 50000, 59999);
         },
         {{50000, 10000}}},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.name);
        CraftedDisk disk(kDiskSectors);
        c.build(disk);
        EXPECT_EQ(walk(disk), c.expected);
    }
}

// Damaged extended chains must end: a loop back to an earlier record, a
// link past the end of the disk, an unreadable record, or an endless
// chain of fresh records.
TEST(PartitionTable, DamagedExtendedChainsEnd)
{
    const std::vector<TableCase> cases = {
        {"link back to the first record",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0x05, 10000, 50000);
             d.tableEntry(10000, 0, 0x07, 63, 100);
             d.tableEntry(10000, 1, 0x05, 1000, 100);
             d.tableEntry(11000, 0, 0x07, 63, 200);
             d.tableEntry(11000, 1, 0x05, 0, 100); // back to 10000
             // A primary after the damaged chain: ending the chain must not end the walk of the
             // main table.
             d.tableEntry(0, 1, 0x07, 70000, 300);
         },
         {{10063, 100}, {11063, 200}, {70000, 300}}},
        {"record linking to itself",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0x0F, 10000, 50000);
             d.tableEntry(10000, 0, 0x07, 63, 100);
             // Links count from the extended partition's start, so 0 leads to 10000 + 0, the
             // record that holds it.
             d.tableEntry(10000, 1, 0x0F, 0, 100);
         },
         {{10063, 100}}},
        {"link past the end of the disk",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0x05, 10000, 50000);
             d.tableEntry(10000, 0, 0x07, 63, 100);
             // 10000 + 0xFFFF0000 is 4,294,911,760, which still fits in 32 bits, so the target
             // really is past the end and not a wrapped, valid sector.
             d.tableEntry(10000, 1, 0x05, 0xFFFF0000, 100);
         },
         {{10063, 100}}},
        {"extended partition starting past the end",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0x05, 0xFFFFFF00, 50000);
             d.tableEntry(0, 1, 0x07, 2048, 100);
         },
         {{2048, 100}}},
        {"unreadable record gives no partition of stale bytes",
         [](CraftedDisk &d) {
             d.bootSignature(0);
             d.tableEntry(0, 0, 0x05, 10000, 50000);
             d.tableEntry(10000, 0, 0x07, 63, 100);
             d.tableEntry(10000, 1, 0x05, 1000, 100);
             d.tableEntry(11000, 0, 0x07, 63, 200);
             // The record at 11000 is well formed but cannot be read. If the walk parsed the bytes
             // left from the record at 10000 instead, it would report a false {11063, 100}.
             d.markUnreadable(11000);
         },
         {{10063, 100}}},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.name);
        CraftedDisk disk(kDiskSectors);
        c.build(disk);
        EXPECT_EQ(walk(disk), c.expected);
    }
}

// A chain of ever new records (a corrupted or hostile table) is cut after
// kMaxExtendedLinks records instead of running for the whole disk.
TEST(PartitionTable, EndlessChainIsCut)
{
    CraftedDisk disk(kDiskSectors);
    disk.bootSignature(0);
    disk.tableEntry(0, 0, 0x05, 1000, 3000000);
    // Writes 50 records more than the limit, so the chain is still going when the walk has to
    // stop.
    for (uint32_t link = 0; link < uint32_t(kMaxExtendedLinks) + 50; ++link) {
        const uint32_t record = 1000 + 2 * link;
        disk.tableEntry(record, 0, 0x07, 1, 1);
        // The link is relative to the extended start at 1000, so 2 * (link + 1) names the next
        // record: record 1000 links by 2 to 1002, that one by 4 to 1004. No record repeats, so
        // loop detection alone cannot end this chain.
        disk.tableEntry(record, 1, 0x05, 2 * (link + 1), 2);
    }
    // Clears the counter so that the bound below covers the walk alone.
    disk.resetReadCount();
    const std::vector<Extent> found = walk(disk);
    // Must stop the test on failure, since front() and back() on an empty vector are undefined.
    ASSERT_EQ(found.size(), size_t(kMaxExtendedLinks));
    EXPECT_EQ(found.front(), Extent(1001, 1));
    // The last record followed has index kMaxExtendedLinks - 1, and its logical partition starts
    // one sector after it.
    EXPECT_EQ(found.back(), Extent(1000 + 2 * uint64_t(kMaxExtendedLinks - 1) + 1, 1));
    // Allows three reads for each record and ten for the rest. A walk that followed the whole
    // chain and only then shortened its list could pass the size check but is meant to show up
    // here.
    EXPECT_LE(disk.readCount(), kMaxExtendedLinks * 3 + 10);
}

// The disk signature of sector 0 goes with every partition to the
// registry lookup, logical and GPT ones included.
TEST(PartitionTable, SignatureAndStartGoToTheLetterLookup)
{
    testApp();
    CraftedDisk disk(kDiskSectors);
    disk.bootSignature(0);
    // Byte offset 440 of sector 0 is where a master boot record keeps its disk signature.
    disk.put32(440, 0xCAFEF00D);
    disk.tableEntry(0, 0, 0x07, 2048, 100000);
    disk.tableEntry(0, 1, 0x05, 200000, 100000);
    disk.tableEntry(200000, 0, 0x07, 63, 50000);

    HeadlessUi ui(nullptr);
    CraftedDriveTable drives;
    FakeMounts mounts;
    // Offsets are in bytes, so the logical partition's absolute start, 200,063, is multiplied by
    // 512. E is registered before D, against table order, so letters handed out by position would
    // come out swapped.
    mounts.addDosDevice('E', 0xCAFEF00D, (200000 + 63) * uint64_t(512));
    mounts.addDosDevice('D', 0xCAFEF00D, 2048 * 512);
    EngineState state(&ui, &drives, &mounts);
    state.driveHandle.reset(disk.source());
    state.partitions = readPartitionTable(state.driveHandle, *state.mounts, state.usedDriveLetters, 3);
    ASSERT_EQ(state.partitions.size(), 2u);
    EXPECT_EQ(state.partitions[0].driveLetter, QStringLiteral("(D:)"));
    EXPECT_EQ(state.partitions[1].driveLetter, QStringLiteral("(E:)"));
    EXPECT_EQ(state.partitions[1].diskNumber, 3);
    // The walk also appends each letter it matches to the string passed in, in table order.
    EXPECT_EQ(state.usedDriveLetters, QStringLiteral("(D:)(E:)"));
}
