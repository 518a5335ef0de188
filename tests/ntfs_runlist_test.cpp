// Runlist decoding: field widths, sign extension, sparse runs, the fix-up
// inside a runlist, and the bounds of a damaged list.
#include "ntfs/runlist.h"
#include "ntfs_fixtures.h"
#include "volume/non_resident.h"

#include <gtest/gtest.h>

#include <random>

using namespace fixtures;

namespace {

struct Expected {
    int64_t firstCluster;
    int64_t clusterCount;
    bool sparse = false;
};

// The runlist laid into a record at `position`.
Record withRunlist(const Bytes &runlist, uint64_t position = 0x100)
{
    Record r(0, 1);
    r.putBytes(position, runlist);
    r.seal();
    return r;
}

std::vector<Expected> decoded(const Bytes &runlist, SparseRuns sparse = SparseRuns::EndList)
{
    const Record r = withRunlist(runlist);
    std::vector<Expected> out;
    for (const DecodedRun &run : decodeRunlist(r.view(), 0x100, 0, 1, sparse))
        out.push_back({run.firstCluster, run.clusterCount, run.sparse});
    return out;
}

bool operator==(const Expected &a, const Expected &b)
{
    return a.firstCluster == b.firstCluster && a.clusterCount == b.clusterCount && a.sparse == b.sparse;
}

std::ostream &operator<<(std::ostream &os, const Expected &e)
{
    return os << "{" << e.firstCluster << ", " << e.clusterCount << (e.sparse ? ", sparse}" : "}");
}

// The classic decoder, written from its rules: offset size 1..4 from the
// high nibble, length size 1..3 from the two lowest bits, anything else
// ends the list; a 32-bit running cluster.
std::vector<Expected> classicDecode(const Bytes &runlist)
{
    std::vector<Expected> out;
    size_t position = 0;
    int32_t cluster = 0;
    while (position < runlist.size()) {
        const uint8_t header = runlist[position];
        const unsigned offsetBytes = header >> 4;
        const unsigned lengthBytes = header & 3;
        if (offsetBytes < 1 || offsetBytes > 4 || lengthBytes == 0)
            break;
        if (position + 1 + lengthBytes + offsetBytes > runlist.size())
            break;
        uint64_t length = 0;
        for (unsigned i = 0; i < lengthBytes; ++i)
            length |= uint64_t(runlist[position + 1 + i]) << (8 * i);
        uint32_t offset = 0;
        for (unsigned i = 0; i < offsetBytes; ++i)
            offset |= uint32_t(runlist[position + 1 + lengthBytes + i]) << (8 * i);
        int32_t value = int32_t(offset);
        if (offsetBytes == 1 && offset >= 0x80)
            value = int32_t(offset) - 0x100;
        else if (offsetBytes == 2 && offset >= 0x8000)
            value = int32_t(offset) - 0x10000;
        else if (offsetBytes == 3 && offset >= 0x800000)
            value = int32_t(offset) - 0x1000000;
        cluster = int32_t(uint32_t(cluster) + uint32_t(value));
        out.push_back({cluster, int64_t(length)});
        position += 1 + lengthBytes + offsetBytes;
    }
    return out;
}

} // namespace

// Field widths, sign extension and relative offsets.
TEST(Runlist, DecodesFieldWidthsSignsAndRelativeOffsets)
{
    struct Case {
        const char *what;
        Bytes runlist;
        std::vector<Expected> runs;
    };
    const std::vector<Case> cases = {
        {"three-byte offset", {0x31, 0x40, 0x00, 0x00, 0x0C, 0x00}, {{786432, 0x40}}},
        {"one-byte offset 0x80 is -128", {0x11, 0x10, 0x80, 0x00}, {{-128, 0x10}}},
        {"two-byte offset 0x8000 is -32768", {0x21, 0x08, 0x00, 0x80, 0x00}, {{-32768, 8}}},
        {"three-byte negative", {0x31, 0x01, 0x00, 0x00, 0x80, 0x00}, {{-0x800000, 1}}},
        {"four-byte negative", {0x41, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}, {{-2, 1}}},
        {"offsets are relative",
         {0x21, 0x10, 0x00, 0x10, 0x11, 0x08, 0xF0, 0x21, 0x04, 0x00, 0x01, 0x00},
         {{0x1000, 0x10}, {0x1000 - 16, 8}, {0x1000 - 16 + 0x100, 4}}},
        {"length 0 is a run", {0x11, 0x00, 0x05, 0x00}, {{5, 0}}},
        {"three-byte length", {0x13, 0x01, 0x02, 0x03, 0x7F, 0x00}, {{0x7F, 0x030201}}},
        {"empty list", {0x00}, {}},
        // Wider fields than three-byte lengths and four-byte offsets.
        {"four-byte length", {0x14, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00}, {{0x10, 0x1000000}}},
        {"eight-byte length and offset",
         {0x88, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
         {{int64_t(1) << 40, 1}}},
        {"five-byte negative offset", {0x51, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}, {{-(int64_t(1) << 39), 1}}},
        {"running cluster beyond 32 bits",
         {0x41, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
         {{0x7FFFFFFF, 1}, {int64_t(0x7FFFFFFF) * 2, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decoded(c.runlist), c.runs);
    }
}

// Headers that end the list: a length size of 0 or above 8, an offset size
// above 8, and (outside file data) an offset size of 0.
TEST(Runlist, HeadersThatEndTheList)
{
    const uint8_t enders[] = {0x00, 0x10, 0x40, 0x09, 0x1C, 0x4F, 0x91, 0xF1, 0x01, 0x03};
    for (uint8_t header : enders) {
        SCOPED_TRACE(int(header));
        // A good run first, so the list has something to lose.
        const Bytes runlist = {0x11, 0x02, 0x10, header, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00};
        EXPECT_EQ(decoded(runlist), (std::vector<Expected>{{0x10, 2}}));
    }
}

// A sparse run ends an MFT or index map, but file data keeps it (as zeros)
// and the next run's offset stays relative to the last real run.
TEST(Runlist, SparseRunEndsMftMapButFileDataKeepsIt)
{
    const Bytes runlist = {0x11, 0x01, 0x20, 0x01, 0x7F, 0x11, 0x03, 0x10, 0x02, 0x40, 0x00};
    EXPECT_EQ(decoded(runlist, SparseRuns::EndList), (std::vector<Expected>{{0x20, 1}}));
    EXPECT_EQ(decoded(runlist, SparseRuns::Keep),
              (std::vector<Expected>{{0x20, 1}, {0, 0x7F, true}, {0x30, 3}, {0, 0x40, true}}));
    // A file that starts with a hole.
    EXPECT_EQ(decoded({0x02, 0x00, 0x01, 0x11, 0x01, 0x05, 0x00}, SparseRuns::Keep),
              (std::vector<Expected>{{0, 0x100, true}, {5, 1}}));
}

// Sectors: partitionStart + cluster x sectors per cluster, in 64 bits.
TEST(Runlist, MapsClustersToSectorsIn64Bits)
{
    const Record r = withRunlist({0x41, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00});
    const std::vector<DecodedRun> runs = decodeRunlist(r.view(), 0x100, 2048, 8);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].firstSector, 2048 + int64_t(0x40000000) * 8); // cluster above 2^31 / 8
    const Record neg = withRunlist({0x11, 0x01, 0x80, 0x00});
    EXPECT_EQ(decodeRunlist(neg.view(), 0x100, 2048, 8)[0].firstSector, 2048 - 128 * 8);
}

// Bytes at 510/511 and 1022/1023 are read from the update-sequence array,
// headers included, so a run that straddles a sector end decodes whole.
TEST(Runlist, FixupInsideTheRunlist)
{
    for (uint64_t position :
         {uint64_t(506), uint64_t(507), uint64_t(508), uint64_t(509), uint64_t(510), uint64_t(511), uint64_t(1018)}) {
        SCOPED_TRACE(position);
        const Bytes runlist = {0x31, 0x40, 0x00, 0x00, 0x0C, 0x21, 0x10, 0x34, 0x12, 0x00};
        Record r(0, 1);
        r.putBytes(position,
                   Bytes(runlist.begin(),
                         runlist.begin() + std::ptrdiff_t(std::min<size_t>(runlist.size(), 1024 - position))));
        r.seal();
        const std::vector<DecodedRun> runs = decodeRunlist(r.view(), position, 0, 1);
        ASSERT_GE(runs.size(), 1u);
        EXPECT_EQ(runs[0].firstCluster, 786432);
        EXPECT_EQ(runs[0].clusterCount, 0x40);
        if (position + runlist.size() <= 1024) {
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_EQ(runs[1].firstCluster, 786432 + 0x1234);
        }
    }
}

// A run cut off by the end of the record ends the list; nothing is read
// beyond the record.
TEST(Runlist, CutAtTheRecordEnd)
{
    for (unsigned cut = 0; cut <= 4; ++cut) {
        SCOPED_TRACE(cut);
        Record r(0, 1);
        const Bytes runlist = {0x11, 0x01, 0x05, 0x31, 0x40, 0x00, 0x00, 0x0C};
        const uint64_t start = 1024 - 3 - cut;
        r.putBytes(start, Bytes(runlist.begin(), runlist.begin() + 3 + cut));
        r.seal();
        const std::vector<DecodedRun> runs = decodeRunlist(r.view(), start, 0, 1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].firstCluster, 5);
    }
    // A start beyond the record decodes nothing.
    Record r(0, 1);
    EXPECT_TRUE(decodeRunlist(r.view(), 1024, 0, 1).empty());
    EXPECT_TRUE(decodeRunlist(r.view(), UINT64_MAX, 0, 1).empty());
}

// Every runlist within the classic limits (lengths of 1..3 bytes, offsets
// of 1..4 bytes, header low nibble 1..3) decodes exactly as the classic
// decoder does, as long as its 32-bit running cluster does not wrap.
TEST(Runlist, ClassicRunlistsDecodeAsBefore)
{
    std::mt19937 random(20240601);
    int compared = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        Bytes runlist;
        const int runCount = 1 + int(random() % 12);
        for (int i = 0; i < runCount; ++i) {
            const unsigned lengthBytes = 1 + random() % 3;
            const unsigned offsetBytes = 1 + random() % 4;
            runlist.push_back(uint8_t(offsetBytes << 4 | lengthBytes));
            for (unsigned k = 0; k < lengthBytes + offsetBytes; ++k)
                runlist.push_back(uint8_t(random()));
        }
        runlist.push_back(0);
        const std::vector<Expected> classic = classicDecode(runlist);
        // Compare only where the classic 32-bit sum did not wrap.
        bool wrapped = false;
        int64_t exact = 0;
        size_t position = 0;
        for (int i = 0; i < runCount; ++i) {
            const unsigned lengthBytes = runlist[position] & 0x0F;
            const unsigned offsetBytes = runlist[position] >> 4;
            exact += ByteView(runlist.data(), runlist.size()).sle(position + 1 + lengthBytes, offsetBytes);
            wrapped |= exact != int64_t(int32_t(exact));
            position += 1 + lengthBytes + offsetBytes;
        }
        if (wrapped)
            continue;
        ++compared;
        ASSERT_EQ(decoded(runlist), classic) << "trial " << trial;
    }
    EXPECT_GT(compared, 5000);
}

// A small non-resident value read whole: runs in order, holes as zeros,
// cut at the size; one the drive does not hold whole is not read.
TEST(Runlist, ReadsSmallValueWholeWithHolesAsZeros)
{
    // 16 sectors; sector s is filled with the byte s + 1.
    QByteArray image;
    for (int s = 0; s < 16; ++s)
        image += QByteArray(int(kSectorBytes), char(s + 1));
    DiskReader reader(std::make_unique<MemorySource>(image));
    const auto run = [](int64_t sector, int64_t clusters, bool sparse = false) {
        DecodedRun r;
        r.firstSector = sector;
        r.clusterCount = clusters;
        r.sparse = sparse;
        return r;
    };
    const auto sectorsOf = [](const std::vector<uint8_t> &bytes) {
        std::vector<int> firstBytes;
        for (size_t i = 0; i < bytes.size(); i += kSectorBytes)
            firstBytes.push_back(bytes[i]);
        return firstBytes;
    };

    // Clusters of one sector: sector 9, a hole of one, nothing, sectors 2..3.
    const std::vector<DecodedRun> runs = {run(9, 1), run(0, 1, true), run(5, 0), run(2, 2)};
    EXPECT_EQ(sectorsOf(readRunBytes(reader, runs, 1, 4 * kSectorBytes).value()), (std::vector<int>{10, 0, 3, 4}));
    // Cut at the size, inside a sector; and fewer bytes when the runs end.
    EXPECT_EQ(readRunBytes(reader, runs, 1, kSectorBytes + 7).value().size(), kSectorBytes + 7);
    EXPECT_EQ(readRunBytes(reader, runs, 1, 100 * kSectorBytes).value().size(), 4 * kSectorBytes);
    // A run reaching past the drive's end: not taken for zeros.
    EXPECT_FALSE(readRunBytes(reader, {run(14, 4)}, 1, 4 * kSectorBytes));
    EXPECT_EQ(sectorsOf(readRunBytes(reader, {run(14, 2)}, 1, 2 * kSectorBytes).value()), (std::vector<int>{15, 16}));
    // No clusters of any size: nothing.
    EXPECT_TRUE(readRunBytes(reader, runs, 0, kSectorBytes).value().empty());
}
