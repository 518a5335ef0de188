#include "engine/extent_map.h"

#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"

#include <array>

namespace {

// The $DATA search gives up once a step lands past 1020 (an attribute
// header must still fit in the record).
constexpr uint64_t kDataSearchLimit = 1020;

} // namespace

int64_t sectorsInRun(int64_t clusterCount, int64_t sectorsPerCluster)
{
    int64_t sectors = 0;
    if (__builtin_mul_overflow(clusterCount, sectorsPerCluster, &sectors))
        sectors = (clusterCount < 0) != (sectorsPerCluster < 0) ? INT64_MIN : INT64_MAX;
    return sectors;
}

int64_t recordsInRun(int64_t clusterCount, int64_t sectorsPerCluster)
{
    return sectorsInRun(clusterCount, sectorsPerCluster) / kSectorsPerRecord;
}

void buildExtentMap(EngineState &state, uint64_t partitionStart, uint64_t recordSector, int sectorsPerCluster)
{
    state.fileExtents.clear();
    std::array<uint8_t, kRecordBytes> bytes{};
    if (!state.driveHandle.read(sectorToByte(recordSector), bytes.data(), bytes.size()))
        return;
    buildExtentMapFromRecord(state, partitionStart, ByteView(bytes.data(), bytes.size()), sectorsPerCluster);
}

void buildExtentMapFromRecord(EngineState &state, uint64_t partitionStart, ByteView record, int sectorsPerCluster)
{
    state.fileExtents.clear();
    if (!hasRecordSignature(record) || !firstSectorUsnMatches(record))
        return;

    // $DATA: the first attribute is looked at, then steps by the low 16 bits
    // of the length, comparing the low 16 bits of each type.
    uint64_t p = record.u16(kFirstAttributeOffset);
    while (attributeTypeLow(record, p) != uint16_t(kDataType)) {
        const uint16_t length = attributeLength16(record, p);
        if (length == 0)
            return;
        p += length;
        if (p > kDataSearchLimit)
            return;
    }

    // The mode is a property of the engine at the time of the call.
    const bool fileMode = state.copyMode != 0 || state.previewMode != 0;
    const std::vector<DecodedRun> runs = decodeRunlist(record, runlistStart(record, p), partitionStart, sectorsPerCluster,
                                                fileMode ? SparseRuns::Keep : SparseRuns::EndList);
    for (const DecodedRun &run : runs) {
        if (fileMode) {
            DataRun data;
            data.firstSector = run.firstSector;
            data.clusterCount = run.clusterCount;
            data.sparse = run.sparse;
            state.fileExtents.push_back(data);
        } else {
            // The sector count keeps the half record an odd run ends with.
            const int64_t sectors = sectorsInRun(run.clusterCount, sectorsPerCluster);
            state.mftExtents.push_back({run.firstSector, sectors / kSectorsPerRecord, sectors > 0 ? sectors : 0});
        }
    }
    if (!state.mftExtents.empty()) {
        FoundPartition found;
        found.startSector = partitionStart;
        found.sectorsPerCluster = sectorsPerCluster;
        found.mftExtents = state.mftExtents;
        state.foundPartitions.push_back(found);
    }
}
