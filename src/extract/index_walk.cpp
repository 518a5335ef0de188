#include "extract/index_walk.h"

#include "ntfs/file_name.h"
#include "engine/record_readers.h"

ChildVerdict isRootChild(const IndexEntry &entry, uint32_t directory)
{
    const uint32_t child = entry.recordNumber();
    if (child == 0)
        return ChildVerdict::EndOfEntries;
    if (child != kRootRecord && entry.nameSpace() != kDosNamespace && entry.parentRecordNumber() == directory)
        return ChildVerdict::Child;
    return ChildVerdict::Skip;
}

ChildVerdict isBlockChild(const IndexEntry &entry, uint32_t directory)
{
    const uint32_t child = entry.recordNumber();
    if (child == 0)
        return entry.isRootMftEntry() ? ChildVerdict::Skip : ChildVerdict::EndOfEntries;
    if (child > kLastSystemRecord && entry.parentRecordNumber() == directory && entry.nameSpace() != kDosNamespace)
        return ChildVerdict::Child;
    return ChildVerdict::Skip;
}

std::optional<MftRecord> readFixedUpRecord(EngineState &state, uint32_t recordNumber)
{
    const std::optional<MftRecord> read = readRecord(state, recordNumber);
    if (!read)
        return std::nullopt;
    return fixedUpRecord(*read);
}
