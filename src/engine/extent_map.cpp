#include "engine/extent_map.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"

#include <array>
#include <optional>

int64_t sectorsInRun(int64_t clusterCount, int64_t sectorsPerCluster)
{
    int64_t sectors = 0;
    if (__builtin_mul_overflow(clusterCount, sectorsPerCluster, &sectors))
        sectors = (clusterCount < 0) != (sectorsPerCluster < 0) ? INT64_MIN : INT64_MAX;
    return sectors;
}

int64_t recordsInRun(int64_t clusterCount, int64_t sectorsPerCluster, int64_t sectorsPerRecord)
{
    return sectorsInRun(clusterCount, sectorsPerCluster) / sectorsPerRecord;
}

namespace {

// The runs of the $DATA of `record`; none under the checks above.
std::optional<std::vector<DecodedRun>> dataRuns(ByteView record, uint64_t partitionStart, int sectorsPerCluster,
                                                SparseRuns sparse)
{
    if (!hasRecordSignature(record) || !firstSectorUsnMatches(record))
        return std::nullopt;
    // $DATA, comparing the low 16 bits of each type.
    const AttributeWalkResult data = walkAttributes(
        record, kRunlistDataSearch, [&](uint64_t p) { return attributeTypeLow(record, p) == uint16_t(kDataType); });
    if (!data.found())
        return std::nullopt;
    return decodeRunlist(record, runlistStart(record, data.position), partitionStart, sectorsPerCluster, sparse);
}

} // namespace

void appendMftMap(DiskReader &reader, size_t recordBytes, Sector partitionStart, Sector recordSector,
                  int sectorsPerCluster, MftExtentList &extents)
{
    std::array<uint8_t, kMaxRecordBytes> bytes{};
    if (!reader.read(reader.sectorToByte(recordSector.value()), bytes.data(), recordBytes))
        return;
    const std::optional<std::vector<DecodedRun>> runs =
        dataRuns(ByteView(bytes.data(), recordBytes), partitionStart.value(), sectorsPerCluster, SparseRuns::EndList);
    if (!runs)
        return;
    const int64_t recordSectors = sectorsPerRecord(recordBytes, reader.sectorBytes());
    for (const DecodedRun &run : *runs) {
        // The sector count keeps the half record an odd run ends with.
        const int64_t sectors = sectorsInRun(run.clusterCount, sectorsPerCluster);
        extents.push_back({run.firstSector, sectors / recordSectors, sectors > 0 ? sectors : 0});
    }
}

std::vector<DataRun> fileExtentMap(ByteView record, uint64_t partitionStart, int sectorsPerCluster)
{
    const std::optional<std::vector<DecodedRun>> runs =
        dataRuns(record, partitionStart, sectorsPerCluster, SparseRuns::Keep);
    return runs ? toDataRuns(*runs) : std::vector<DataRun>();
}
