// LZNT1, the compression of NTFS compressed attributes, decoded one
// compression unit at a time.
//
// A unit's compressed bytes are a sequence of chunks, each standing for
// 4096 bytes of the unit. A chunk is a 16-bit little-endian header and a
// body of (header & 0x0FFF) + 1 bytes:
// - bit 15 clear: the body is the chunk's bytes as they are;
// - bit 15 set: the body is groups of a flag byte and up to eight items,
//   flag bit i (lowest first) telling item i apart: 0 a literal byte, 1 a
//   16-bit little-endian back-reference to bytes already decoded in the
//   same chunk (see lznt1BackReferenceSplit);
// - bits 12..14 hold the signature 3 as written; readers do not check it.
// A header of 0 ends the unit early: the rest of the unit is zeros, as is
// the rest of a chunk whose items end before its 4096 bytes.
#pragma once

#include "ntfs/bytes.h"

#include <cstddef>
#include <cstdint>

// Bytes of the unit one chunk stands for.
constexpr size_t kLznt1ChunkBytes = 4096;

// Chunk header fields.
constexpr uint16_t kLznt1CompressedChunk = 0x8000; // bit 15: the body is flag groups
constexpr uint16_t kLznt1SignatureMask = 0x7000;   // bits 12..14: 3 as written, not checked
constexpr uint16_t kLznt1BodySizeMask = 0x0FFF;    // bits 0..11: body bytes after the header, minus 1
constexpr size_t kLznt1HeaderBytes = 2;

// A back-reference word holds an offset (high bits, distance back minus 1)
// and a length (low bits, bytes to copy minus 3). The offset takes as many
// bits as the bytes already decoded in the chunk need, at least 4 and at
// most 12: up to 16 bytes decoded, 4 offset bits; up to 32, 5; ...; up to
// 2048, 11; beyond, 12.
constexpr unsigned kLznt1MinOffsetBits = 4;
constexpr unsigned kLznt1MaxOffsetBits = 12;
constexpr unsigned kLznt1MinMatchBytes = 3;

struct Lznt1Split {
    unsigned offsetBits = kLznt1MinOffsetBits;
    unsigned lengthBits = 16 - kLznt1MinOffsetBits;
};

// The split of a back-reference word met after `decodedInChunk` bytes of
// the chunk have been decoded.
Lznt1Split lznt1BackReferenceSplit(size_t decodedInChunk);

// What decoding one unit gave.
struct Lznt1Result {
    // Bytes from the start of the output that the chunks decoded, up to the
    // end of the last chunk decoded (the zeros that pad a short chunk
    // before another one count; the rest of the unit after the last chunk
    // does not).
    size_t producedBytes = 0;
    // False when the bytes are not a unit as NTFS writes them: a chunk or a
    // back-reference cut by the end of the input, a back-reference to
    // before the chunk's start, or a chunk that decodes to more than its
    // 4096 bytes or past the end of the output. Decoding stops there.
    bool wellFormed = true;
};

// Decodes the compressed bytes of one unit (`input`: the bytes of the
// unit's allocated clusters) into `output`, the unit's `outputBytes`
// bytes. The whole output is written: decoded bytes, zeros after them.
// Never reads outside `input` nor writes outside the output.
Lznt1Result decompressLznt1Unit(ByteView input, uint8_t *output, size_t outputBytes);
