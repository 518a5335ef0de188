// LZNT1 compression units.
#include "ntfs/lznt1.h"

#include <algorithm>
#include <cstring>

namespace {

// Items behind each flag byte of a compressed chunk.
constexpr unsigned kItemsPerFlagByte = 8;
constexpr size_t kBackReferenceBytes = 2;

// Decodes the body of a compressed chunk into out[0, limit), limit being
// what is left of the chunk's 4096 bytes inside the output. Returns the
// bytes decoded; clears wellFormed and stops at the first fault.
size_t decodeCompressedBody(ByteView body, uint8_t *out, size_t limit, bool &wellFormed)
{
    size_t in = 0;
    size_t decoded = 0;
    while (in < body.size()) {
        const uint8_t flags = body.u8(in++);
        for (unsigned item = 0; item < kItemsPerFlagByte && in < body.size(); ++item) {
            if ((flags >> item & 1) == 0) {
                if (decoded >= limit) {
                    wellFormed = false;
                    return decoded;
                }
                out[decoded++] = body.u8(in++);
                continue;
            }
            if (!body.contains(in, kBackReferenceBytes)) {
                wellFormed = false;
                return decoded;
            }
            const uint16_t word = body.u16(in);
            in += kBackReferenceBytes;
            const Lznt1Split split = lznt1BackReferenceSplit(decoded);
            const size_t distance = size_t(word >> split.lengthBits) + 1;
            const size_t length = size_t(word & ((1u << split.lengthBits) - 1)) + kLznt1MinMatchBytes;
            if (distance > decoded || length > limit - decoded) {
                wellFormed = false;
                return decoded;
            }
            // Byte by byte: a reference may overlap the bytes it produces
            // (a distance of 1 repeats one byte).
            for (size_t i = 0; i < length; ++i, ++decoded)
                out[decoded] = out[decoded - distance];
        }
    }
    return decoded;
}

} // namespace

Lznt1Split lznt1BackReferenceSplit(size_t decodedInChunk)
{
    unsigned offsetBits = kLznt1MinOffsetBits;
    while (offsetBits < kLznt1MaxOffsetBits && (size_t(1) << offsetBits) < decodedInChunk)
        ++offsetBits;
    return {offsetBits, 16 - offsetBits};
}

Lznt1Result decompressLznt1Unit(ByteView input, uint8_t *output, size_t outputBytes)
{
    Lznt1Result result;
    if (output == nullptr || outputBytes == 0)
        return result;
    std::memset(output, 0, outputBytes);
    size_t in = 0;
    size_t chunkStart = 0;
    while (chunkStart < outputBytes && input.contains(in, kLznt1HeaderBytes)) {
        const uint16_t header = input.u16(in);
        if (header == 0)
            break;
        in += kLznt1HeaderBytes;
        const size_t bodyBytes = size_t(header & kLznt1BodySizeMask) + 1;
        const size_t present = std::min(bodyBytes, input.size() - in);
        const ByteView body(input.data() + in, present);
        const size_t limit = std::min(kLznt1ChunkBytes, outputBytes - chunkStart);
        size_t decoded = 0;
        if (header & kLznt1CompressedChunk) {
            decoded = decodeCompressedBody(body, output + chunkStart, limit, result.wellFormed);
        } else {
            decoded = std::min(present, limit);
            std::memcpy(output + chunkStart, body.data(), decoded);
            if (present > limit)
                result.wellFormed = false;
        }
        if (present < bodyBytes)
            result.wellFormed = false;
        result.producedBytes = chunkStart + decoded;
        if (!result.wellFormed)
            break;
        in += present;
        chunkStart += limit;
    }
    return result;
}
