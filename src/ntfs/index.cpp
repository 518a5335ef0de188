// Directory indexes: $INDEX_ROOT, INDX blocks and their entries.
#include "ntfs/index.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"

#include <algorithm>
#include <array>

uint16_t fixedBlockWord(ByteView block, uint64_t position)
{
    return fixedUpWord(block, position, kIndexBlockUpdateSequence);
}

uint16_t IndexEntry::sequenceNumber() const
{
    constexpr uint64_t kSequenceOffset = kEntryReferenceOffset + 6;
    const uint64_t at = position + kSequenceOffset;
    return kind == NameHolder::Record ? fixedWord(holder, at) : fixedBlockWord(holder, at);
}

bool isIndexBlock(ByteView block)
{
    return block.matches(kIndexBlockSignatureOffset, kIndexBlockSignature, kIndexBlockSignatureBytes);
}

bool walkIndexRoot(ByteView record, uint64_t valueStart, const IndexEntryVisitor &visit)
{
    const uint64_t node = valueStart + kIndexRootNodeOffset;
    const uint64_t totalSize = record.u16(valueStart + kIndexRootEntriesSizeOffset);
    uint64_t sum = record.u32(valueStart + kIndexRootFirstEntryOffset);
    // Every visited entry moves the sum forward by a non-zero length and an
    // entry outside the record reads length 0, so the walk is bounded by the
    // record size.
    while (sum < totalSize) {
        const IndexEntry entry{record, node + sum, NameHolder::Record};
        const uint16_t length = entry.length();
        if (length == 0)
            break;
        const WalkStep step = visit(entry);
        if (step == WalkStep::Stop)
            return false;
        if (step == WalkStep::EndBlock || entry.reference() == 0)
            break;
        sum += length;
    }
    return true;
}

StructureCheck checkIndexBlock(ByteView stored)
{
    if (!isIndexBlock(stored))
        return StructureCheck::NotThis;
    if (stored.size() < kBlockBytes || !updateSequenceIntact(stored, kIndexBlockUsnOffset, kIndexBlockUpdateSequence))
        return StructureCheck::Damaged;
    return StructureCheck::Intact;
}

bool isIntactIndexBlock(ByteView stored)
{
    return checkIndexBlock(stored) == StructureCheck::Intact;
}

WalkStep walkIndexBlock(ByteView block, const IndexEntryVisitor &visit)
{
    const uint64_t entriesSize = block.u32(kIndexBlockEntriesSizeOffset);
    uint64_t offset = uint64_t(block.u16(kIndexBlockFirstEntryOffset)) + kIndexBlockNodeOffset;
    // Bounded like the root walk: non-zero steps, and length 0 outside the block.
    while (offset < entriesSize) {
        const IndexEntry entry{block, offset, NameHolder::IndexBlock};
        const uint16_t length = entry.length();
        if (length == 0)
            break;
        const WalkStep step = visit(entry);
        if (step != WalkStep::Continue)
            return step;
        offset += length;
    }
    return WalkStep::Continue;
}

uint64_t indexBlockCount(int64_t clusterCount, int64_t sectorsPerCluster)
{
    if (clusterCount <= 0 || sectorsPerCluster <= 0)
        return 0;
    uint64_t sectors = 0;
    if (__builtin_mul_overflow(uint64_t(clusterCount), uint64_t(sectorsPerCluster), &sectors))
        return kMaxIndexBlocksPerWalk;
    const uint64_t records = sectors / 2;
    return sectors / kIndexBlockSectors + (records % 4 != 0 ? 1 : 0);
}

void fixUpIndexBlock(uint8_t *block)
{
    applyUpdateSequence(block, kBlockBytes, kIndexBlockUpdateSequence);
}

namespace {

// Every attribute of the record looked at, up to its last byte.
constexpr AttributeWalkPolicy kIndexBitmapSearch =
    AttributeWalkPolicy().upTo(kLastRecordPosition).insideTheBytes().endingAtEndMarker();

} // namespace

bool isIndexBitmap(ByteView record, uint64_t p)
{
    constexpr size_t units = sizeof(kIndexBitmapName) / sizeof(kIndexBitmapName[0]);
    if (attributeType(record, p) != kBitmapType || record.u8(p + kAttributeNameLengthOffset) != units)
        return false;
    const uint64_t name = p + record.u16(p + kAttributeNameOffsetOffset);
    if (name + 2 * units > record.size())
        return false;
    for (size_t i = 0; i < units; ++i)
        if (record.u16(name + 2 * i) != kIndexBitmapName[i])
            return false;
    return true;
}

std::optional<uint64_t> findIndexBitmap(ByteView record)
{
    const AttributeWalkResult walk =
        walkAttributes(record, kIndexBitmapSearch, [&](uint64_t p) { return isIndexBitmap(record, p); });
    if (!walk.found())
        return std::nullopt;
    return walk.position;
}

std::optional<std::vector<uint8_t>> residentIndexBitmap(ByteView record, uint64_t p)
{
    const uint64_t value = valueStart(record, p);
    if (value >= record.size())
        return std::nullopt;
    const uint64_t length = std::min<uint64_t>(valueLength32(record, p), record.size() - value);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (uint64_t i = 0; i < length; ++i)
        bytes[size_t(i)] = record.u8(value + i);
    return bytes;
}

uint64_t indexBitmapBytes(ByteView record, uint64_t p)
{
    return std::min(dataSize48(record, p), kMaxIndexBitmapBytes);
}

bool indexBlockBitSet(const std::vector<uint8_t> &bitmap, uint64_t block)
{
    const uint64_t byte = block / 8;
    return byte < bitmap.size() && (bitmap[size_t(byte)] >> (block % 8) & 1) != 0;
}
