// $ATTRIBUTE_LIST values and their entries.
#include "ntfs/attribute_list.h"

#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"

#include <algorithm>

namespace {

// Entries of a list read by its first block start before this offset: a
// 16-byte entry head still fits in the 4096-byte block.
constexpr uint64_t kFirstBlockEntriesEnd = kBlockBytes - 0x10;

// Every entry moves the walk forward by at least one byte and no list is
// longer than kMaxAttributeListBytes, so no list holds more entries.
constexpr size_t kMaxListEntries = kMaxAttributeListBytes;

AttributeListValue residentValue(ByteView record, uint64_t attribute, const AttributeListPolicy &policy)
{
    AttributeListValue value;
    const uint64_t start = valueStart(record, attribute);
    const uint64_t length = policy.residentLength == LengthField::Low16 ? valueLength16(record, attribute)
                                                                         : valueLength32(record, attribute);
    const uint64_t end = std::min(start + length, policy.residentEnd);
    value.end = end > start ? end - start : 0;
    for (uint64_t p = start; p < record.size(); ++p)
        value.bytes.push_back(policy.residentFixedUp ? fixedByte(record, p) : record.u8(p));
    return value;
}

// The first block of the first run that holds a whole one.
std::optional<AttributeListValue> firstBlock(DiskReader &reader, const std::vector<DecodedRun> &runs,
                                             int64_t sectorsPerCluster)
{
    if (sectorsPerCluster <= 0)
        return std::nullopt;
    for (const DecodedRun &run : runs) {
        if (run.sparse || run.clusterCount <= 0)
            continue;
        // The run's bytes in wrapping 64-bit arithmetic.
        if (uint64_t(run.clusterCount) * reader.clusterBytes(sectorsPerCluster) < kBlockBytes)
            continue;
        AttributeListValue value;
        value.resident = false;
        value.bytes = readRunBytes(reader, {run}, sectorsPerCluster, kBlockBytes);
        // The block is read in one piece: one that the drive does not hold
        // whole reads as zeros, not as the part that is there.
        const uint64_t firstByte = reader.sectorToByte(uint64_t(run.firstSector));
        const uint64_t driveBytes = reader.byteSize();
        if (firstByte > driveBytes || driveBytes - firstByte < kBlockBytes)
            std::fill(value.bytes.begin(), value.bytes.end(), 0);
        value.end = kFirstBlockEntriesEnd;
        return value;
    }
    return std::nullopt;
}

} // namespace

ListEntry listEntryAt(ByteView list, uint64_t position)
{
    ListEntry entry;
    entry.type = list.u32(position + kListEntryTypeOffset);
    entry.length = list.u16(position + kListEntryLengthOffset);
    entry.nameLength = list.u8(position + kListEntryNameLengthOffset);
    entry.startVcn = list.u64(position + kListEntryStartVcnOffset);
    entry.recordNumber = list.u32(position + kListEntryRecordOffset);
    return entry;
}

std::vector<ListEntry> listEntries(ByteView list, uint64_t start, uint64_t end, const ListEntryPolicy &policy)
{
    std::vector<ListEntry> entries;
    uint64_t p = start;
    // Bounded: each entry moves forward by a non-zero length, and end is
    // below 2^63 in every use; kMaxListEntries never binds before it.
    while (entries.size() < kMaxListEntries && p < end) {
        if (policy.fieldsInside && end - p < kListEntryFieldsBytes)
            break;
        const ListEntry entry = listEntryAt(list, p);
        if (policy.typeZeroEnds && entry.type == 0)
            break;
        if (entry.length == 0) {
            if (policy.zeroLengthTaken)
                entries.push_back(entry);
            break;
        }
        entries.push_back(entry);
        p += entry.length;
    }
    return entries;
}

std::optional<AttributeListValue> readAttributeListValue(DiskReader &reader, ByteView record, uint64_t attribute,
                                                         uint64_t partitionStart, int64_t sectorsPerCluster,
                                                         const AttributeListPolicy &policy)
{
    if (isResident(record, attribute))
        return residentValue(record, attribute, policy);
    const std::vector<DecodedRun> runs =
        decodeRunlist(record, runlistStart(record, attribute), partitionStart, sectorsPerCluster);
    if (policy.clusters == ListClusters::FirstBlock)
        return firstBlock(reader, runs, sectorsPerCluster);
    AttributeListValue value;
    value.resident = false;
    const uint64_t size = std::min<uint64_t>(dataSize48(record, attribute), kMaxAttributeListBytes);
    value.bytes = readRunBytes(reader, runs, sectorsPerCluster, size);
    value.end = value.bytes.size();
    return value;
}

std::optional<AttributeList> readAttributeList(DiskReader &reader, ByteView record, uint64_t attribute,
                                               uint64_t partitionStart, int64_t sectorsPerCluster,
                                               const AttributeListPolicy &policy)
{
    const std::optional<AttributeListValue> value =
        readAttributeListValue(reader, record, attribute, partitionStart, sectorsPerCluster, policy);
    if (!value)
        return std::nullopt;
    AttributeList list;
    list.resident = value->resident;
    list.entries = listEntries(ByteView(value->bytes.data(), value->bytes.size()), 0, value->end, policy.entries);
    return list;
}
