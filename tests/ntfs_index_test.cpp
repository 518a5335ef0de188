// Directory indexes: block counts, the root and block walks, and the lookup
// of a child by name.
#include "ntfs/attributes.h"
#include "ntfs/index.h"
#include "ntfs/mft_record.h"
#include "ntfs_fixtures.h"
#include "volume/non_resident.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// Record numbers of the entries a walk visited, closing entries as 0.
struct Visited {
    std::vector<uint32_t> numbers;
    IndexEntryVisitor all()
    {
        return [this](const IndexEntry &e) {
            numbers.push_back(e.recordNumber());
            return WalkStep::Continue;
        };
    }
};

// A directory record (number 30) with an $INDEX_ROOT over rootEntries and,
// when runlist is not empty, an $INDEX_ALLOCATION with that runlist.
Record directoryRecord(const std::vector<Bytes> &rootEntries, const Bytes &runlist, bool allocationFirst = false)
{
    Record r(30, 3);
    if (allocationFirst && !runlist.empty())
        r.nonResident(0xA0, runlist, 4096);
    r.standardInformation();
    r.fileName(5, QStringLiteral("dir"));
    r.resident(0x90, indexRootValue(rootEntries));
    if (!allocationFirst && !runlist.empty())
        r.nonResident(0xA0, runlist, 4096);
    r.end();
    r.seal();
    return r;
}

// MFT at sector 16 (records 0..63), 8 sectors per cluster.
const MftExtentList kExtents = {{16, 64}};
constexpr int64_t kSectorsPerCluster = 8;

} // namespace

// Blocks per run: n / 8 plus one when n / 2 is not a multiple of 4.
TEST(IndexBlocks, CountsBlocksPerRunFromItsClusters)
{
    struct Case {
        int64_t clusters;
        int64_t sectorsPerCluster;
        uint64_t blocks;
    };
    const Case cases[] = {
        {3, 8, 3},  {1, 1, 0},  {1, 4, 1}, {1, 8, 1},  {2, 1, 1}, {9, 1, 1},
        {10, 1, 2}, {17, 1, 2}, {0, 8, 0}, {-1, 8, 0}, {5, 0, 0}, {5, -8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.clusters << " x " << c.sectorsPerCluster);
        EXPECT_EQ(indexBlockCount(c.clusters, c.sectorsPerCluster), c.blocks);
    }
    // A damaged run length cannot make a walk read without end.
    EXPECT_LE(indexBlockCount(INT64_MAX, 128), uint64_t(1) << 18);
}

// The last word of each of the eight sectors comes from the block's array.
TEST(IndexBlocks, RestoresLastWordOfEachSectorFromTheArray)
{
    IndexBlock b;
    for (unsigned k = 1; k <= 8; ++k)
        put(&b.bytes[512 * k - 2], 0x1000 + k, 2);
    put(&b.bytes[512], 0x4242, 2);
    b.seal();
    const ByteView v = b.view();
    for (unsigned k = 1; k <= 8; ++k) {
        EXPECT_EQ(v.u16(512 * k - 2), b.usn);
        EXPECT_EQ(fixedBlockWord(v, 512 * k - 2), 0x1000 + k);
    }
    EXPECT_EQ(v.u16(0x2E), 0x1003); // sector 3's word
    EXPECT_EQ(fixedBlockWord(v, 512), 0x4242);
    EXPECT_EQ(fixedBlockWord(v, 4096 + 510), 0); // past the block
}

// A block as stored: no "INDX" is another structure, "INDX" with a sector
// that does not end in the USN (a torn write) or cut short is damage.
TEST(IndexBlocks, NotABlockToldFromADamagedOne)
{
    struct Case {
        const char *what;
        size_t byte; // byte changed; SIZE_MAX for none
        size_t size; // bytes of the view
        StructureCheck check;
    };
    const Case cases[] = {
        {"sealed block", SIZE_MAX, 4096, StructureCheck::Intact},
        {"signature", 1, 4096, StructureCheck::NotThis},
        {"torn first sector", 510, 4096, StructureCheck::Damaged},
        {"torn last sector", 4094, 4096, StructureCheck::Damaged},
        {"cut short", SIZE_MAX, 2048, StructureCheck::Damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IndexBlock b;
        b.seal();
        if (c.byte != SIZE_MAX)
            b.bytes[c.byte] ^= 0x5A;
        const ByteView v(b.bytes.data(), c.size);
        EXPECT_EQ(checkIndexBlock(v), c.check);
        EXPECT_EQ(isIntactIndexBlock(v), c.check == StructureCheck::Intact);
    }
    // Zeros (free space) are no block at all.
    const std::vector<uint8_t> zeros(4096, 0);
    EXPECT_EQ(checkIndexBlock(ByteView(zeros.data(), zeros.size())), StructureCheck::NotThis);
}

// Root walk: in order, the closing entry visited, stopping at the total
// size, at a zero length, or when the visitor says so.
TEST(IndexWalks, VisitsEntriesInOrderUntilSizeZeroLengthOrStop)
{
    const std::vector<Bytes> entries = {indexEntry(40, 30, QStringLiteral("a")),
                                        indexEntry(41, 30, QStringLiteral("b")),
                                        indexEntry(42, 30, QStringLiteral("c"))};
    Record r = directoryRecord(entries, {});
    const ByteView v = r.view();
    uint64_t p = v.u16(0x14);
    while (attributeType(v, p) != kIndexRootType)
        p += attributeLength16(v, p);
    const uint64_t value = valueStart(v, p);

    Visited all;
    EXPECT_TRUE(walkIndexRoot(v, value, all.all()));
    EXPECT_EQ(all.numbers, (std::vector<uint32_t>{40, 41, 42, 0}));

    // A total size that ends after the second entry.
    Record shorter = r;
    const uint64_t secondEnd = 0x10 + entries[0].size() + entries[1].size();
    put(&shorter.bytes[value + 0x14], secondEnd, 4);
    Visited two;
    walkIndexRoot(shorter.view(), value, two.all());
    EXPECT_EQ(two.numbers, (std::vector<uint32_t>{40, 41}));

    // An entry of length 0 ends the walk unvisited.
    Record zero = r;
    put(&zero.bytes[value + 0x20 + entries[0].size() + 8], 0, 2);
    Visited one;
    walkIndexRoot(zero.view(), value, one.all());
    EXPECT_EQ(one.numbers, (std::vector<uint32_t>{40}));

    // The $MFT entry has record number 0 but a sequence number: the walk
    // goes on past it; only a whole reference of 0 closes the node.
    Record mft = directoryRecord(
        {indexEntry(uint64_t(1) << 48, 5, QStringLiteral("$MFT")), indexEntry(43, 30, QStringLiteral("d"))}, {});
    Visited past;
    walkIndexRoot(mft.view(), value, past.all());
    EXPECT_EQ(past.numbers, (std::vector<uint32_t>{0, 43, 0}));

    // EndBlock ends the root walk normally, Stop reports the stop.
    int seen = 0;
    EXPECT_TRUE(walkIndexRoot(v, value, [&](const IndexEntry &) {
        ++seen;
        return WalkStep::EndBlock;
    }));
    EXPECT_FALSE(walkIndexRoot(v, value, [&](const IndexEntry &) {
        ++seen;
        return WalkStep::Stop;
    }));
    EXPECT_EQ(seen, 2);

    // A total size far beyond the record ends where entries read as zeros.
    Record huge = r;
    put(&huge.bytes[value + 0x14], 0xFFFF, 4);
    put(&huge.bytes[value + 0x20 + entries[0].size() + entries[1].size() + entries[2].size()], 1, 8);
    Visited bounded;
    walkIndexRoot(huge.view(), value, bounded.all());
    EXPECT_LT(bounded.numbers.size(), 10u);
}

// Block walk: from the first entry while the offset is below the size at
// 0x1C (so the closing entry is not reached) and lengths are not 0.
TEST(IndexWalks, VisitsEntriesBelowBlockSizeUntilZeroLength)
{
    std::vector<Bytes> entries;
    for (uint32_t i = 0; i < 20; ++i)
        entries.push_back(indexEntry(100 + i, 30, QStringLiteral("entry-%1").arg(i)));
    IndexBlock b(entries);
    b.seal();
    Visited all;
    EXPECT_EQ(walkIndexBlock(b.view(), all.all()), WalkStep::Continue);
    ASSERT_EQ(all.numbers.size(), 20u);
    EXPECT_EQ(all.numbers.front(), 100u);
    EXPECT_EQ(all.numbers.back(), 119u);

    // EndBlock and Stop come back to the caller.
    EXPECT_EQ(walkIndexBlock(b.view(), [](const IndexEntry &) { return WalkStep::EndBlock; }), WalkStep::EndBlock);
    EXPECT_EQ(walkIndexBlock(b.view(), [](const IndexEntry &) { return WalkStep::Stop; }), WalkStep::Stop);

    // A size that claims the whole block with nothing but zeros after the
    // entries: the zero length ends the walk.
    IndexBlock loose(entries, false);
    put(&loose.bytes[0x1C], 0xFFFFFFFF, 4);
    loose.seal();
    Visited bounded;
    walkIndexBlock(loose.view(), bounded.all());
    EXPECT_EQ(bounded.numbers.size(), 20u);

    // An entry that claims to reach past the block.
    IndexBlock far(entries);
    put(&far.bytes[0x40 + 8], 0xFFF0, 2);
    far.seal();
    Visited cut;
    walkIndexBlock(far.view(), cut.all());
    EXPECT_EQ(cut.numbers, (std::vector<uint32_t>{100}));
}

// The allocation walk reads block k of each run at its sector, skips blocks
// without "INDX" and runs past the end of the drive.
TEST(IndexWalks, ReadsEachBlockAtItsSectorAndSkipsBadOrPastDriveBlocks)
{
    Image image(512);
    IndexBlock first({indexEntry(50, 30, QStringLiteral("x"))});
    first.seal();
    IndexBlock second({indexEntry(51, 30, QStringLiteral("y"))});
    second.seal();
    IndexBlock third({indexEntry(52, 30, QStringLiteral("z"))});
    third.seal();
    image.write(160, first.bytes);
    image.write(168 + 8, second.bytes); // block 1 of a two-cluster run at 168; block 0 is zeros
    image.write(300, third.bytes);
    DiskReader reader = image.reader();
    std::vector<DecodedRun> runs(5);
    runs[0] = {20, 160, 1, false};
    runs[1] = {21, 168, 2, false};
    runs[2] = {0, 0, 1000, true};        // a hole holds no blocks
    runs[3] = {1000, 8000, 1000, false}; // past the end of the drive
    runs[4] = {0, 300, 1, false};
    Visited visited;
    EXPECT_TRUE(walkIndexAllocation(reader, runs, kSectorsPerCluster, visited.all()));
    EXPECT_EQ(visited.numbers, (std::vector<uint32_t>{50, 51, 52}));

    // Guards: blocks numbered by run rather than by their place in the
    // allocation, so that the folder's bitmap is read for the wrong block.
    // The hole and the runs past the drive's end keep their block numbers.
    std::vector<uint64_t> asked;
    Visited inUse;
    EXPECT_TRUE(walkIndexAllocation(reader, runs, kSectorsPerCluster, inUse.all(), [&](uint64_t block) {
        asked.push_back(block);
        return block != 2;
    }));
    // Every block is asked about by its number: the zero block 1, and the
    // blocks past the drive's end, which are counted as unreadable only
    // when the folder uses them.
    std::vector<uint64_t> expected{0, 1, 2};
    for (uint64_t block = 1003; block <= 2003; ++block)
        expected.push_back(block);
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(inUse.numbers, (std::vector<uint32_t>{50, 52}));
    const std::vector<uint8_t> bitmap{0x05};
    EXPECT_TRUE(indexBlockBitSet(bitmap, 0));
    EXPECT_FALSE(indexBlockBitSet(bitmap, 1));
    EXPECT_TRUE(indexBlockBitSet(bitmap, 2));
    EXPECT_FALSE(indexBlockBitSet(bitmap, 8)); // past the bitmap's end
}

// findChildByName: blocks first, then the root; DOS names and other
// spellings never match.
TEST(FindChildByName, SearchesBlocksThenRootAndNeverMatchesDosNames)
{
    // Block at cluster 20 (sector 160); 8 sectors per cluster.
    IndexBlock block({indexEntry(70, 30, QStringLiteral("in block")), indexEntry(71, 30, QStringLiteral("both")),
                      indexEntry(72, 30, QStringLiteral("SHORT~1.TXT"), kDosNamespace)});
    block.seal();
    const Bytes runlist = {0x11, 0x01, 0x14, 0x00};
    const std::vector<Bytes> rootEntries = {indexEntry(80, 30, QStringLiteral("both")),
                                            indexEntry(81, 30, QStringLiteral("in root")),
                                            indexEntry(82, 30, QStringLiteral("ROOT~1"), kDosNamespace)};

    struct Case {
        const char *what;
        QString name;
        int64_t expected;
    };
    const Case cases[] = {
        {"name in a block", QStringLiteral("in block"), 70},
        {"name in the root", QStringLiteral("in root"), 81},
        {"blocks come first", QStringLiteral("both"), 71},
        {"DOS name in a block", QStringLiteral("SHORT~1.TXT"), -1},
        {"DOS name in the root", QStringLiteral("ROOT~1"), -1},
        {"case differs", QStringLiteral("In Block"), -1},
        {"absent", QStringLiteral("nothing"), -1},
    };
    for (bool allocationFirst : {false, true}) {
        Image image(512);
        image.write(16 + 2 * 30, directoryRecord(rootEntries, runlist, allocationFirst).bytes);
        image.write(160, block.bytes);
        Volume volume = image.volume(kExtents, 0, kSectorsPerCluster);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (allocationFirst ? " (allocation first)" : ""));
            EXPECT_EQ(findChildByName(volume, c.name, 30), c.expected);
        }
        // A directory that is not in the map, or not a valid record.
        EXPECT_EQ(findChildByName(volume, QStringLiteral("in root"), 31), -1);
        EXPECT_EQ(findChildByName(volume, QStringLiteral("in root"), 64), -1);
    }

    // Without its INDX signature the block is skipped and the root answers.
    Image image(512);
    image.write(16 + 2 * 30, directoryRecord(rootEntries, runlist).bytes);
    IndexBlock unsigned_ = block;
    unsigned_.bytes[0] = 'X';
    image.write(160, unsigned_.bytes);
    Volume volume = image.volume(kExtents, 0, kSectorsPerCluster);
    EXPECT_EQ(findChildByName(volume, QStringLiteral("both"), 30), 80);
    EXPECT_EQ(findChildByName(volume, QStringLiteral("in block"), 30), -1);
}

// A name in a block whose units cross the end of sector 3 is compared with
// the true units from the block's update-sequence array.
TEST(FindChildByName, NameAcrossASectorEnd)
{
    std::vector<Bytes> entries;
    uint64_t offset = 0x40;
    uint32_t n = 0;
    // Padding entries (0x70 bytes each) until the next entry's name starts
    // before block byte 1534 and a further entry's would not.
    while (offset + 0x70 + 0x52 + 2 <= 1534) {
        entries.push_back(indexEntry(100 + n, 30, QStringLiteral("padding-%1").arg(n, 4, 10, QLatin1Char('0'))));
        offset += entries.back().size();
        ++n;
    }
    const QString target = QString(int((1534 - (offset + 0x52)) / 2) + 3, QLatin1Char('t'));
    entries.push_back(indexEntry(999, 30, target));
    IndexBlock block(entries);
    block.seal();
    ASSERT_EQ(block.view().u16(1534), block.usn);

    Image image(512);
    image.write(16 + 2 * 30, directoryRecord({}, {0x11, 0x01, 0x14, 0x00}).bytes);
    image.write(160, block.bytes);
    Volume volume = image.volume(kExtents, 0, kSectorsPerCluster);
    EXPECT_EQ(findChildByName(volume, target, 30), 999);
}
