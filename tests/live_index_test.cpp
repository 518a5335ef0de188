// Where a folder's later $INDEX_ALLOCATION extent begins in its $I30
// bitmap: the extent's lowest virtual cluster in 4096-byte index blocks,
// with the clusters of the drive's own sector size.
#include "engine/live_index.h"
#include "ntfs_fixtures.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// An $INDEX_ALLOCATION extent of one run whose first cluster is `vcn`.
Record indexExtent(uint64_t vcn)
{
    Record r(40, 3);
    const uint64_t at = r.nonResident(0xA0, {0x11, 0x01, 0x10, 0x00}, 0x1000);
    r.putValue(at + 0x10, vcn, 8);
    r.putValue(at + 0x18, vcn, 8);
    r.end();
    return r;
}

} // namespace

TEST(LiveIndex, FirstBlockOfAnExtentCountsTheDrivesSectorSize)
{
    struct Case {
        uint64_t vcn;
        int32_t sectorsPerCluster;
        uint64_t sectorBytes;
        uint64_t firstBlock;
    };
    const Case cases[] = {
        {0, 8, 512, 0},   {3, 8, 512, 3}, // 4 KiB clusters of 512-byte sectors
        {8, 2, 512, 2},                   // 1 KiB clusters: four to a block
        {3, 1, 4096, 3},                  // 4 KiB clusters of one 4096-byte sector
        {5, 2, 4096, 10},                 // 8 KiB clusters: two blocks each
        {0, 1, 4096, 0},  {uint64_t(1) << 62, 8, 4096, UINT64_MAX / kBlockBytes}, // past any drive
        {7, 0, 512, 0},                                                           // no cluster size
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "vcn " << c.vcn << ", " << c.sectorsPerCluster << " x " << c.sectorBytes);
        const Record r = indexExtent(c.vcn);
        EXPECT_EQ(firstIndexBlock(r.view(), 0x38, c.sectorsPerCluster, c.sectorBytes), c.firstBlock);
    }
}

// The blocks of that extent are looked up at their own bits of the bitmap:
// on a drive of 4096-byte sectors, an extent starting at cluster 3 (block
// 3) walks block 3 and skips the blocks before it that the bitmap marks.
TEST(LiveIndex, ExtentBlocksAreLookedUpAtTheirOwnBits)
{
    FolderIndexFilter filter;
    filter.live = true;
    filter.bitmap = std::vector<uint8_t>{0x0B}; // blocks 0, 1 and 3 in use; 2 and 4 given up
    const Record r = indexExtent(3);
    const IndexBlockInUse inUse = indexBlocksInUse(filter, firstIndexBlock(r.view(), 0x38, 1, 4096));
    ASSERT_TRUE(inUse);
    EXPECT_TRUE(inUse(0));  // block 3
    EXPECT_FALSE(inUse(1)); // block 4
}
