// The read-ahead behind the listing: every record it serves must be what a
// lone read of its two sectors gives, a record it cannot serve that way is
// left to the lone read, and neighbours cost one read instead of one each.
#include "volume/record_read_ahead.h"

#include "images/disk_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Every sector of the MFT carries its own number, so bytes served from the
// wrong place of a run show.
CraftedDisk numberedMft(const MftExtentList &extents, uint64_t diskSectors)
{
    CraftedDisk disk(diskSectors);
    for (const MftExtent &extent : extents)
        for (int64_t s = 0; s < extent.sectors(); ++s)
            disk.put64(uint64_t(extent.firstSector + s) * 512 + 16, uint64_t(extent.firstSector + s) + 1);
    return disk;
}

std::vector<uint32_t> recordRange(uint32_t first, uint32_t last, uint32_t step = 1)
{
    std::vector<uint32_t> records;
    for (uint32_t r = first; r <= last; r += step)
        records.push_back(r);
    return records;
}

struct RunCase {
    const char *what;
    MftExtentList extents;
    std::vector<uint64_t> unreadable;
    std::vector<uint32_t> records;
    int mostRunReads;  // reads the read-ahead itself may make
    int mostLoneReads; // records it may leave to their lone reads
};

} // namespace

// Guards: a record served from the wrong run or offset; bytes served for a
// record whose lone read fails (an unreadable sector, the drive's end); a
// record cut by an extent's end served from the sector after its first
// half; neighbours read one by one; records far apart pulled in with all
// the records between them.
TEST(RecordReadAhead, ServesWhatALoneReadWould)
{
    const MftExtentList oneExtent = {{1000, 4000, 0}};
    const MftExtentList oddRuns = {{1000, 0, 21}, {3001, 0, 41}};
    const std::vector<RunCase> cases = {
        {"a folder's neighbours: one read per run", oneExtent, {}, recordRange(100, 199), 2, 0},
        {"the same children in index order, not record order",
         oneExtent,
         {},
         {150, 101, 102, 199, 100, 103, 104, 180, 181, 105},
         2,
         2},
        {"records far apart: left to their lone reads", oneExtent, {}, recordRange(0, 3000, 500), 0, 7},
        {"an unreadable sector costs its record and the run after it",
         oneExtent,
         {1000 + 2 * 120 + 1},
         recordRange(100, 140),
         1,
         21},
        {"a record cut by an odd run's end is read where the map puts its halves",
         oddRuns,
         {},
         recordRange(0, 30),
         2,
         1},
        {"records past the drive's end are not served", {{20000, 100, 0}}, {}, recordRange(40, 60), 1, 21},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedDisk disk = numberedMft(c.extents, 20050);
        for (uint64_t s : c.unreadable)
            disk.markUnreadable(s);
        DiskReader reader(disk.source());
        reader.sectorBytes(); // learnt once per drive, not the read-ahead's cost

        disk.resetReadCount();
        RecordReadAhead readAhead;
        readAhead.readAhead(reader, c.extents, kRecordBytes, c.records);
        EXPECT_LE(disk.readCount(), c.mostRunReads);

        int lone = 0;
        for (uint32_t record : c.records) {
            const std::optional<RecordLocation> location = locateRecord(c.extents, record);
            ASSERT_TRUE(location) << "record " << record;
            std::array<uint8_t, kRecordBytes> expected{};
            const bool readable = readRecordBytes(reader, *location, expected.data(), kRecordBytes);
            std::array<uint8_t, kRecordBytes> served{};
            if (readAhead.copy(*location, served.data())) {
                ASSERT_TRUE(readable) << "record " << record << " served though a lone read fails";
                ASSERT_EQ(std::memcmp(served.data(), expected.data(), kRecordBytes), 0) << "record " << record;
            } else {
                ++lone;
            }
        }
        EXPECT_LE(lone, c.mostLoneReads);
        readAhead.clear();
        EXPECT_TRUE(readAhead.isEmpty());
    }
}
