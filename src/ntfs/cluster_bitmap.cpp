// The cluster bitmap ($Bitmap, MFT record 6) and the clusters it marks in use.
#include "ntfs/cluster_bitmap.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"

#include <algorithm>

namespace {

constexpr uint64_t kBitsPerByte = 8;

// Record 6's $DATA: whole 32-bit lengths up to the record's last byte, at
// most as many attributes as the smallest (0x18 bytes) fit in a record.
// The record holds a handful; a damaged chain ends at the end marker or
// the cap.
constexpr AttributeWalkPolicy kClusterBitmapDataWalk = AttributeWalkPolicy()
                                                           .byFullLength()
                                                           .upTo(kLastRecordPosition)
                                                           .lookingAtMost(int(kRecordBytes / 0x18))
                                                           .endingAtEndMarker();

} // namespace

bool clusterMarkedInUse(ByteView bitmap, uint64_t cluster)
{
    return (bitmap.u8(cluster / kBitsPerByte) >> (cluster % kBitsPerByte)) & 1;
}

uint64_t clustersMarkedInUse(ByteView bitmap, uint64_t firstCluster, uint64_t count)
{
    const uint64_t bits = uint64_t(bitmap.size()) * kBitsPerByte;
    if (firstCluster >= bits)
        return 0;
    const uint64_t end = firstCluster + std::min(count, bits - firstCluster);
    uint64_t used = 0;
    uint64_t cluster = firstCluster;
    // Bits up to a byte boundary, then whole bytes, then the bits left.
    for (; cluster < end && cluster % kBitsPerByte != 0; ++cluster)
        used += clusterMarkedInUse(bitmap, cluster);
    for (; end - cluster >= kBitsPerByte; cluster += kBitsPerByte)
        used += uint64_t(__builtin_popcount(bitmap.u8(cluster / kBitsPerByte)));
    for (; cluster < end; ++cluster)
        used += clusterMarkedInUse(bitmap, cluster);
    return used;
}

uint64_t runClustersMarkedInUse(ByteView bitmap, const std::vector<DataRun> &runs, uint64_t partitionStart,
                                int64_t sectorsPerCluster)
{
    if (sectorsPerCluster <= 0)
        return 0;
    uint64_t used = 0;
    for (const DataRun &run : runs) {
        const uint64_t firstSector = uint64_t(run.firstSector);
        if (run.sparse || run.clusterCount <= 0 || firstSector < partitionStart)
            continue;
        const uint64_t firstCluster = (firstSector - partitionStart) / uint64_t(sectorsPerCluster);
        used += clustersMarkedInUse(bitmap, firstCluster, uint64_t(run.clusterCount));
    }
    return used;
}

uint64_t clusterBitmapByteLimit(uint64_t clusters, int64_t sectorsPerCluster)
{
    if (sectorsPerCluster <= 0)
        return 0;
    const uint64_t bytes = clusters / kBitsPerByte + (clusters % kBitsPerByte != 0);
    // Rounded to 512-byte sectors: a bound, which larger sectors only loosen.
    const uint64_t clusterBytes = uint64_t(sectorsPerCluster) * kSectorBytes;
    if (bytes >= kMaxClusterBitmapBytes)
        return kMaxClusterBitmapBytes;
    const uint64_t allocated = (bytes + clusterBytes - 1) / clusterBytes * clusterBytes;
    return std::min(allocated, kMaxClusterBitmapBytes);
}

std::optional<ClusterBitmapValue> clusterBitmapValue(ByteView record, uint64_t partitionStart,
                                                     int64_t sectorsPerCluster, uint64_t byteLimit)
{
    if (sectorsPerCluster <= 0)
        return std::nullopt;
    const std::optional<uint64_t> data = findAttribute(record, kDataType, kClusterBitmapDataWalk);
    if (!data || isResident(record, *data) || lowestVcn(record, *data) != 0)
        return std::nullopt;
    const uint64_t size = record.u64(*data + kDataSizeOffset);
    if (size == 0 || size > byteLimit || size > kMaxClusterBitmapBytes)
        return std::nullopt;
    ClusterBitmapValue value;
    value.size = size;
    value.runs =
        decodeRunlist(record, runlistStart(record, *data), partitionStart, sectorsPerCluster, SparseRuns::EndList);
    return value;
}
