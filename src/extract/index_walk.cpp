#include "extract/index_walk.h"

#include "ntfs/file_name.h"
#include "scan/record_readers.h"

namespace {

// Records 0..20 hold the volume's system files and reserved records; an
// index block entry naming one of them is not shown.
constexpr uint32_t kLastSystemRecord = 20;

// The $MFT entry of the root directory carries the reference 0 but is not
// the closing entry: the low bytes of its first two name units are "$M".
bool isMftEntry(const IndexEntry &entry)
{
    return entry.nameByte(0) == '$' && entry.nameByte(1) == 'M';
}

} // namespace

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
        return isMftEntry(entry) ? ChildVerdict::Skip : ChildVerdict::EndOfEntries;
    if (child > kLastSystemRecord && entry.parentRecordNumber() == directory && entry.nameSpace() != kDosNamespace)
        return ChildVerdict::Child;
    return ChildVerdict::Skip;
}

MftRecord fixedUpRecord(const MftRecord &record)
{
    MftRecord fixed = record;
    const ByteView view = record.view();
    for (uint64_t tail : {kFirstSectorTailOffset, kSecondSectorTailOffset}) {
        const uint16_t word = fixedWord(view, tail);
        fixed.bytes[tail] = uint8_t(word);
        fixed.bytes[tail + 1] = uint8_t(word >> 8);
    }
    return fixed;
}

std::optional<MftRecord> readFixedUpRecord(EngineState &state, uint32_t recordNumber)
{
    const std::optional<MftRecord> read = readRecord(state, recordNumber);
    if (!read)
        return std::nullopt;
    return fixedUpRecord(*read);
}
