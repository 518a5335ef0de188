#include "copy/file_extents.h"

#include "engine/extent_map.h"
#include "engine/record_readers.h"
#include "ntfs/attribute_list.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/runlist.h"
#include "volume/non_resident.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

namespace {

// The entries of a base record's attribute list; none without one.
std::vector<ListEntry> attributeListEntries(Volume &volume, const MftRecord &base)
{
    const ByteView view = base.view();
    const std::optional<uint64_t> list = findAttribute(view, kAttributeListType, kDataExtentWalk);
    if (!list)
        return {};
    const std::optional<AttributeList> read =
        readAttributeList(volume.drive, view, *list, volume.startSector, volume.sectorsPerCluster, kFixedUpList);
    return read ? read->entries : std::vector<ListEntry>();
}

// The extent of the unnamed $DATA that starts at virtual cluster
// `startVcn` in record `recordNumber`, decoded; none when it is not there.
std::optional<std::vector<DataRun>> dataExtent(Volume &volume, uint32_t recordNumber, uint64_t startVcn)
{
    const std::optional<MftRecord> record = volume.readRecord(RecordNumber(recordNumber));
    if (!record)
        return std::nullopt;
    const ByteView view = record->view();
    const AttributeWalkResult extent = walkAttributes(view, kDataExtentWalk, [&](uint64_t p) {
        return attributeType(view, p) == kDataType && !isResident(view, p) && lowestVcn(view, p) == startVcn;
    });
    if (!extent.found())
        return std::nullopt;
    return toDataRuns(decodeRunlist(view, runlistStart(view, extent.position), volume.startSector,
                                    volume.sectorsPerCluster, SparseRuns::Keep));
}

} // namespace

// The file's runs. The record is taken again
// as stored: the map builder checks its first-sector update sequence
// number, which the fixed-up copy the caller holds no longer carries. A
// record the folder walk read ahead is taken from there (the bytes a lone
// read gives), so a copy of many small files reads each record once.
std::vector<DataRun> mapFileRuns(Volume &volume, int32_t recordNumber)
{
    const std::optional<RecordLocation> location =
        locateRecord(volume.mftExtents, uint32_t(recordNumber), volume.sectorsPerRecord());
    std::array<uint8_t, kMaxRecordBytes> bytes{};
    const size_t recordBytes = volume.recordBytes();
    if (location
        && (volume.readAhead.copy(*location, bytes.data())
            || readRecordBytes(volume.drive, *location, bytes.data(), recordBytes)))
        return fileExtentMap(ByteView(bytes.data(), recordBytes), volume.startSector, int(volume.sectorsPerCluster));
    return {};
}

// A file whose runlist is too long for one record keeps it in several
// extents, in records named by the base record's attribute list; the first
// extent alone would leave the rest of the file to be guessed. Appends the
// runs of the extents after the first, in order, to `runs`.
void appendFurtherExtents(Volume &volume, uint32_t baseRecord, std::vector<DataRun> &runs)
{
    const std::optional<MftRecord> base = volume.readRecord(RecordNumber(baseRecord));
    if (!base)
        return;
    uint64_t mappedClusters = 0;
    for (const DataRun &run : runs)
        mappedClusters += uint64_t(std::max<int64_t>(run.clusterCount, 0));
    std::set<uint32_t> visited;
    for (const ListEntry &entry : attributeListEntries(volume, *base)) {
        if (entry.type != kDataType || entry.nameLength != 0)
            continue;
        const uint64_t startVcn = entry.startVcn;
        // Extents come in order; one that goes back or repeats is damage.
        if (startVcn >= mappedClusters && startVcn != 0 && visited.insert(entry.recordNumber).second) {
            const std::optional<std::vector<DataRun>> extent = dataExtent(volume, entry.recordNumber, startVcn);
            if (!extent)
                break;
            if (startVcn > mappedClusters)
                runs.push_back(DataRun{0, int64_t(startVcn - mappedClusters), true});
            mappedClusters = startVcn;
            for (const DataRun &run : *extent) {
                runs.push_back(run);
                mappedClusters += uint64_t(std::max<int64_t>(run.clusterCount, 0));
            }
        }
    }
}
