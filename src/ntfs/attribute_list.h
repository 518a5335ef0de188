// $ATTRIBUTE_LIST: when a file's attributes no longer fit its base record,
// this value of the base record names, for every attribute (and every
// extent of a non-resident one), the record that holds it. The value is
// resident, or non-resident in clusters of its own.
//
// The readers of a list read it in different ways: how much of a resident
// value, whether through the fix-up, and which entries count (a
// non-resident value is read whole). Each way is an AttributeListPolicy
// below, named for how it reads, and readAttributeList applies it.
#pragma once

#include "ntfs/attributes.h"
#include "ntfs/bytes.h"
#include "platform/disk_reader.h"

#include <cstdint>
#include <optional>
#include <vector>

// Entry of an $ATTRIBUTE_LIST value, offsets from the entry's start.
constexpr uint64_t kListEntryTypeOffset = 0x00;       // 32-bit, attribute type
constexpr uint64_t kListEntryLengthOffset = 0x04;     // 16-bit, entry length
constexpr uint64_t kListEntryNameLengthOffset = 0x06; // 1 byte, attribute name length (0: unnamed)
constexpr uint64_t kListEntryStartVcnOffset = 0x08;   // 64-bit, first virtual cluster of the extent
constexpr uint64_t kListEntryRecordOffset = 0x10;     // 8 bytes, holding record; low 32 bits used
// The entry fields the readers use end here.
constexpr uint64_t kListEntryFieldsBytes = kListEntryRecordOffset + 4;

// NTFS keeps an attribute list below 256 KiB; a damaged size claiming more
// is cut there.
constexpr uint64_t kMaxAttributeListBytes = 256 * 1024;

// One entry, as read.
struct ListEntry {
    uint32_t type = 0;
    uint16_t length = 0;
    uint8_t nameLength = 0;
    uint64_t startVcn = 0;
    uint32_t recordNumber = 0; // the holding record
};

// The entry at `position` of a list value (fields outside it read 0).
ListEntry listEntryAt(ByteView list, uint64_t position);

// Which entries of a list a reader takes. Every walk ends at an entry of
// length 0 and at `end`; entries lie one after another by their lengths.
struct ListEntryPolicy {
    // An entry is read only when all its fields lie before the end (else
    // when it starts before the end, its fields read on past it).
    bool fieldsInside = false;
    // The entry of length 0 is still taken before the list ends.
    bool zeroLengthTaken = false;
    // An entry of type 0 ends the list, untaken.
    bool typeZeroEnds = false;
};

// The entries of the list bytes from `start` while before `end`.
std::vector<ListEntry> listEntries(ByteView list, uint64_t start, uint64_t end, const ListEntryPolicy &policy);

// How one reader reads a list value.
struct AttributeListPolicy {
    // Resident: the value length field taken (its low 16 bits or all 32),
    // and the record position entries must start before.
    LengthField residentLength = LengthField::Low16;
    uint64_t residentEnd = kRecordBytes;
    // Resident: the value read through the record's update-sequence fix-up
    // (else as the record given holds it).
    bool residentFixedUp = false;
    ListEntryPolicy entries;
};

// A list value as read: its bytes and where its entries end. A resident
// value is taken from its start to the end of the record, so an entry that
// runs past the value's end reads the record bytes behind it.
struct AttributeListValue {
    bool resident = true;
    std::vector<uint8_t> bytes;
    uint64_t end = 0; // entries start before this offset of `bytes`
};

struct AttributeList {
    bool resident = true;
    std::vector<ListEntry> entries;
};

// A resident list value of the attribute at `attribute`, read by the
// policy's resident rules (volume/non_resident.h reads a non-resident one,
// and the list as a whole).
AttributeListValue residentListValue(ByteView record, uint64_t attribute, const AttributeListPolicy &policy);

// ---------------------------------------------------------------------------
// The readers' lists.

// A resident entry that starts past record position 1000 has no room for
// its 24-byte fixed part; the walk still reads one that starts at 1000.
constexpr uint64_t kListEntryFitsEnd = 1001;

// The listing (a file or folder whose attributes lie in other records):
// a resident value by the low 16 bits of its length, read as given (the
// listing hands over the record fixed up), entries starting at or before
// record position 1000; a non-resident one whole. Entries of type 0 or length 0 end the list untaken.
constexpr AttributeListPolicy kLow16List{LengthField::Low16, kListEntryFitsEnd, false,
                                         ListEntryPolicy{false, false, true}};

// The copy of a file in several extents: a resident value by its whole
// 32-bit length through the fix-up, up to the record's end; a non-resident
// one whole. An entry counts when all its fields lie inside the value; the
// entry of length 0 is taken and ends the list.
constexpr AttributeListPolicy kFixedUpList{LengthField::Full32, kRecordBytes, true, ListEntryPolicy{true, true, false}};

// The pass over the whole MFT: a resident value by its whole 32-bit
// length, as stored, up to the record's end; a non-resident one whole. An
// entry of type 0 ends it.
constexpr AttributeListPolicy kStoredList{LengthField::Full32, kRecordBytes, false,
                                          ListEntryPolicy{false, false, true}};
