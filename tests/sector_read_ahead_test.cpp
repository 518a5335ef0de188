// The read-ahead behind the lost-partition searches: every sector it serves
// must be what a single read of the drive gives (the searches find exactly
// the volumes they would find reading sector by sector), while walks cost
// a read per block and probes read no more than their sector.
#include "platform/sector_read_ahead.h"

#include "images/disk_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Counts the reads that reach the disk and the bytes they ask for.
class CountingSource : public BlockSource {
public:
    explicit CountingSource(std::unique_ptr<BlockSource> inner) : inner_(std::move(inner)) {}
    size_t readAt(uint64_t byteOffset, void *buffer, size_t size) override
    {
        ++reads;
        largestRead = std::max<uint64_t>(largestRead, size);
        return inner_->readAt(byteOffset, buffer, size);
    }
    uint64_t byteSize() const override { return inner_->byteSize(); }

    int reads = 0;
    uint64_t largestRead = 0;

private:
    std::unique_ptr<BlockSource> inner_;
};

// The sectors a pattern reads carry their own numbers, so a sector served
// from the wrong place of a block shows.
CraftedDisk numberedDisk(uint64_t sectors, const std::vector<uint64_t> &numbered)
{
    CraftedDisk disk(sectors);
    for (uint64_t s : numbered)
        if (s < sectors)
            disk.put64(s * 512 + 8 * (s % 60), s + 1);
    return disk;
}

struct AccessCase {
    const char *what;
    uint64_t diskSectors;
    std::vector<uint64_t> unreadable;
    std::function<std::vector<uint64_t>()> order;
    int mostReads; // reads of the disk the whole pattern may cost
    uint64_t largestRead;
};

std::vector<uint64_t> range(uint64_t first, uint64_t last, int64_t step)
{
    std::vector<uint64_t> sectors;
    for (int64_t s = int64_t(first); step > 0 ? s <= int64_t(last) : s >= int64_t(last); s += step)
        sectors.push_back(uint64_t(s));
    return sectors;
}

} // namespace

// Guards: a sector served from the wrong block or offset; a walk that reads
// sector by sector (a system call each: millions per search); a probe that
// pulls a whole block per sector; a read past the end or of an unreadable
// sector that returns stale bytes instead of a miss.
TEST(SectorReadAhead, ServesWhatASingleReadWould)
{
    constexpr uint64_t kBlock = SectorReadAhead::kBlockSectors;
    const std::vector<AccessCase> cases = {
        {"forward walk over blocks",
         5 * kBlock + 100,
         {},
         [] { return range(7, 5 * kBlock + 99, 1); },
         8,
         kBlock * 512},
        {"backward walk over blocks",
         5 * kBlock + 100,
         {},
         [] { return range(5 * kBlock + 99, 0, -1); },
         8,
         kBlock * 512},
        {"probes far apart read their sector alone",
         50 * kBlock,
         {},
         [] { return range(3, 50 * kBlock - 1, 9999); },
         11,
         512},
        {"walk past the drive's end: misses without reads",
         2 * kBlock + 10,
         {},
         [] { return range(2 * kBlock - 5, 2 * kBlock + 30, 1); },
         3,
         kBlock * 512},
        {"walk over an unreadable sector: the rest of its block one by one",
         3 * kBlock,
         {kBlock + 500},
         [] { return range(kBlock + 490, kBlock + 520, 1); },
         2 + 21,
         kBlock * 512},
        {"walk that leaves for a short search and comes back",
         4 * kBlock,
         {},
         [] {
             std::vector<uint64_t> order = range(3 * kBlock + 50, 3 * kBlock + 40, -1);
             const std::vector<uint64_t> below = range(kBlock + 30, kBlock + 10, -1);
             order.insert(order.end(), below.begin(), below.end());
             const std::vector<uint64_t> back = range(3 * kBlock + 39, 3 * kBlock + 30, -1);
             order.insert(order.end(), back.begin(), back.end());
             return order;
         },
         5,
         kBlock * 512},
    };
    for (const AccessCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint64_t> order = c.order();
        CraftedDisk disk = numberedDisk(c.diskSectors, order);
        for (uint64_t s : c.unreadable)
            disk.markUnreadable(s);
        DiskReader single(disk.source());
        auto counting = std::make_unique<CountingSource>(disk.source());
        CountingSource *counts = counting.get();
        DiskReader cached(std::move(counting));
        SectorReadAhead readAhead(cached);
        counts->reads = 0; // the drive's sector size is learnt once, before the walk

        for (uint64_t sector : order) {
            uint8_t expected[512];
            const bool readable = single.read(sectorToByte(sector), expected, sizeof expected);
            const uint8_t *served = readAhead.sector(sector);
            ASSERT_EQ(served != nullptr, readable) << "sector " << sector;
            if (readable) {
                ASSERT_EQ(std::memcmp(served, expected, 512), 0) << "sector " << sector;
            }
        }
        EXPECT_LE(counts->reads, c.mostReads);
        EXPECT_LE(counts->largestRead, c.largestRead);
    }
}
