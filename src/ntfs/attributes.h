// Attribute headers inside an MFT record: type, length, resident value and
// non-resident runlist fields.
//
// The walks over the attribute chain are not shared: each reader keeps its
// own start, stop position, step width and cap (as its on-disk use needs),
// and writes them next to its own logic. They all step by these accessors.
#pragma once

#include "ntfs/bytes.h"
#include "ntfs/mft_record.h"

#include <cstdint>
#include <limits>
#include <optional>

// Attribute header fields, offsets from the attribute's start, in layout order.
constexpr uint64_t kAttributeTypeOffset = 0x00;     // 32-bit, type code
constexpr uint64_t kAttributeLengthOffset = 0x04;   // 32-bit, length of the whole attribute
constexpr uint64_t kNonResidentFlagOffset = 0x08;   // 1 byte, 0 = resident
constexpr uint64_t kValueLengthOffset = 0x10;       // resident: 32-bit value length
constexpr uint64_t kValueOffsetOffset = 0x14;       // resident: 16-bit offset of the value
constexpr uint64_t kRunlistOffsetOffset = 0x20;     // non-resident: 16-bit offset of the runlist
constexpr uint64_t kDataSizeOffset = 0x30;          // non-resident: 64-bit data size in bytes
constexpr unsigned kDataSizeReadBytes = 6;          // readers use the low 48 bits of the size

// Entry of an $ATTRIBUTE_LIST value, offsets from the entry's start.
constexpr uint64_t kListEntryTypeOffset = 0x00;       // 32-bit, attribute type
constexpr uint64_t kListEntryLengthOffset = 0x04;     // 16-bit, entry length
constexpr uint64_t kListEntryNameLengthOffset = 0x06; // 1 byte, attribute name length (0: unnamed)
constexpr uint64_t kListEntryStartVcnOffset = 0x08;   // 64-bit, first virtual cluster of the extent
constexpr uint64_t kListEntryRecordOffset = 0x10;     // 8 bytes, holding record; low 32 bits used
// NTFS keeps an attribute list below 256 KiB; a damaged size claiming more
// is cut there.
constexpr uint64_t kMaxAttributeListBytes = 256 * 1024;

// Type codes.
constexpr uint32_t kStandardInformationType = 0x10;
constexpr uint32_t kAttributeListType = 0x20;
constexpr uint32_t kFileNameType = 0x30;
constexpr uint32_t kDataType = 0x80;
constexpr uint32_t kIndexRootType = 0x90;
constexpr uint32_t kIndexAllocationType = 0xA0;
constexpr uint32_t kEndMarkerType = 0xFFFFFFFF;

// The whole 32-bit type code at attribute position p.
inline uint32_t attributeType(ByteView record, uint64_t p) { return record.u32(p + kAttributeTypeOffset); }
// Only the low 16 bits of the type (the volume probes and the extent map
// compare these).
inline uint16_t attributeTypeLow(ByteView record, uint64_t p) { return record.u16(p + kAttributeTypeOffset); }
// The low 16 bits of the length, by which most walks step.
inline uint16_t attributeLength16(ByteView record, uint64_t p) { return record.u16(p + kAttributeLengthOffset); }
// The whole 32-bit length.
inline uint32_t attributeLength32(ByteView record, uint64_t p) { return record.u32(p + kAttributeLengthOffset); }
inline bool isResident(ByteView record, uint64_t p) { return record.u8(p + kNonResidentFlagOffset) == 0; }

// Resident value: start (attribute position + the 16-bit value offset) and
// the low 16 bits of its length.
inline uint64_t valueStart(ByteView record, uint64_t p) { return p + record.u16(p + kValueOffsetOffset); }
inline uint16_t valueLength16(ByteView record, uint64_t p) { return record.u16(p + kValueLengthOffset); }

// Non-resident: where the runlist begins, and the data size (low 48 bits).
inline uint64_t runlistStart(ByteView record, uint64_t p) { return p + record.u16(p + kRunlistOffsetOffset); }
inline uint64_t dataSize48(ByteView record, uint64_t p) { return record.le(p + kDataSizeOffset, kDataSizeReadBytes); }

// The first attribute of `type`, looking at the first attribute too and
// stepping by the low 16 bits of the length while the position is at most
// `limit`, at `looks` attributes at the most; a zero length ends the
// search. (Several readers search this way, each with its own limits.)
inline std::optional<uint64_t> findAttribute(ByteView record, uint32_t type, uint64_t limit,
                                             int looks = std::numeric_limits<int>::max())
{
    uint64_t p = record.u16(kFirstAttributeOffset);
    for (int look = 0; look < looks && p <= limit; ++look) {
        if (attributeType(record, p) == type)
            return p;
        const uint16_t length = attributeLength16(record, p);
        if (length == 0)
            return std::nullopt;
        p += length;
    }
    return std::nullopt;
}

// The attribute of `type` in an extension record (one an attribute list
// names, whose first attribute may be any): the first attribute is looked
// at, then at most `following` more, stepping by the low 16 bits of the
// length. The end marker, a first attribute at or past the record's end,
// or a step past its last byte ends the search.
inline std::optional<uint64_t> findExtensionAttribute(ByteView record, uint32_t type, int following)
{
    uint64_t p = record.u16(kFirstAttributeOffset);
    uint32_t seen = attributeType(record, p);
    if (seen == type)
        return p;
    if (seen == kEndMarkerType || p >= kRecordBytes)
        return std::nullopt;
    for (int i = 0; i < following; ++i) {
        p += attributeLength16(record, p);
        if (p > kLastRecordPosition)
            return std::nullopt;
        seen = attributeType(record, p);
        if (seen == type)
            return p;
        if (seen == kEndMarkerType)
            return std::nullopt;
    }
    return std::nullopt;
}
