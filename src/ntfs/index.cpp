// Directory indexes: $INDEX_ROOT, INDX blocks and their entries.
#include "ntfs/index.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"

#include <algorithm>
#include <array>

namespace {

// A damaged runlist can claim any number of clusters. A real directory of
// ten million names fills well under 1 GiB of index blocks, so no walk
// reads more blocks than that.
constexpr uint64_t kMaxIndexBlocksPerWalk = (uint64_t(1) << 30) / kBlockBytes;

} // namespace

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

bool isIntactIndexBlock(ByteView stored)
{
    return stored.size() >= kBlockBytes && isIndexBlock(stored)
        && updateSequenceIntact(stored, kIndexBlockUsnOffset, kIndexBlockUpdateSequence);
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

std::optional<std::vector<uint8_t>> readIndexBitmap(DiskReader &reader, ByteView record, uint64_t partitionStart,
                                                    int64_t sectorsPerCluster)
{
    const AttributeWalkResult walk =
        walkAttributes(record, kIndexBitmapSearch, [&](uint64_t p) { return isIndexBitmap(record, p); });
    if (!walk.found())
        return std::nullopt;
    const uint64_t p = walk.position;
    if (isResident(record, p)) {
        const uint64_t value = valueStart(record, p);
        if (value >= record.size())
            return std::nullopt;
        const uint64_t length = std::min<uint64_t>(valueLength32(record, p), record.size() - value);
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        for (uint64_t i = 0; i < length; ++i)
            bytes[size_t(i)] = record.u8(value + i);
        return bytes;
    }
    const std::vector<DecodedRun> runs = decodeRunlist(record, runlistStart(record, p), partitionStart, sectorsPerCluster);
    return readRunBytes(reader, runs, sectorsPerCluster, std::min(dataSize48(record, p), kMaxIndexBitmapBytes));
}

bool indexBlockBitSet(const std::vector<uint8_t> &bitmap, uint64_t block)
{
    const uint64_t byte = block / 8;
    return byte < bitmap.size() && (bitmap[size_t(byte)] >> (block % 8) & 1) != 0;
}

bool walkIndexAllocation(DiskReader &reader, const std::vector<DecodedRun> &runs, int64_t sectorsPerCluster,
                         const IndexEntryVisitor &visit, const IndexBlockInUse &inUse, uint64_t *unreadableBlocks)
{
    uint64_t unreadableCount = 0;
    uint64_t &unreadable = unreadableBlocks ? *unreadableBlocks : unreadableCount;
    unreadable = 0;
    if (sectorsPerCluster <= 0)
        return true;
    std::array<uint8_t, kBlockBytes> buffer;
    const ByteView block(buffer.data(), buffer.size());
    const uint64_t clusterBytes = reader.clusterBytes(sectorsPerCluster);
    uint64_t blocksRead = 0;
    uint64_t filled = 0;     // bytes of the current block gathered so far
    bool readable = true;    // every piece of the current block was read
    uint64_t streamEnd = 0;  // drive byte just after the last run read
    uint64_t streamBytes = 0; // bytes of the allocation passed so far, sparse runs included
    uint64_t blockNumber = 0; // number of the block being gathered
    bool stop = false;
    const uint64_t driveBytes = reader.byteSize();

    // A gathered block: walked when it carries "INDX", after the fix-up.
    const auto finishBlock = [&]() {
        if (blocksRead++ >= kMaxIndexBlocksPerWalk)
            stop = true;
        else if (!inUse || inUse(blockNumber)) {
            // A block the folder's index no longer uses is passed by.
            if (!readable) {
                ++unreadable;
            } else if (isIndexBlock(block)) {
                fixUpIndexBlock(buffer.data());
                if (walkIndexBlock(block, visit) == WalkStep::Stop)
                    return false;
            }
        }
        filled = 0;
        readable = true;
        return true;
    };

    for (const DecodedRun &run : runs) {
        if (run.clusterCount <= 0)
            continue;
        uint64_t runBytes = 0;
        if (__builtin_mul_overflow(uint64_t(run.clusterCount), clusterBytes, &runBytes))
            runBytes = kMaxIndexBlocksPerWalk * kBlockBytes;
        if (run.sparse) {
            // Holds no block, but the blocks after it keep their numbers.
            streamBytes += runBytes;
            continue;
        }
        const uint64_t runByte = reader.sectorToByte(uint64_t(run.firstSector));
        for (uint64_t offset = 0; offset < runBytes && !stop;) {
            // Past the end of the drive the rest of the run cannot be read.
            if (driveBytes != 0 && runByte + offset >= driveBytes) {
                // The blocks the rest of the run holds are not read.
                const uint64_t left = std::min(runBytes - offset + filled, kMaxIndexBlocksPerWalk * kBlockBytes);
                const uint64_t firstBlock = (streamBytes + offset - filled) / kBlockBytes;
                for (uint64_t b = 0; b < (left + kBlockBytes - 1) / kBlockBytes; ++b)
                    if (!inUse || inUse(firstBlock + b))
                        ++unreadable;
                filled = 0;
                readable = true;
                break;
            }
            if (filled == 0)
                blockNumber = (streamBytes + offset) / kBlockBytes;
            const uint64_t take = std::min<uint64_t>(kBlockBytes - filled, runBytes - offset);
            if (!reader.read(runByte + offset, buffer.data() + filled, size_t(take)))
                readable = false;
            filled += take;
            offset += take;
            if (filled == kBlockBytes && !finishBlock())
                return false;
        }
        if (stop)
            return true;
        streamEnd = runByte + runBytes;
        streamBytes += runBytes;
    }
    // A last block that the runs leave short is read on from where the last
    // run ends, as a run of a partial block is read whole.
    if (filled > 0) {
        if (!reader.read(streamEnd, buffer.data() + filled, size_t(kBlockBytes - filled)))
            readable = false;
        if (!finishBlock())
            return false;
    }
    return true;
}

int64_t findChildByName(DiskReader &reader, const MftExtentList &extents, const QString &name,
                        uint32_t directory, uint64_t partitionStart, int64_t sectorsPerCluster)
{
    const std::optional<MftRecord> found = readRecord(reader, extents, directory);
    if (!found)
        return kChildNotFound;
    const ByteView record = found->view();
    int64_t result = kChildNotFound;
    const auto match = [&](const IndexEntry &entry) {
        if (entry.nameSpace() == kDosNamespace || entry.name() != name)
            return WalkStep::Continue;
        result = entry.recordNumber();
        return WalkStep::Stop;
    };

    if (const std::optional<uint64_t> allocation = findAttribute(record, kIndexAllocationType, kLookupAllocationSearch)) {
        const std::vector<DecodedRun> runs =
            decodeRunlist(record, runlistStart(record, *allocation), partitionStart, sectorsPerCluster);
        if (!walkIndexAllocation(reader, runs, sectorsPerCluster, match))
            return result;
    }

    const std::optional<uint64_t> root = findAttribute(record, kIndexRootType, kLookupRootSearch);
    if (!root)
        return kChildNotFound;
    walkIndexRoot(record, valueStart(record, *root), match);
    return result;
}
