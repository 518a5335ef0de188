// The update-sequence fix-up of NTFS's multi-sector structures (MFT records
// and INDX blocks). Before writing such a structure NTFS moves the last word
// of each 512-byte sector into an array in the header and writes the update
// sequence number (USN) in its place; a sector whose last word is not the
// USN was torn. Reading the structure as meant puts the array entries back.
//
// Both structures keep the array at a fixed place in their header (the
// readers do not follow the header's own array offset): an MFT record at
// 0x32 for its two sectors, an index block at 0x2A for its eight.
#pragma once

#include "ntfs/bytes.h"

#include <cstddef>
#include <cstdint>

// Where a structure keeps its update-sequence array and how many sectors
// the array covers.
struct UpdateSequenceLayout {
    uint64_t arrayOffset = 0; // 16-bit entries; entry k is the true last word of sector k
    uint64_t sectors = 0;     // sectors covered, from the structure's first byte
};

// The 16-bit value at `position` as the fix-up makes it: at the last word
// of a covered sector (512k + 510) the array entry k, elsewhere the stored
// bytes. A position is a byte offset; only the last word itself is
// replaced, so a field that starts one byte earlier reads as stored.
uint16_t fixedUpWord(ByteView holder, uint64_t position, const UpdateSequenceLayout &layout);

// The same rule byte by byte (the two bytes of each sector's last word come
// from the two bytes of its array entry), for fields that may start at an
// odd position.
uint8_t fixedUpByte(ByteView holder, uint64_t position, const UpdateSequenceLayout &layout);

// Puts the array entries back in place over the `size` bytes at `bytes`.
// Sectors whose last word lies beyond `size` are left alone.
void applyUpdateSequence(uint8_t *bytes, size_t size, const UpdateSequenceLayout &layout);

// What bytes are to a reader that expects one structure (a record, an
// index block) there: another structure or none at all (free space, a
// file's data, another record), or the structure but damaged (its sectors
// were not all written together, or it is cut short), or the structure
// whole. A reader that takes only whole structures can still tell its
// caller which of the first two it met.
enum class StructureCheck {
    NotThis,
    Damaged,
    Intact,
};

// True when every covered sector of `stored` (the structure as read,
// before the fix-up) ends in the update sequence number at `usnOffset`: a
// structure whose sectors were not all written together fails.
bool updateSequenceIntact(ByteView stored, uint64_t usnOffset, const UpdateSequenceLayout &layout);
