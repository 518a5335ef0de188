// Attribute headers inside an MFT record: type, length, resident value and
// non-resident runlist fields.
//
// The walks along the chain of attributes are in attribute_walk.h; they
// step by these accessors.
#pragma once

#include "ntfs/bytes.h"
#include "ntfs/mft_record.h"

#include <cstdint>

// Attribute header fields, offsets from the attribute's start, in layout order.
constexpr uint64_t kAttributeTypeOffset = 0x00;       // 32-bit, type code
constexpr uint64_t kAttributeLengthOffset = 0x04;     // 32-bit, length of the whole attribute
constexpr uint64_t kNonResidentFlagOffset = 0x08;     // 1 byte, 0 = resident
constexpr uint64_t kAttributeNameLengthOffset = 0x09; // 1 byte, name length in UTF-16 units (0: unnamed)
constexpr uint64_t kAttributeNameOffsetOffset = 0x0A; // 16-bit, offset of the name
constexpr uint64_t kAttributeFlagsOffset = 0x0C;      // 16-bit, kAttributeCompressed and others
constexpr uint64_t kValueLengthOffset = 0x10;         // resident: 32-bit value length
constexpr uint64_t kValueOffsetOffset = 0x14;         // resident: 16-bit offset of the value
// A non-resident attribute may be split over several records (its extents,
// named in the base record's attribute list); each extent says which
// virtual clusters of the attribute it maps.
constexpr uint64_t kLowestVcnOffset = 0x10;       // non-resident: 64-bit, first virtual cluster of this extent
constexpr uint64_t kHighestVcnOffset = 0x18;      // non-resident: 64-bit, last virtual cluster of this extent
constexpr uint64_t kRunlistOffsetOffset = 0x20;   // non-resident: 16-bit offset of the runlist
constexpr uint64_t kCompressionUnitOffset = 0x22; // non-resident: 1 byte, unit of 2^n clusters (0: none)
constexpr uint64_t kAllocatedSizeOffset = 0x28;   // non-resident: 64-bit bytes of the clusters allocated
constexpr uint64_t kDataSizeOffset = 0x30;        // non-resident: 64-bit data size in bytes
constexpr unsigned kDataSizeReadBytes = 6;        // readers use the low 48 bits of the size
// A compressed attribute's non-resident header goes on to 0x48 with one
// more field (its runlist starts after it); others end at 0x40.
constexpr uint64_t kCompressedSizeOffset = 0x40; // compressed: 64-bit bytes of the clusters not sparse

// Attribute flags (kAttributeFlagsOffset).
constexpr uint16_t kAttributeCompressed = 0x0001; // data in LZNT1 compression units (ntfs/compression_units.h)

// Type codes.
constexpr uint32_t kStandardInformationType = 0x10;
constexpr uint32_t kAttributeListType = 0x20;
constexpr uint32_t kFileNameType = 0x30;
constexpr uint32_t kDataType = 0x80;
constexpr uint32_t kIndexRootType = 0x90;
constexpr uint32_t kIndexAllocationType = 0xA0;
constexpr uint32_t kBitmapType = 0xB0;
constexpr uint32_t kEndMarkerType = 0xFFFFFFFF;

// The whole 32-bit type code at attribute position p.
inline uint32_t attributeType(ByteView record, uint64_t p)
{
    return record.u32(p + kAttributeTypeOffset);
}
// Only the low 16 bits of the type (the volume probes and the extent map
// compare these).
inline uint16_t attributeTypeLow(ByteView record, uint64_t p)
{
    return record.u16(p + kAttributeTypeOffset);
}

// How much of the 32-bit length field a reader steps by: most take its low
// 16 bits (no attribute of a 1024-byte record is longer), some the whole.
enum class LengthField { Low16, Full32 };

// The low 16 bits of the length, by which most walks step.
inline uint16_t attributeLength16(ByteView record, uint64_t p)
{
    return record.u16(p + kAttributeLengthOffset);
}
// The whole 32-bit length.
inline uint32_t attributeLength32(ByteView record, uint64_t p)
{
    return record.u32(p + kAttributeLengthOffset);
}
inline uint64_t attributeLength(ByteView record, uint64_t p, LengthField width)
{
    return width == LengthField::Low16 ? attributeLength16(record, p) : attributeLength32(record, p);
}
// Where the attribute after the one at p begins. (A DOS $FILE_NAME gives
// way to the long name in the attribute after it.)
inline uint64_t nextAttribute(ByteView record, uint64_t p, LengthField width = LengthField::Low16)
{
    return p + attributeLength(record, p, width);
}

inline bool isResident(ByteView record, uint64_t p)
{
    return record.u8(p + kNonResidentFlagOffset) == 0;
}

// Resident value: start (attribute position + the 16-bit value offset) and
// the low 16 bits of its length.
inline uint64_t valueStart(ByteView record, uint64_t p)
{
    return p + record.u16(p + kValueOffsetOffset);
}
inline uint16_t valueLength16(ByteView record, uint64_t p)
{
    return record.u16(p + kValueLengthOffset);
}
inline uint32_t valueLength32(ByteView record, uint64_t p)
{
    return record.u32(p + kValueLengthOffset);
}

// Non-resident: the virtual clusters an extent maps, where the runlist
// begins, and the data size (low 48 bits).
inline uint64_t lowestVcn(ByteView record, uint64_t p)
{
    return record.u64(p + kLowestVcnOffset);
}
inline uint64_t highestVcn(ByteView record, uint64_t p)
{
    return record.u64(p + kHighestVcnOffset);
}
inline uint64_t runlistStart(ByteView record, uint64_t p)
{
    return p + record.u16(p + kRunlistOffsetOffset);
}
inline uint64_t dataSize48(ByteView record, uint64_t p)
{
    return record.le(p + kDataSizeOffset, kDataSizeReadBytes);
}
// Bytes of the clusters the attribute's runs allocate: the most its data
// can fill, whatever its data size says.
inline uint64_t allocatedSize(ByteView record, uint64_t p)
{
    return record.u64(p + kAllocatedSizeOffset);
}

// The compressed flag; meaningful for non-resident attributes only (NTFS
// keeps resident values uncompressed whatever the flag says).
inline bool isCompressed(ByteView record, uint64_t p)
{
    return (record.u16(p + kAttributeFlagsOffset) & kAttributeCompressed) != 0;
}
// The exponent of the compression unit, 2^n clusters; taken through
// compressionUnitClusters (ntfs/compression_units.h), which bounds it.
inline unsigned compressionUnitExponent(ByteView record, uint64_t p)
{
    return record.u8(p + kCompressionUnitOffset);
}
