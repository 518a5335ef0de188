// $ATTRIBUTE_LIST values and their entries.
#include "ntfs/attribute_list.h"

#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"

#include <algorithm>

namespace {

// Every entry moves the walk forward by at least one byte and no list is
// longer than kMaxAttributeListBytes, so no list holds more entries.
constexpr size_t kMaxListEntries = kMaxAttributeListBytes;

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

AttributeListValue residentListValue(ByteView record, uint64_t attribute, const AttributeListPolicy &policy)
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
