// The cluster bitmap ($Bitmap, MFT record 6) and the clusters it marks in use.
#include "ntfs/cluster_bitmap.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/boot_sector.h"
#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"

#include <algorithm>
#include <array>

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

// A bitmap of a big volume is read in pieces of this size, so no single
// request asks the drive for hundreds of MiB.
constexpr uint64_t kBitmapReadBytes = 1024 * 1024;

// Record 6 of the MFT at mftSector, read and checked (signature, number,
// first-sector USN) and in use; none otherwise.
std::optional<MftRecord> bitmapRecord(DiskReader &reader, uint64_t mftSector)
{
    const MftExtentList systemRecords{{int64_t(mftSector), int64_t(kClusterBitmapRecord) + 1}};
    std::optional<MftRecord> record = readRecord(reader, systemRecords, kClusterBitmapRecord);
    if (!record || (record->flags() & kFlagsFile) == 0)
        return std::nullopt;
    return record;
}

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

std::optional<std::vector<uint8_t>> readClusterBitmap(DiskReader &reader, ByteView record, uint64_t partitionStart,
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

    const std::vector<DecodedRun> runs =
        decodeRunlist(record, runlistStart(record, *data), partitionStart, sectorsPerCluster, SparseRuns::EndList);
    const uint64_t clusterBytes = reader.clusterBytes(sectorsPerCluster);
    std::vector<uint8_t> bitmap(size_t(size), 0);
    uint64_t filled = 0;
    for (const DecodedRun &run : runs) {
        if (filled == size)
            break;
        if (run.clusterCount <= 0)
            continue;
        uint64_t runBytes = 0;
        if (__builtin_mul_overflow(uint64_t(run.clusterCount), clusterBytes, &runBytes))
            runBytes = UINT64_MAX;
        const uint64_t take = std::min(runBytes, size - filled);
        const uint64_t runByte = reader.sectorToByte(uint64_t(run.firstSector));
        for (uint64_t offset = 0; offset < take; offset += kBitmapReadBytes) {
            const size_t piece = size_t(std::min(kBitmapReadBytes, take - offset));
            if (reader.readPrefix(runByte + offset, bitmap.data() + filled + offset, piece) != piece)
                return std::nullopt;
        }
        filled += take;
    }
    if (filled < size)
        return std::nullopt;
    return bitmap;
}

std::optional<std::vector<uint8_t>> readVolumeClusterBitmap(DiskReader &reader, uint64_t partitionStart,
                                                            uint64_t mftSector, int64_t sectorsPerCluster)
{
    if (sectorsPerCluster <= 0)
        return std::nullopt;
    std::array<uint8_t, kSectorBytes> sector{};
    const bool bootRead = reader.read(reader.sectorToByte(partitionStart), sector.data(), sector.size());
    const ByteView boot(sector.data(), sector.size());
    const bool bootSays = bootRead && isNtfsBootSector(boot)
                       && boot.u8(kSectorsPerClusterOffset) == uint64_t(sectorsPerCluster);

    const uint64_t driveSectors = reader.sectorCount();
    const uint64_t volumeSectors =
        bootSays ? volumeSectors64(boot) : (driveSectors > partitionStart ? driveSectors - partitionStart : 0);
    const uint64_t clusters = volumeSectors / uint64_t(sectorsPerCluster)
                            + (volumeSectors % uint64_t(sectorsPerCluster) != 0);
    const uint64_t byteLimit = clusterBitmapByteLimit(clusters, sectorsPerCluster);

    std::vector<uint64_t> mftSectors;
    if (bootSays)
        mftSectors.push_back(volumeGeometry(boot, partitionStart).mftSector);
    if (mftSectors.empty() || mftSectors.front() != mftSector)
        mftSectors.push_back(mftSector);
    for (const uint64_t at : mftSectors) {
        const std::optional<MftRecord> record = bitmapRecord(reader, at);
        if (!record)
            continue;
        if (std::optional<std::vector<uint8_t>> bitmap =
                readClusterBitmap(reader, record->view(), partitionStart, sectorsPerCluster, byteLimit))
            return bitmap;
    }
    return std::nullopt;
}
