// The update-sequence fix-up of MFT records and index blocks.
#include "ntfs/update_sequence.h"

#include "platform/disk_reader.h"

namespace {

// The last word of every sector: bytes 510 and 511 of it.
constexpr uint64_t kSectorTailOffset = kSectorBytes - 2;

// The array entry that holds the true bytes of `position`, when position
// lies in the last word of a covered sector.
bool arrayEntryFor(uint64_t position, const UpdateSequenceLayout &layout, uint64_t &entry)
{
    const uint64_t sector = position / kSectorBytes;
    const uint64_t inSector = position % kSectorBytes;
    if (inSector < kSectorTailOffset || sector >= layout.sectors)
        return false;
    entry = layout.arrayOffset + 2 * sector + (inSector - kSectorTailOffset);
    return true;
}

} // namespace

uint16_t fixedUpWord(ByteView holder, uint64_t position, const UpdateSequenceLayout &layout)
{
    uint64_t entry = 0;
    if (position % kSectorBytes == kSectorTailOffset && arrayEntryFor(position, layout, entry))
        return holder.u16(entry);
    return holder.u16(position);
}

uint8_t fixedUpByte(ByteView holder, uint64_t position, const UpdateSequenceLayout &layout)
{
    uint64_t entry = 0;
    if (arrayEntryFor(position, layout, entry))
        return holder.u8(entry);
    return holder.u8(position);
}

void applyUpdateSequence(uint8_t *bytes, size_t size, const UpdateSequenceLayout &layout)
{
    const ByteView view(bytes, size);
    for (uint64_t sector = 0; sector < layout.sectors; ++sector) {
        const uint64_t tail = sector * kSectorBytes + kSectorTailOffset;
        if (!view.contains(tail, 2))
            break;
        // The array lies in the first sector's header, never in a tail:
        // replacing one tail leaves the entries of the others as they were.
        const uint16_t word = fixedUpWord(view, tail, layout);
        bytes[tail] = uint8_t(word);
        bytes[tail + 1] = uint8_t(word >> 8);
    }
}

bool updateSequenceIntact(ByteView stored, uint64_t usnOffset, const UpdateSequenceLayout &layout)
{
    const uint16_t usn = stored.u16(usnOffset);
    for (uint64_t sector = 0; sector < layout.sectors; ++sector) {
        const uint64_t tail = sector * kSectorBytes + kSectorTailOffset;
        if (!stored.contains(tail, 2) || stored.u16(tail) != usn)
            return false;
    }
    return true;
}
