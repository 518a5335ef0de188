// MFT file records: header checks, the update-sequence fix-up and record lookup.
#include "ntfs/mft_record.h"


namespace {

// Bytes 510..511 and 1022..1023 are the last two bytes of the record's two
// sectors; on disk they hold the USN and the true bytes sit in the array.
constexpr uint64_t kFirstSectorTailEnd = kFirstSectorTailOffset + 2;
constexpr uint64_t kSecondSectorTailEnd = kSecondSectorTailOffset + 2;

} // namespace

bool hasRecordSignature(ByteView record)
{
    return record.matches(kRecordSignatureOffset, kRecordSignature, kRecordSignatureBytes);
}

bool firstSectorUsnMatches(ByteView record)
{
    return record.contains(kFirstSectorTailOffset, 2)
        && record.u16(kUpdateSequenceOffset) == record.u16(kFirstSectorTailOffset);
}

bool isValidRecord(ByteView record, uint32_t recordNumber)
{
    return hasRecordSignature(record) && record.u32(kRecordNumberOffset) == recordNumber
        && firstSectorUsnMatches(record);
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

uint16_t fixedWord(ByteView record, uint64_t position)
{
    if (position == kFirstSectorTailOffset)
        return record.u16(kFirstSectorFixupOffset);
    if (position == kSecondSectorTailOffset)
        return record.u16(kSecondSectorFixupOffset);
    return record.u16(position);
}

uint8_t fixedByte(ByteView record, uint64_t position)
{
    if (position >= kFirstSectorTailOffset && position < kFirstSectorTailEnd)
        return record.u8(kFirstSectorFixupOffset + (position - kFirstSectorTailOffset));
    if (position >= kSecondSectorTailOffset && position < kSecondSectorTailEnd)
        return record.u8(kSecondSectorFixupOffset + (position - kSecondSectorTailOffset));
    return record.u8(position);
}

std::optional<RecordLocation> locateRecord(const MftExtentList &extents, uint32_t recordNumber)
{
    // Logical sectors of the MFT stream; extent k starts where extent k - 1
    // ends. An extent without sectors (a damaged scan record file) holds
    // nothing; the running start saturates instead of overflowing.
    const int64_t firstWanted = int64_t(recordNumber) * kSectorsPerRecord;
    const int64_t secondWanted = firstWanted + 1;
    RecordLocation location;
    bool haveFirst = false;
    int64_t start = 0;
    for (const MftExtent &extent : extents) {
        const int64_t sectors = extent.sectors();
        if (!haveFirst && firstWanted - start < sectors) {
            location.firstHalf = uint64_t(extent.firstSector) + uint64_t(firstWanted - start);
            haveFirst = true;
        }
        if (haveFirst && secondWanted - start < sectors) {
            location.secondHalf = uint64_t(extent.firstSector) + uint64_t(secondWanted - start);
            return location;
        }
        if (__builtin_add_overflow(start, sectors, &start))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<uint64_t> recordSector(const MftExtentList &extents, uint32_t recordNumber)
{
    const std::optional<RecordLocation> location = locateRecord(extents, recordNumber);
    if (!location)
        return std::nullopt;
    return location->firstHalf;
}

bool readRecordBytes(DiskReader &reader, const RecordLocation &location, uint8_t *bytes)
{
    if (location.contiguous())
        return reader.read(sectorToByte(location.firstHalf), bytes, kRecordBytes);
    return reader.read(sectorToByte(location.firstHalf), bytes, kSectorBytes)
        && reader.read(sectorToByte(location.secondHalf), bytes + kSectorBytes, kSectorBytes);
}

std::optional<MftRecord> readRecord(DiskReader &reader, const MftExtentList &extents, uint32_t recordNumber)
{
    const std::optional<RecordLocation> location = locateRecord(extents, recordNumber);
    if (!location)
        return std::nullopt;
    // Read straight into the result: no copy of the record.
    std::optional<MftRecord> record(std::in_place);
    if (!readRecordBytes(reader, *location, record->bytes.data()) || !isValidRecord(record->view(), recordNumber))
        record.reset();
    return record;
}
