// Runlists of non-resident attributes.
#include "ntfs/runlist.h"

#include "ntfs/mft_record.h"

#include <algorithm>
#include <array>

namespace {

// Header byte: low nibble = length field size, high nibble = offset field size.
constexpr uint8_t kRunlistEnd = 0x00;
constexpr unsigned kSizeNibbleMask = 0x0F;
constexpr unsigned kOffsetSizeShift = 4;
// Fields are at most 8 bytes: lengths and cluster numbers are 64-bit.
constexpr unsigned kMaxFieldBytes = 8;

// A little-endian field of `width` bytes read through the record fix-up.
uint64_t fixedField(ByteView record, uint64_t position, unsigned width)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= uint64_t(fixedByte(record, position + i)) << (8 * i);
    return value;
}

} // namespace

int64_t clusterToSector(uint64_t partitionStart, int64_t cluster, int64_t sectorsPerCluster)
{
    return int64_t(partitionStart + uint64_t(cluster) * uint64_t(sectorsPerCluster));
}

std::vector<DecodedRun> decodeRunlist(ByteView record, uint64_t startPosition, uint64_t partitionStart,
                                      int64_t sectorsPerCluster, SparseRuns sparse)
{
    std::vector<DecodedRun> runs;
    // Every run takes at least two bytes (header and length) and the walk
    // never leaves the record, so a 1024-byte record holds at most 512 runs.
    const uint64_t end = record.size();
    uint64_t position = startPosition;
    uint64_t cluster = 0; // wraps like the on-disk two's complement sums
    while (position < end) {
        const uint8_t header = fixedByte(record, position);
        if (header == kRunlistEnd)
            break;
        // Each size is its whole nibble, 1 to 8 bytes: runs of 2^24 clusters
        // and more (four-byte lengths, header 0x44 and the like) and cluster
        // numbers beyond 2^31 (five-byte offsets) are runs, not the end of
        // the list.
        const unsigned lengthBytes = header & kSizeNibbleMask;
        const unsigned offsetBytes = header >> kOffsetSizeShift;
        if (lengthBytes == 0 || lengthBytes > kMaxFieldBytes || offsetBytes > kMaxFieldBytes)
            break;
        // Header, length and offset must all lie inside the record.
        if (end - position < 1 + uint64_t(lengthBytes) + offsetBytes)
            break;
        const uint64_t length = fixedField(record, position + 1, lengthBytes);
        if (length > uint64_t(INT64_MAX))
            break;

        DecodedRun run;
        run.clusterCount = int64_t(length);
        if (offsetBytes == 0) {
            if (sparse == SparseRuns::EndList)
                break;
            // The running cluster stays: the next offset is relative to
            // the last run that has clusters.
            run.sparse = true;
        } else {
            const uint64_t offset = fixedField(record, position + 1 + lengthBytes, offsetBytes);
            cluster += uint64_t(signExtend(offset, offsetBytes));
            run.firstCluster = int64_t(cluster);
            run.firstSector = clusterToSector(partitionStart, run.firstCluster, sectorsPerCluster);
        }
        runs.push_back(run);
        position += 1 + lengthBytes + offsetBytes;
    }
    return runs;
}

std::vector<DataRun> toDataRuns(const std::vector<DecodedRun> &runs)
{
    std::vector<DataRun> dataRuns;
    dataRuns.reserve(runs.size());
    for (const DecodedRun &run : runs)
        dataRuns.push_back(DataRun{run.firstSector, run.clusterCount, run.sparse});
    return dataRuns;
}

std::optional<uint64_t> clustersToBytes(uint64_t clusters, uint64_t sectorsPerCluster, uint64_t sectorBytes)
{
    uint64_t sectors = 0;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(clusters, sectorsPerCluster, &sectors)
        || __builtin_mul_overflow(sectors, sectorBytes, &bytes))
        return std::nullopt;
    return bytes;
}

RunPlace placeRun(const DataRun &run, uint64_t sectorsPerCluster, uint64_t sectorBytes, uint64_t driveBytes)
{
    RunPlace place;
    place.sparse = run.sparse;
    if (run.clusterCount <= 0)
        return place;
    place.bytes = clustersToBytes(uint64_t(run.clusterCount), sectorsPerCluster, sectorBytes).value_or(UINT64_MAX);
    if (run.sparse || place.bytes == 0)
        return place;
    uint64_t first = 0;
    if (__builtin_mul_overflow(uint64_t(run.firstSector), sectorBytes, &first))
        return place; // beyond any drive: nothing of it is placed
    place.firstByte = first;
    if (driveBytes == 0) {
        // Nothing is known of the drive's end; reads of a closed drive fail
        // on their own. The run still may not wrap around 2^64.
        place.placedBytes = std::min(place.bytes, UINT64_MAX - first);
        return place;
    }
    place.placedBytes = first < driveBytes ? std::min(place.bytes, driveBytes - first) : 0;
    return place;
}
