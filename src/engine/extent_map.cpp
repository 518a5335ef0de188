#include "engine/extent_map.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"

#include <array>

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

void buildExtentMap(EngineState &state, uint64_t partitionStart, uint64_t recordSector, int sectorsPerCluster,
                    ExtentMapTarget target)
{
    state.fileExtents.clear();
    std::array<uint8_t, kMaxRecordBytes> bytes{};
    const size_t recordBytes = state.driveHandle.recordBytes();
    if (!state.driveHandle.read(state.driveHandle.sectorToByte(recordSector), bytes.data(), recordBytes))
        return;
    buildExtentMapFromRecord(state, partitionStart, ByteView(bytes.data(), recordBytes), sectorsPerCluster, target);
}

void buildExtentMapFromRecord(EngineState &state, uint64_t partitionStart, ByteView record, int sectorsPerCluster,
                              ExtentMapTarget target)
{
    state.fileExtents.clear();
    if (!hasRecordSignature(record) || !firstSectorUsnMatches(record))
        return;

    // $DATA, comparing the low 16 bits of each type.
    const AttributeWalkResult data = walkAttributes(
        record, kExtentMapDataSearch, [&](uint64_t p) { return attributeTypeLow(record, p) == uint16_t(kDataType); });
    if (!data.found())
        return;

    const bool fileMode = target == ExtentMapTarget::File;
    const std::vector<DecodedRun> runs =
        decodeRunlist(record, runlistStart(record, data.position), partitionStart, sectorsPerCluster,
                      fileMode ? SparseRuns::Keep : SparseRuns::EndList);
    if (fileMode) {
        state.fileExtents = toDataRuns(runs);
    } else {
        for (const DecodedRun &run : runs) {
            // The sector count keeps the half record an odd run ends with.
            const int64_t sectors = sectorsInRun(run.clusterCount, sectorsPerCluster);
            state.mftExtents.push_back(
                {run.firstSector, sectors / state.driveHandle.sectorsPerRecord(), sectors > 0 ? sectors : 0});
        }
    }
}
