// Non-resident structures read through the run stream.
#include "volume/non_resident.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/boot_sector.h"
#include "ntfs/mft_record.h"
#include "volume/run_stream.h"

#include <algorithm>
#include <array>

namespace {

// A bitmap of a big volume is read in pieces of this size, so no single
// request asks the drive for hundreds of MiB.
constexpr uint64_t kBitmapReadBytes = 1024 * 1024;

// Record 6 of the MFT at mftSector, read and checked (signature, number,
// first-sector USN) and in use; none otherwise.
std::optional<MftRecord> bitmapRecord(DiskReader &reader, uint64_t mftSector, size_t recordBytes)
{
    // One extent that starts at mftSector and reaches just far enough for the bitmap's record: 6 +
    // 1 = 7 records, 0 to 6. Giving the start here lets the caller try an MFT other than the
    // volume's own.
    const MftExtentList systemRecords{{int64_t(mftSector), int64_t(kClusterBitmapRecord) + 1}};
    std::optional<MftRecord> record = readRecord(reader, systemRecords, kClusterBitmapRecord, recordBytes);
    if (!record || (record->flags() & kFlagsFile) == 0)
        return std::nullopt;
    return record;
}

} // namespace

std::optional<std::vector<uint8_t>> readRunBytes(DiskReader &reader, const std::vector<DecodedRun> &runs,
                                                 int64_t sectorsPerCluster, uint64_t size)
{
    RunStream stream(reader, runs, sectorsPerCluster);
    // The shorter length wins: a size of 5000 over runs of 4096 bytes gives 4096 bytes, so a
    // caller must go by the vector's size, not by the size it asked for.
    std::vector<uint8_t> bytes(size_t(std::min(size, stream.size())));
    RunTally tally;
    stream.read(0, bytes.data(), bytes.size(), tally);
    if (!tally.whole())
        return std::nullopt;
    return bytes;
}

std::optional<std::vector<uint8_t>> readIndexBitmap(DiskReader &reader, ByteView record, uint64_t partitionStart,
                                                    int64_t sectorsPerCluster)
{
    const std::optional<uint64_t> p = findIndexBitmap(record);
    if (!p)
        return std::nullopt;
    if (isResident(record, *p))
        return residentIndexBitmap(record, *p);
    const std::vector<DecodedRun> runs =
        decodeRunlist(record, runlistStart(record, *p), partitionStart, sectorsPerCluster);
    return readRunBytes(reader, runs, sectorsPerCluster, indexBitmapBytes(record, *p));
}

// A true result says only that the visitor did not ask to stop. Whether the walk was whole is told
// by unreadableBlocks alone, which is set afresh here, not added to.
bool walkIndexAllocation(DiskReader &reader, const std::vector<DecodedRun> &runs, int64_t sectorsPerCluster,
                         const IndexEntryVisitor &visit, const IndexBlockInUse &inUse, uint64_t *unreadableBlocks)
{
    uint64_t unreadableCount = 0;
    uint64_t &unreadable = unreadableBlocks ? *unreadableBlocks : unreadableCount;
    unreadable = 0;
    if (sectorsPerCluster <= 0)
        return true;
    // If the runs hold 6144 bytes, the tail is 2048 and another 2048 bytes are asked for, which
    // completes block 1.
    RunStream stream(reader, runs, sectorsPerCluster);
    // A last block the runs leave short is read on from where they end.
    if (const uint64_t tail = stream.size() % kBlockBytes)
        stream.readOn(kBlockBytes - tail);
    std::array<uint8_t, kBlockBytes> buffer;
    // A view of `buffer`, not a copy: it shows the latest block read, fix-up included, until the
    // next read overwrites it.
    const ByteView block(buffer.data(), buffer.size());
    uint64_t blocksTaken = 0;
    for (uint64_t at = 0; at < stream.size(); at += kBlockBytes) {
        // Whole blocks of a sparse run hold no block, but the blocks after
        // them keep their numbers.
        const RunSegment segment = stream.segmentAt(at);
        if (segment.kind == SegmentKind::Sparse && segment.bytes >= kBlockBytes) {
            // The loop's own step adds the last block. At 8192 with 14000 sparse bytes, 14000 /
            // 4096 = 3 blocks: two are added here and one by the loop, so the walk goes on at
            // 20480, block 5. A sparse piece shorter than a block is not jumped, since the rest of
            // its block may hold data.
            at += (segment.bytes / kBlockBytes - 1) * kBlockBytes;
            continue;
        }
        // Blocks past the most a walk takes are not read: counted as
        // unread, so the folder does not pass for whole.
        if (blocksTaken++ >= kMaxIndexBlocksPerWalk) {
            // Rounded up, so a part of a block counts as one: 10000 bytes left are 3 blocks.
            // Blocks that `inUse` would refuse are in this number too, as they are in blocksTaken.
            unreadable += (stream.size() - at + kBlockBytes - 1) / kBlockBytes;
            return true;
        }
        // A block the folder's index no longer uses is passed by.
        if (inUse && !inUse(at / kBlockBytes))
            continue;
        RunTally tally;
        const size_t got = stream.read(at, buffer.data(), kBlockBytes, tally);
        // A block pieced together from sparse runs alone is all zeros and holds no entries. This
        // test stands before the next one so that such a block is not counted as unreadable.
        if (tally.sparseBytes == got)
            continue;
        if (got < kBlockBytes || !tally.whole()) {
            ++unreadable;
            continue;
        }
        if (isIndexBlock(block)) {
            // NTFS keeps a check value in the last two bytes of each sector of a block. The real
            // bytes must be put back before the walk, or entries lying across a sector end would
            // be misread.
            fixUpIndexBlock(buffer.data());
            if (walkIndexBlock(block, visit) == WalkStep::Stop)
                return false;
        }
    }
    return true;
}

// Blocks that do not read are passed by without a word, so kChildNotFound does not prove that the
// name is absent.
int64_t findChildByName(Volume &volume, const QString &name, uint32_t directory)
{
    DiskReader &reader = volume.drive;
    const uint64_t partitionStart = volume.startSector;
    const int64_t sectorsPerCluster = volume.sectorsPerCluster;
    const std::optional<MftRecord> found = ::readRecord(reader, volume.mftExtents, directory, volume.recordBytes());
    if (!found)
        return kChildNotFound;
    const ByteView record = found->view();
    int64_t result = kChildNotFound;
    const auto match = [&](const IndexEntry &entry) {
        // A file with a long name can have a second entry for its 8.3 name. Only the DOS entry is
        // ignored, so the long name still matches.
        if (entry.nameSpace() == kDosNamespace || entry.name() != name)
            return WalkStep::Continue;
        result = entry.recordNumber();
        return WalkStep::Stop;
    };

    if (const std::optional<uint64_t> allocation =
            findAttribute(record, kIndexAllocationType, kIndexAllocationSearch)) {
        const std::vector<DecodedRun> runs =
            decodeRunlist(record, runlistStart(record, *allocation), partitionStart, sectorsPerCluster);
        // False means `match` stopped the walk, so `result` is set and the root need not be
        // searched. A small folder has no $INDEX_ALLOCATION and goes straight to the root.
        if (!walkIndexAllocation(reader, runs, sectorsPerCluster, match))
            return result;
    }

    const std::optional<uint64_t> root = findAttribute(record, kIndexRootType, kIndexRootSearch);
    if (!root)
        return kChildNotFound;
    walkIndexRoot(record, valueStart(record, *root), match);
    return result;
}

std::optional<std::vector<uint8_t>> readClusterBitmap(DiskReader &reader, ByteView record, uint64_t partitionStart,
                                                      int64_t sectorsPerCluster, uint64_t byteLimit)
{
    const std::optional<ClusterBitmapValue> value =
        clusterBitmapValue(record, partitionStart, sectorsPerCluster, byteLimit);
    if (!value)
        return std::nullopt;
    RunStream stream(reader, value->runs, sectorsPerCluster);
    // Checked before the buffer is made and the drive is read: runs shorter than the value can
    // never give a whole bitmap.
    if (stream.size() < value->size)
        return std::nullopt;
    std::vector<uint8_t> bitmap(size_t(value->size), 0);
    for (uint64_t offset = 0; offset < value->size; offset += kBitmapReadBytes) {
        // The last piece is only what is left: 2.5 MiB is read as 1, 1 and 0.5 MiB. Each piece has
        // its own tally, so the first one that falls short ends the read.
        const size_t piece = size_t(std::min(kBitmapReadBytes, value->size - offset));
        RunTally tally;
        stream.read(offset, bitmap.data() + offset, piece, tally);
        if (!tally.whole())
            return std::nullopt;
    }
    return bitmap;
}

std::optional<std::vector<uint8_t>> readVolumeClusterBitmap(DiskReader &reader, Sector volumeStart, Sector mftStart,
                                                            int64_t sectorsPerCluster, size_t recordBytes)
{
    const uint64_t partitionStart = volumeStart.value();
    const uint64_t mftSector = mftStart.value();
    if (sectorsPerCluster <= 0)
        return std::nullopt;
    std::array<uint8_t, kSectorBytes> sector{};
    const bool bootRead = reader.read(reader.sectorToByte(partitionStart), sector.data(), sector.size());
    const ByteView boot(sector.data(), sector.size());
    // The cluster size must agree as well, because the runs are turned into sectors with the
    // caller's value.
    const bool bootSays =
        bootRead && isNtfsBootSector(boot) && boot.u8(kSectorsPerClusterOffset) == uint64_t(sectorsPerCluster);

    const uint64_t driveSectors = reader.sectorCount();
    // The comparison keeps the unsigned subtraction from wrapping when the partition starts at or
    // past the drive's end; the size is then 0.
    const uint64_t volumeSectors =
        bootSays ? volumeSectors64(boot) : (driveSectors > partitionStart ? driveSectors - partitionStart : 0);
    // A last partial cluster counts as one: 1001 sectors at 8 per cluster are 125 and a remainder
    // of 1, so 126. Adding the remainder test after the division cannot overflow as rounding up
    // beforehand could.
    const uint64_t clusters =
        volumeSectors / uint64_t(sectorsPerCluster) + (volumeSectors % uint64_t(sectorsPerCluster) != 0);
    const uint64_t byteLimit = clusterBitmapByteLimit(clusters, sectorsPerCluster);

    std::vector<uint64_t> mftSectors;
    if (bootSays)
        mftSectors.push_back(volumeGeometry(boot, partitionStart).mftSector);
    // The order is the preference: the boot sector's MFT first, the caller's second. When both are
    // the same sector it is listed once, so a failed read is not repeated.
    if (mftSectors.empty() || mftSectors.front() != mftSector)
        mftSectors.push_back(mftSector);
    for (const uint64_t at : mftSectors) {
        const std::optional<MftRecord> record = bitmapRecord(reader, at, recordBytes);
        if (!record)
            continue;
        if (std::optional<std::vector<uint8_t>> bitmap =
                readClusterBitmap(reader, record->view(), partitionStart, sectorsPerCluster, byteLimit))
            return bitmap;
    }
    return std::nullopt;
}

std::optional<AttributeListValue> readAttributeListValue(DiskReader &reader, ByteView record, uint64_t attribute,
                                                         uint64_t partitionStart, int64_t sectorsPerCluster,
                                                         const AttributeListPolicy &policy)
{
    if (isResident(record, attribute))
        return residentListValue(record, attribute, policy);
    const std::vector<DecodedRun> runs =
        decodeRunlist(record, runlistStart(record, attribute), partitionStart, sectorsPerCluster);
    // The size comes from the record, so it is capped before memory is taken for it. A longer list
    // is cut at the cap, not refused.
    const uint64_t size = std::min<uint64_t>(dataSize48(record, attribute), kMaxAttributeListBytes);
    std::optional<std::vector<uint8_t>> bytes = readRunBytes(reader, runs, sectorsPerCluster, size);
    if (!bytes)
        return std::nullopt;
    AttributeListValue value;
    value.resident = false;
    value.bytes = std::move(*bytes);
    // Taken from the bytes that were read, which can be fewer than `size` when the runs end early,
    // so parsing stays inside the buffer.
    value.end = value.bytes.size();
    return value;
}

std::optional<AttributeList> readAttributeList(DiskReader &reader, ByteView record, uint64_t attribute,
                                               uint64_t partitionStart, int64_t sectorsPerCluster,
                                               const AttributeListPolicy &policy)
{
    const std::optional<AttributeListValue> value =
        readAttributeListValue(reader, record, attribute, partitionStart, sectorsPerCluster, policy);
    if (!value)
        return std::nullopt;
    AttributeList list;
    list.resident = value->resident;
    // Resident and non-resident values are parsed alike from here on, from offset 0 up to the
    // value's `end`; only `list.resident` still tells them apart.
    list.entries = listEntries(ByteView(value->bytes.data(), value->bytes.size()), 0, value->end, policy.entries);
    return list;
}
