// The NTFS boot sector and the volume probes on MFT records 0 and 6.
#include "ntfs/boot_sector.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"

#include <array>

namespace {

// $Bitmap is MFT record 6: twelve sectors after record 0.
constexpr uint32_t kBitmapRecordNumber = 6;
// The bitmap has one bit per cluster; the probe assumes 8 sectors per
// cluster: bytes x 8 bits x 8 sectors.
constexpr uint64_t kSectorsPerBitmapByte = 64;

} // namespace

bool isNtfsBootSector(ByteView sector)
{
    return sector.matches(kBootJumpOffset, reinterpret_cast<const char *>(kBootJump), sizeof kBootJump)
        && sector.matches(kBootSignatureOffset, reinterpret_cast<const char *>(kBootSignature), sizeof kBootSignature);
}

VolumeGeometry volumeGeometry(ByteView bootSector, uint64_t partitionStart)
{
    VolumeGeometry g;
    g.sectorsPerCluster = bootSector.u8(kSectorsPerClusterOffset);
    const int32_t mftCluster = int32_t(bootSector.u32(kMftClusterOffset));
    g.mftRelativeSector = int64_t(mftCluster) * g.sectorsPerCluster;
    g.mftSector = partitionStart + uint64_t(g.mftRelativeSector);
    return g;
}

size_t bootRecordBytes(ByteView bootSector)
{
    const int8_t clustersPerRecord = int8_t(bootSector.u8(kClustersPerRecordOffset));
    uint64_t bytes = 0;
    if (clustersPerRecord < 0) {
        const int shift = -int(clustersPerRecord);
        bytes = shift < 32 ? uint64_t(1) << shift : 0;
    } else {
        bytes = uint64_t(clustersPerRecord) * bootSector.u16(kBytesPerSectorOffset)
            * bootSector.u8(kSectorsPerClusterOffset);
    }
    return bytes == kMaxRecordBytes ? kMaxRecordBytes : kRecordBytes;
}

uint64_t volumeSectors48(ByteView bootSector)
{
    return bootSector.u32(kVolumeSectorsOffset) | (uint64_t(bootSector.u16(kVolumeSectorsHighWordOffset)) << 32);
}

uint64_t volumeSectors64(ByteView bootSector)
{
    return bootSector.u64(kVolumeSectorsOffset);
}

uint64_t volumeEndByte(DiskReader &reader, uint64_t partitionStart)
{
    std::array<uint8_t, kSectorBytes> sector{};
    if (!reader.read(reader.sectorToByte(partitionStart), sector.data(), sector.size()))
        return UINT64_MAX;
    const ByteView boot(sector.data(), sector.size());
    const uint64_t total = isNtfsBootSector(boot) ? volumeSectors64(boot) : 0;
    // Sector numbers this large are past any drive: no bound from them.
    constexpr uint64_t kMaxSectors = UINT64_MAX / kSectorBytes / 2;
    if (total == 0 || total >= kMaxSectors || partitionStart >= kMaxSectors)
        return UINT64_MAX;
    return reader.sectorToByte(partitionStart + total + 1);
}

int64_t mftFirstCluster(ByteView record)
{
    if (!hasRecordSignature(record) || !firstSectorUsnMatches(record))
        return 0;
    // Only the low 16 bits of the type are compared.
    const AttributeWalkResult data = walkAttributes(
        record, kMftDataWalk, [&](uint64_t p) { return attributeTypeLow(record, p) == uint16_t(kDataType); });
    if (!data.found())
        return 0;
    // The first run's offset is relative to cluster 0: it is the cluster.
    const std::vector<DecodedRun> runs = decodeRunlist(record, runlistStart(record, data.position), 0, 1);
    return runs.empty() ? 0 : runs.front().firstCluster;
}

int64_t mftFirstCluster(DiskReader &reader, uint64_t sector)
{
    std::array<uint8_t, kRecordBytes> record{};
    if (!reader.read(reader.sectorToByte(sector), record.data(), record.size()))
        return 0;
    return mftFirstCluster(ByteView(record.data(), record.size()));
}

uint64_t volumeSectorsFromBitmap(ByteView sector)
{
    if (!hasRecordSignature(sector) || !firstSectorUsnMatches(sector)
        || sector.u32(kRecordNumberOffset) != kBitmapRecordNumber)
        return 0;
    // Only the low 16 bits of the type are compared.
    const AttributeWalkResult data = walkAttributes(
        sector, kBitmapRecordWalk, [&](uint64_t p) { return attributeTypeLow(sector, p) == uint16_t(kDataType); });
    if (!data.found())
        return 0;
    return dataSize48(sector, data.position) * kSectorsPerBitmapByte;
}

uint64_t volumeSectorsFromBitmap(DiskReader &reader, uint64_t mftSector)
{
    std::array<uint8_t, kSectorBytes> sector{};
    const uint64_t bitmapSector = mftSector
        + kBitmapRecordNumber
            * uint64_t(sectorsPerRecord(defaultRecordBytes(reader.sectorBytes()), reader.sectorBytes()));
    if (!reader.read(reader.sectorToByte(bitmapSector), sector.data(), sector.size()))
        return 0;
    // The estimate counts 512-byte sectors; the drive's may be larger.
    return volumeSectorsFromBitmap(ByteView(sector.data(), sector.size())) / (reader.sectorBytes() / kSectorBytes);
}
