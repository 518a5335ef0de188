// MFT file records: header checks, the update-sequence fix-up and record lookup.
#include "ntfs/mft_record.h"

bool hasRecordSignature(ByteView record)
{
    return record.matches(kRecordSignatureOffset, kRecordSignature, kRecordSignatureBytes);
}

bool firstSectorUsnMatches(ByteView record)
{
    return record.contains(kFirstSectorTailOffset, 2)
        && record.u16(kUpdateSequenceOffset) == record.u16(kFirstSectorTailOffset);
}

StructureCheck checkRecord(ByteView record, uint32_t recordNumber)
{
    if (!hasRecordSignature(record) || record.u32(kRecordNumberOffset) != recordNumber)
        return StructureCheck::NotThis;
    return firstSectorUsnMatches(record) ? StructureCheck::Intact : StructureCheck::Damaged;
}

bool isValidRecord(ByteView record, uint32_t recordNumber)
{
    return checkRecord(record, recordNumber) == StructureCheck::Intact;
}

MftRecord fixedUpRecord(const MftRecord &record)
{
    MftRecord fixed = record;
    applyUpdateSequence(fixed.bytes.data(), fixed.size, recordUpdateSequence(fixed.size));
    return fixed;
}

uint16_t fixedWord(ByteView record, uint64_t position)
{
    return fixedUpWord(record, position, recordUpdateSequence(record.size()));
}

uint8_t fixedByte(ByteView record, uint64_t position)
{
    return fixedUpByte(record, position, recordUpdateSequence(record.size()));
}

std::optional<RecordLocation> locateRecord(const MftExtentList &extents, uint32_t recordNumber,
                                           int64_t sectorsPerRecord)
{
    // Logical sectors of the MFT stream; extent k starts where extent k - 1
    // ends. An extent without sectors (a damaged scan record file) holds
    // nothing; the running start saturates instead of overflowing.
    const int64_t firstWanted = int64_t(recordNumber) * sectorsPerRecord;
    const int64_t secondWanted = firstWanted + std::max<int64_t>(sectorsPerRecord, 1) - 1;
    RecordLocation location;
    location.sectors = std::max<int64_t>(sectorsPerRecord, 1);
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

std::optional<uint64_t> recordSector(const MftExtentList &extents, uint32_t recordNumber, int64_t sectorsPerRecord)
{
    const std::optional<RecordLocation> location = locateRecord(extents, recordNumber, sectorsPerRecord);
    if (!location)
        return std::nullopt;
    return location->firstHalf;
}

bool readRecordBytes(DiskReader &reader, const RecordLocation &location, uint8_t *bytes, size_t recordBytes)
{
    if (location.contiguous())
        return reader.read(reader.sectorToByte(location.firstHalf), bytes, recordBytes);
    if (location.sectors != kSectorsPerRecord)
        return false;
    const size_t half = recordBytes / 2;
    return reader.read(reader.sectorToByte(location.firstHalf), bytes, half)
        && reader.read(reader.sectorToByte(location.secondHalf), bytes + half, half);
}

RecordRead readRecordChecked(DiskReader &reader, const MftExtentList &extents, uint32_t recordNumber,
                             size_t recordBytes)
{
    RecordRead read;
    const std::optional<RecordLocation> location =
        locateRecord(extents, recordNumber, sectorsPerRecord(recordBytes, reader.sectorBytes()));
    if (!location) {
        read.problem = RecordProblem::NotMapped;
        return read;
    }
    // Read straight into the result: no copy of the record.
    read.record.emplace();
    read.record->size = recordBytes;
    if (!readRecordBytes(reader, *location, read.record->bytes.data(), recordBytes))
        read.problem = RecordProblem::Unreadable;
    else if (const StructureCheck check = checkRecord(read.record->view(), recordNumber);
             check != StructureCheck::Intact)
        read.problem = check == StructureCheck::Damaged ? RecordProblem::Damaged : RecordProblem::NotThis;
    if (read.problem != RecordProblem::None)
        read.record.reset();
    return read;
}

std::optional<MftRecord> readRecord(DiskReader &reader, const MftExtentList &extents, uint32_t recordNumber,
                                    size_t recordBytes)
{
    return readRecordChecked(reader, extents, recordNumber, recordBytes).record;
}
