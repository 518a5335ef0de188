// MFT file records: the 1024-byte record header, its update-sequence
// fix-up, and finding record N on the drive through the MFT extent map.
#pragma once

#include "ntfs/bytes.h"
#include "ntfs/extents.h"
#include "ntfs/update_sequence.h"
#include "platform/disk_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Record header fields, in layout order. A record is 1024 bytes (two
// 512-byte strides) or, on volumes whose boot sector says so, 4096 bytes
// (eight strides); the size fields of the header are not consulted, and the
// update-sequence array is always taken at 0x30 with one entry per stride.
constexpr uint64_t kRecordSignatureOffset = 0x00;   // 4 bytes, "FILE"
constexpr uint64_t kSequenceNumberOffset = 0x10;    // 16-bit, bumped each time the record is freed
constexpr uint64_t kFirstAttributeOffset = 0x14;    // 16-bit, offset of the first attribute
constexpr uint64_t kRecordFlagsOffset = 0x16;       // 16-bit, bit 0 in use, bit 1 directory
constexpr uint64_t kBaseRecordOffset = 0x20;        // 8 bytes, base record of an extension record; 0 in a base record
constexpr uint64_t kRecordNumberOffset = 0x2C;      // 32-bit, number of this record (NTFS 3.1)
constexpr uint64_t kUpdateSequenceOffset = 0x30;    // 16-bit, update sequence number (USN)
constexpr uint64_t kFirstSectorFixupOffset = 0x32;  // 16-bit, true contents of bytes 510..511
constexpr uint64_t kSecondSectorFixupOffset = 0x34; // 16-bit, true contents of bytes 1022..1023
constexpr uint64_t kFirstSectorTailOffset = 0x1FE;  // 16-bit, end of sector 1, holds the USN
constexpr uint64_t kSecondSectorTailOffset = 0x3FE; // 16-bit, end of sector 2, holds the USN

// The record's update-sequence array: the true last words of its two
// sectors, at 0x32 and 0x34.
constexpr UpdateSequenceLayout kRecordUpdateSequence{kFirstSectorFixupOffset, kRecordBytes / kSectorBytes};
// The array of a record of `recordBytes` bytes: one entry per 512-byte
// stride, whatever the drive's sector size; never fewer than a 1024-byte
// record's two, so a shorter view (one probed sector) reads as before.
constexpr UpdateSequenceLayout recordUpdateSequence(uint64_t recordBytes)
{
    return {kFirstSectorFixupOffset, std::max<uint64_t>(kRecordBytes, recordBytes) / kSectorBytes};
}

constexpr char kRecordSignature[] = "FILE";
constexpr size_t kRecordSignatureBytes = 4;

// Record flags, as the readers test them: whole values, not bits.
constexpr uint16_t kFlagsDeletedFile = 0;
constexpr uint16_t kFlagsFile = 1;
constexpr uint16_t kFlagsDeletedDirectory = 2;
constexpr uint16_t kFlagsDirectory = 3;

// Flags 9: a file record that also carries an index (a view index such as
// $Extend's $Quota); listed and copied as a file.
constexpr uint16_t kFlagsFileWithIndex = 9;

// A file record, in use or deleted (flags 0, 1 or 9), and a directory
// record, in use or deleted (flags 2 or 3), as the listing and the copy
// tell them apart; other values are neither.
inline bool isFileFlags(uint16_t flags)
{
    return flags == kFlagsDeletedFile || flags == kFlagsFile || flags == kFlagsFileWithIndex;
}
inline bool isDirectoryFlags(uint16_t flags)
{
    return flags == kFlagsDeletedDirectory || flags == kFlagsDirectory;
}
// Bit 0 of the flags: the record is in use (not deleted).
inline bool isInUseFlags(uint16_t flags)
{
    return (flags & 1) != 0;
}

// The number of a record of a volume's MFT, as a type of its own: made
// from a number only by name (RecordNumber(n)), so that a count, a sector
// or a row's place is never taken for a record number where one is asked
// for. It reads back as the 32-bit number it is.
class RecordNumber {
public:
    constexpr explicit RecordNumber(uint32_t value = 0) : value_(value) {}
    constexpr uint32_t value() const { return value_; }
    constexpr operator uint32_t() const { return value_; }

private:
    uint32_t value_;
};

// Record 5 is the root directory of every volume.
constexpr RecordNumber kRootRecord{5};

// The last byte of a record: attribute walks stop once they pass it. The
// walk reads it as the last byte of the record it walks, which is this one
// for a 1024-byte record (or a shorter view) and 4095 for a 4096-byte one.
constexpr uint64_t kLastRecordPosition = kRecordBytes - 1;

// Sectors per 1024-byte record on 512-byte sectors: record i of an extent
// lies at firstSector + 2 i. Other geometries take sectorsPerRecord.
constexpr int64_t kSectorsPerRecord = int64_t(kRecordBytes / kSectorBytes);

// The record size of a volume whose boot sector is not known (a search
// probing a disk for MFTs): 1024 bytes, or one sector of a drive whose
// sectors are larger, as a record is never smaller than a sector.
inline size_t defaultRecordBytes(uint32_t sectorBytes)
{
    return std::max<size_t>(kRecordBytes, sectorBytes);
}
// A volume's record size from its boot sector's (1024 or 4096; anything
// else counts as 1024), never smaller than a sector of its drive.
inline size_t volumeRecordBytes(size_t bootRecordBytes, uint32_t sectorBytes)
{
    const size_t bytes = bootRecordBytes == kMaxRecordBytes ? kMaxRecordBytes : kRecordBytes;
    return std::max<size_t>(bytes, sectorBytes);
}
// Drive sectors per record: 2 for 1024-byte records on 512-byte sectors,
// 1 for 4096-byte records on 4 KiB sectors.
inline int64_t sectorsPerRecord(size_t recordBytes, uint32_t sectorBytes)
{
    return std::max<int64_t>(1, int64_t(recordBytes / std::max<uint32_t>(sectorBytes, 1)));
}

// One MFT record exactly as read: never patched. Readers that need the
// last word of a sector take it through fixedWord/fixedByte. `size` is the
// volume's record size; bytes past it are not part of the record.
struct MftRecord {
    // On the heap: folder walks hold a few records per level, and chains
    // a thousand folders deep must not run out of stack.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMaxRecordBytes);
    size_t size = kRecordBytes;

    ByteView view() const { return ByteView(bytes.data(), size); }
    uint16_t flags() const { return view().u16(kRecordFlagsOffset); }
    uint16_t sequenceNumber() const { return view().u16(kSequenceNumberOffset); }
    uint16_t firstAttribute() const { return view().u16(kFirstAttributeOffset); }
    uint32_t recordNumber() const { return view().u32(kRecordNumberOffset); }
};

// "FILE" at offset 0.
bool hasRecordSignature(ByteView record);
// The USN at 0x30 equals the word at the end of the first sector. The end
// of the second sector is never compared: a record whose second sector was
// torn is still read.
bool firstSectorUsnMatches(ByteView record);
// The check used when a record is looked up by number: signature, record
// number N at 0x2C and the first-sector USN. NotThis without the
// signature or with another record's number; Damaged when the first
// sector's USN does not match (or the bytes end before it).
StructureCheck checkRecord(ByteView record, uint32_t recordNumber);
// checkRecord says Intact.
bool isValidRecord(ByteView record, uint32_t recordNumber);

// A copy of the record with the last word of each 512-byte stride replaced
// by its update-sequence entry (0x32 for 510, 0x34 for 1022, ... 0x40 for
// 4094 in a 4096-byte record): the record as the
// volume meant it. Its first-sector USN no longer matches.
MftRecord fixedUpRecord(const MftRecord &record);

// The 16-bit value at an even record position as the fix-up makes it: at
// 510 the first update-sequence entry (0x32), at 1022 the second (0x34),
// and so on every 512 bytes of a 4096-byte record; elsewhere the stored
// bytes. The record's size is the view's.
uint16_t fixedWord(ByteView record, uint64_t position);
// The same rule byte by byte (510/511 from 0x32/0x33, 1022/1023 from
// 0x34/0x35), for fields that may start at an odd position (runlists).
uint8_t fixedByte(ByteView record, uint64_t position);

// Where the two sectors of record N lie through the extent map. The map is
// one stream of sectors in extent order: record N is sectors 2N and 2N + 1
// of it, which lie in one extent except where an extent has an odd number
// of sectors. Where every extent holds whole records this is the rule "the
// first extent whose record range holds N decides". None when the map ends
// before the record does.
// A record of other than two sectors (`sectorsPerRecord`, from the drive
// and the volume) follows the same rule with its own count; its "second
// half" is then its last sector.
struct RecordLocation {
    uint64_t firstHalf = 0;  // absolute sector of bytes 0..511
    uint64_t secondHalf = 0; // absolute sector of bytes 512..1023
    int64_t sectors = kSectorsPerRecord;
    bool contiguous() const { return secondHalf == firstHalf + uint64_t(sectors) - 1; }
};
std::optional<RecordLocation> locateRecord(const MftExtentList &extents, uint32_t recordNumber,
                                           int64_t sectorsPerRecord = kSectorsPerRecord);

// Sector of record N (its first half); see locateRecord.
std::optional<uint64_t> recordSector(const MftExtentList &extents, uint32_t recordNumber,
                                     int64_t sectorsPerRecord = kSectorsPerRecord);

// The `recordBytes` bytes of a located record, in one read where its
// sectors are adjacent, else, for a two-sector record, in two. False when
// a read fails or a record of more sectors is split.
bool readRecordBytes(DiskReader &reader, const RecordLocation &location, uint8_t *bytes, size_t recordBytes);

// Why a record looked up by number did not read: the map does not hold it
// (a number past the MFT's end, from a damaged entry), a read of its
// sectors failed, the bytes there are another record or none (NotThis:
// an index entry left behind), or they are the record, damaged (Damaged:
// its sectors were not all written together).
enum class RecordProblem {
    None,
    NotMapped,
    Unreadable,
    NotThis,
    Damaged,
};
// The problems that lose a file the volume still names: its record is
// there but cannot be read whole.
inline bool losesRecord(RecordProblem problem)
{
    return problem == RecordProblem::Unreadable || problem == RecordProblem::Damaged;
}

struct RecordRead {
    std::optional<MftRecord> record;
    RecordProblem problem = RecordProblem::None;
};

// Record N of `recordBytes` bytes read from the drive and checked with
// checkRecord; without a record, what kept it from reading.
RecordRead readRecordChecked(DiskReader &reader, const MftExtentList &extents, uint32_t recordNumber,
                             size_t recordBytes);
// The record alone; none when the map does not hold it, a read fails or
// the check fails.
std::optional<MftRecord> readRecord(DiskReader &reader, const MftExtentList &extents, uint32_t recordNumber,
                                    size_t recordBytes);
