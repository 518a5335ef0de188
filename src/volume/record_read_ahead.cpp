// MFT records read in runs of neighbours.
#include "volume/record_read_ahead.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kSectorsPerRecordRun = uint64_t(kSectorsPerRecord);
constexpr uint64_t kMaxGapSectors = RecordReadAhead::kMaxGapRecords * kSectorsPerRecordRun;
constexpr uint64_t kMaxRunSectors = RecordReadAhead::kMaxRunRecords * kSectorsPerRecordRun;
// Records this far up the sector range (only a damaged map puts them
// there) are left to the lone read, so no run end or byte offset can wrap.
constexpr uint64_t kLastRunSector = UINT64_MAX / kSectorBytes - kMaxRunSectors;

} // namespace

void RecordReadAhead::readAhead(DiskReader &reader, const MftExtentList &extents, size_t recordBytes,
                                const std::vector<uint32_t> &records)
{
    clear();
    // Runs are cut in 1024-byte records of 512-byte sectors; a drive or
    // volume of other sizes reads each record alone.
    if (reader.sectorBytes() != kSectorBytes || recordBytes != kRecordBytes)
        return;
    std::vector<uint64_t> firstSectors;
    firstSectors.reserve(records.size());
    for (uint32_t record : records) {
        const std::optional<RecordLocation> location = locateRecord(extents, record);
        if (location && location->contiguous() && location->firstHalf <= kLastRunSector)
            firstSectors.push_back(location->firstHalf);
    }
    std::sort(firstSectors.begin(), firstSectors.end());
    firstSectors.erase(std::unique(firstSectors.begin(), firstSectors.end()), firstSectors.end());

    // The runs: neighbours within the gap, up to the longest run. A record
    // alone gains nothing from a run and is left to its lone read.
    size_t totalBytes = 0;
    for (size_t i = 0; i < firstSectors.size();) {
        const uint64_t first = firstSectors[i];
        uint64_t end = first + kSectorsPerRecordRun;
        size_t next = i + 1;
        while (next < firstSectors.size() && firstSectors[next] <= end + kMaxGapSectors
               && firstSectors[next] + kSectorsPerRecordRun - first <= kMaxRunSectors) {
            end = std::max(end, firstSectors[next] + kSectorsPerRecordRun);
            ++next;
        }
        if (next - i > 1) {
            runs_.push_back({first, end - first, totalBytes});
            totalBytes += size_t((end - first) * kSectorBytes);
        }
        i = next;
    }
    if (bytes_.size() < totalBytes)
        bytes_.resize(totalBytes);

    // What arrived of each run; a read cut short by an unreadable sector
    // keeps the records before it.
    for (Run &run : runs_) {
        const size_t arrived = reader.readPrefix(reader.sectorToByte(run.firstSector), bytes_.data() + run.byteOffset,
                                                 size_t(run.sectorCount * kSectorBytes));
        run.sectorCount = arrived / kSectorBytes;
    }
}

bool RecordReadAhead::copy(const RecordLocation &location, uint8_t *bytes) const
{
    if (!location.contiguous())
        return false;
    auto after = std::upper_bound(runs_.begin(), runs_.end(), location.firstHalf,
                                  [](uint64_t sector, const Run &run) { return sector < run.firstSector; });
    if (after == runs_.begin())
        return false;
    const Run &run = *(after - 1);
    const uint64_t offsetSectors = location.firstHalf - run.firstSector;
    if (offsetSectors + kSectorsPerRecordRun > run.sectorCount)
        return false;
    std::memcpy(bytes, bytes_.data() + run.byteOffset + offsetSectors * kSectorBytes, kRecordBytes);
    return true;
}

void RecordReadAhead::clear()
{
    runs_.clear();
}
