// The run stream: byte ranges of an attribute through its runs, on drives of
// 512- and 4096-byte sectors, with holes, bad sectors, the drive's end and
// lengths that do not fit 64 bits; and the one clusters-to-bytes rule.
#include "ntfs/runlist.h"
#include "platform/block_source.h"
#include "platform/disk_reader.h"
#include "volume/run_stream.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// `sectors` sectors; every byte of sector s is s + 1.
DiskReader driveOf(uint32_t sectorBytes, int sectors, std::vector<std::pair<uint64_t, uint64_t>> bad = {})
{
    QByteArray image;
    for (int s = 0; s < sectors; ++s)
        image += QByteArray(int(sectorBytes), char(s + 1));
    return DiskReader(std::make_unique<BadSectorSource>(image, std::move(bad), sectorBytes));
}

DataRun run(int64_t sector, int64_t clusters, bool sparse = false)
{
    return DataRun{sector, clusters, sparse};
}

// The first byte of each `unit`-byte piece.
std::vector<int> firstBytes(const std::vector<uint8_t> &bytes, size_t unit)
{
    std::vector<int> firsts;
    for (size_t i = 0; i < bytes.size(); i += unit)
        firsts.push_back(bytes[i]);
    return firsts;
}

} // namespace

TEST(ClustersToBytes, CheckedIn64Bits)
{
    struct Case {
        uint64_t clusters, sectorsPerCluster, sectorBytes;
        std::optional<uint64_t> bytes;
    };
    const Case cases[] = {
        {0, 8, 512, 0},
        {3, 8, 512, 3 * 4096},
        {3, 1, 4096, 3 * 4096},                            // 4 KiB sectors, a cluster a sector
        {uint64_t(1) << 40, 128, 4096, uint64_t(1) << 59}, // large but fits
        {uint64_t(1) << 52, 8, 4096, std::nullopt},        // bytes beyond 2^64
        {UINT64_MAX, 2, 1, std::nullopt},                  // sectors beyond 2^64
        {UINT64_MAX, 1, 1, UINT64_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clustersToBytes(c.clusters, c.sectorsPerCluster, c.sectorBytes), c.bytes)
            << c.clusters << " x " << c.sectorsPerCluster << " x " << c.sectorBytes;
}

// Every kind of byte, on both sector sizes: runs in order, a hole, a run
// of no clusters, a bad sector, the drive's end.
TEST(RunStream, ReadsRangesAndCountsWhatIsNotThere)
{
    for (const uint32_t sectorBytes : {512u, 4096u}) {
        SCOPED_TRACE(sectorBytes);
        // 16 sectors; sector 6 is bad.
        DiskReader drive = driveOf(sectorBytes, 16, {{6 * uint64_t(sectorBytes), 7 * uint64_t(sectorBytes)}});
        // Clusters of one sector: 9, a hole of 2, nothing, 5..7 (6 bad), 14..17 (16, 17 past the end).
        RunStream stream(drive, {run(9, 1), run(0, 2, true), run(3, 0), run(5, 3), run(14, 4)}, 1);
        ASSERT_EQ(stream.size(), 10 * uint64_t(sectorBytes));
        ASSERT_EQ(stream.runs().size(), 4u);

        std::vector<uint8_t> bytes(stream.size() + 100, 0xEE);
        RunTally tally;
        EXPECT_EQ(stream.read(0, bytes.data(), bytes.size(), tally), stream.size());
        bytes.resize(size_t(stream.size()));
        // After a short read the rest is tried in 4096-byte blocks: with
        // 512-byte sectors the block of the bad sector takes sector 7 too.
        const int seventh = sectorBytes == kBlockBytes ? 8 : 0;
        EXPECT_EQ(firstBytes(bytes, sectorBytes), (std::vector<int>{10, 0, 0, 6, 0, seventh, 15, 16, 0, 0}));
        EXPECT_EQ(tally.sparseBytes, 2u * sectorBytes);
        EXPECT_EQ(tally.unreadableBytes, sectorBytes == kBlockBytes ? kBlockBytes : 2u * sectorBytes);
        EXPECT_EQ(tally.pastDriveBytes, 2u * sectorBytes);

        // A range inside one run, one across runs, one past the stream's end.
        RunTally inside;
        std::vector<uint8_t> piece(10);
        EXPECT_EQ(stream.read(5 * uint64_t(sectorBytes) + 3, piece.data(), piece.size(), inside), 10u);
        EXPECT_EQ(piece, std::vector<uint8_t>(10, 8));
        EXPECT_TRUE(inside.whole());
        RunTally across;
        std::vector<uint8_t> two(2);
        EXPECT_EQ(stream.read(uint64_t(sectorBytes) - 1, two.data(), 2, across), 2u);
        EXPECT_EQ(two, (std::vector<uint8_t>{10, 0}));
        EXPECT_EQ(across.sparseBytes, 1u);
        RunTally beyond;
        EXPECT_EQ(stream.read(stream.size(), two.data(), 2, beyond), 0u);

        // What lies where, for writers that leave holes.
        EXPECT_EQ(stream.segmentAt(0).kind, SegmentKind::Placed);
        EXPECT_EQ(stream.segmentAt(0).driveByte, 9u * sectorBytes);
        EXPECT_EQ(stream.segmentAt(sectorBytes).kind, SegmentKind::Sparse);
        EXPECT_EQ(stream.segmentAt(sectorBytes).bytes, 2u * sectorBytes);
        EXPECT_EQ(stream.segmentAt(8 * uint64_t(sectorBytes)).kind, SegmentKind::PastDrive);
        EXPECT_EQ(stream.segmentAt(stream.size()).kind, SegmentKind::End);
    }
}

// Damaged runs: a length beyond 2^64 bytes takes the rest of the stream, a
// sector whose byte does not fit lies past the drive, clusters of no size
// make no stream.
TEST(RunStream, LengthsThatDoNotFitStayInside)
{
    DiskReader drive = driveOf(512, 16);
    RunStream huge(drive, {run(1, 1), run(2, INT64_MAX), run(3, 1)}, 8);
    EXPECT_EQ(huge.size(), UINT64_MAX);
    EXPECT_EQ(huge.runs().size(), 2u);
    RunTally tally;
    std::vector<uint8_t> bytes(16);
    EXPECT_EQ(huge.read(UINT64_MAX - 16, bytes.data(), bytes.size(), tally), 16u);
    EXPECT_EQ(tally.pastDriveBytes, 16u);

    RunStream far(drive, {run(INT64_MAX / 2, 1)}, 1);
    EXPECT_EQ(far.size(), 512u);
    EXPECT_EQ(far.segmentAt(0).kind, SegmentKind::PastDrive);

    EXPECT_EQ(RunStream(drive, {run(1, 4)}, 0).size(), 0u);
    EXPECT_EQ(RunStream(drive, {run(1, 4)}, -8).size(), 0u);
}

// A runlist cut short: the stream goes on after the last run that has a
// place, up to the limit and the block that straddles the drive's end.
TEST(RunStream, ReadOnAfterTheLastPlacedRun)
{
    struct Case {
        const char *what;
        std::vector<DataRun> runs;
        uint64_t wanted, limitByte, added;
    };
    // 20 sectors of 512 bytes (10,240 bytes): runs end at sector 4 or 18.
    const Case cases[] = {
        {"up to the wanted bytes", {run(2, 2)}, 1024, UINT64_MAX, 1024},
        {"up to the volume's end", {run(2, 2)}, 4096, 5 * 512, 512},
        {"after a hole, from the placed run", {run(2, 2), run(0, 3, true)}, 1024, UINT64_MAX, 1024},
        {"to the end of the block across the drive's end", {run(16, 2)}, 8192, UINT64_MAX, 4096},
        {"no run with a place", {run(0, 3, true)}, 1024, UINT64_MAX, 0},
        {"nothing past the drive", {run(18, 4)}, 1024, UINT64_MAX, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DiskReader drive = driveOf(512, 20);
        RunStream stream(drive, c.runs, 1);
        const uint64_t before = stream.size();
        EXPECT_EQ(stream.readOn(c.wanted, c.limitByte), c.added);
        EXPECT_EQ(stream.size(), before + c.added);
        if (c.added == 0)
            continue;
        EXPECT_TRUE(stream.runs().back().readOn);
        std::vector<uint8_t> bytes(size_t(c.added));
        RunTally tally;
        stream.read(before, bytes.data(), bytes.size(), tally);
        const uint64_t onDrive = std::min<uint64_t>(c.added, 20 * 512 - stream.segmentAt(before).driveByte);
        EXPECT_EQ(tally.pastDriveBytes, c.added - onDrive);
    }
}
