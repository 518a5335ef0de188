// Partition tables: master boot record (sector 0), extended boot records and
// the GUID partition entry array that the header at sector 1 describes.
#include "disk/partition_table.h"

#include "disk/drive_letters.h"
#include "ntfs/bytes.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// Master boot record and extended boot record: one 512-byte sector.
constexpr uint64_t kDiskSignatureOffset = 440; // 32-bit, disk signature (master boot record only)
constexpr uint64_t kFirstEntryOffset = 446;    // four 16-byte entries
constexpr uint64_t kEntryBytes = 16;
constexpr uint64_t kBootSignatureOffset = 510; // bytes 0x55 0xAA
constexpr int kPrimaryEntryCount = 4;

// One 16-byte entry.
constexpr uint64_t kEntryTypeOffset = 4;         // 8-bit, partition type
constexpr uint64_t kEntryFirstSectorOffset = 8;  // 32-bit, first sector (relative, see the walks)
constexpr uint64_t kEntrySectorCountOffset = 12; // 32-bit, sector count

constexpr uint8_t kTypeExtendedChs = 0x05;
constexpr uint8_t kTypeExtendedLba = 0x0F;
constexpr uint8_t kTypeGptProtective = 0xEE;

// GUID partition table: the header at sector 1 says where the entry array
// lies, how many entries it has and how long each is.
constexpr uint64_t kGptHeaderSector = 1;
constexpr char kGptSignature[] = "EFI PART";
constexpr uint64_t kGptEntryArrayLbaOffset = 0x48; // 64-bit, first sector of the array
constexpr uint64_t kGptEntryCountOffset = 0x50;    // 32-bit, number of entries
constexpr uint64_t kGptEntrySizeOffset = 0x54;     // 32-bit, bytes per entry
// Without a usable header: 128 entries of 128 bytes from sector 2, the
// layout every partitioning tool writes.
constexpr uint64_t kGptDefaultArraySector = 2;
constexpr uint32_t kGptDefaultEntryCount = 128;
constexpr uint32_t kGptDefaultEntryBytes = 128;
// Header values beyond these are damage, not a table: entries are 128
// bytes times a power of two, and no tool writes more than a few hundred
// of them. The array read is at most kGptMaxEntryCount x 128 bytes.
constexpr uint32_t kGptMaxEntryCount = 4096;
constexpr uint32_t kGptMaxEntryBytes = 4096;
constexpr uint64_t kGptMaxArrayBytes = uint64_t(kGptMaxEntryCount) * kGptDefaultEntryBytes;
// One entry: the type GUID first (all zero in an unused entry), then the
// partition's first and last sector.
constexpr uint64_t kGptTypeGuidBytes = 16;
constexpr uint64_t kGptFirstLbaOffset = 32; // 64-bit, first sector
constexpr uint64_t kGptLastLbaOffset = 40;  // 64-bit, last sector (inclusive)

uint64_t entryOffset(int entry)
{
    return kFirstEntryOffset + uint64_t(entry) * kEntryBytes;
}

bool isExtendedType(uint8_t type)
{
    return type == kTypeExtendedChs || type == kTypeExtendedLba;
}

// What one disk's walks share: where they read, where letters are looked
// up, and the partitions found so far.
struct TableWalk {
    DiskReader &reader;
    MountServices &mounts;
    QString &usedDriveLetters;
    int diskNumber;
    uint32_t diskSignature = 0;
    std::vector<PartitionInfo> partitions;
};

// Label and letter are looked up in this order, then the partition is kept.
void recordPartition(TableWalk &walk, uint64_t startSector, uint64_t sectorCount)
{
    PartitionInfo partition;
    partition.diskNumber = walk.diskNumber;
    partition.startSector = startSector;
    partition.sectorCount = sectorCount;
    partition.sectorBytes = walk.reader.sectorBytes();
    partition.volumeLabel = volumeLabel(walk.reader, startSector);
    partition.driveLetter = registryDriveLetter(walk.mounts, walk.usedDriveLetters, walk.diskSignature, startSector,
                                                walk.reader.sectorBytes());
    walk.partitions.push_back(partition);
}

// Extended boot records: entry 0 is a logical partition counted from the
// record's own sector; entry 1 links to the next record, counted from the
// extended partition's first sector (32-bit sum).
void walkExtendedChain(TableWalk &walk, uint32_t extendedFirstSector)
{
    const uint64_t diskSectors = walk.reader.sectorCount();
    std::unordered_set<uint64_t> visitedSectors;
    uint64_t recordSector = extendedFirstSector;
    for (int link = 0; link < kMaxExtendedLinks; ++link) {
        // A link past the end of the disk or back to a record already read
        // describes no further partition; following it would loop.
        if (recordSector >= diskSectors || !visitedSectors.insert(recordSector).second)
            return;
        // Cleared first, so a record that cannot be read gives no partition
        // rather than the previous record's entries again.
        uint8_t record[kSectorBytes];
        std::memset(record, 0, sizeof record);
        walk.reader.readSector(walk.reader.sectorToByte(recordSector), record);
        const ByteView view(record, sizeof record);

        const uint64_t logicalFirstSector = recordSector + view.u32(entryOffset(0) + kEntryFirstSectorOffset);
        const uint64_t logicalSectorCount = view.u32(entryOffset(0) + kEntrySectorCountOffset);
        if (logicalFirstSector != 0 && logicalSectorCount != 0)
            recordPartition(walk, logicalFirstSector, logicalSectorCount);

        if (!isExtendedType(view.u8(entryOffset(1) + kEntryTypeOffset)))
            return;
        recordSector = uint32_t(extendedFirstSector + view.u32(entryOffset(1) + kEntryFirstSectorOffset));
    }
}

// Where the entry array lies and how it is cut, from the header at sector
// 1; the default layout when the header is missing or out of bounds.
struct GptArray {
    uint64_t firstSector = kGptDefaultArraySector;
    uint32_t entryCount = kGptDefaultEntryCount;
    uint32_t entryBytes = kGptDefaultEntryBytes;
};

GptArray gptArray(DiskReader &reader)
{
    uint8_t header[kSectorBytes];
    std::memset(header, 0, sizeof header);
    reader.readSector(reader.sectorToByte(kGptHeaderSector), header);
    const ByteView view(header, sizeof header);
    if (!view.matches(0, kGptSignature, sizeof kGptSignature - 1))
        return {};
    const uint64_t firstSector = view.u64(kGptEntryArrayLbaOffset);
    const uint32_t entryCount = view.u32(kGptEntryCountOffset);
    const uint32_t entryBytes = view.u32(kGptEntrySizeOffset);
    const uint64_t diskSectors = reader.sectorCount();
    const bool sizeOk =
        entryBytes >= kGptDefaultEntryBytes && entryBytes <= kGptMaxEntryBytes && (entryBytes & (entryBytes - 1)) == 0;
    const bool countOk =
        entryCount >= 1 && entryCount <= kGptMaxEntryCount && uint64_t(entryCount) * entryBytes <= kGptMaxArrayBytes;
    const bool placeOk = firstSector >= kGptDefaultArraySector && (diskSectors == 0 || firstSector < diskSectors);
    if (!sizeOk || !countOk || !placeOk)
        return {};
    return {firstSector, entryCount, entryBytes};
}

// Every used entry of the array, in array order: an entry is unused when
// its type GUID is all zero or it gives no first sector; one that ends
// before it starts is damaged and passed over too (its size would wrap).
void walkGptEntries(TableWalk &walk)
{
    const GptArray array = gptArray(walk.reader);
    const uint64_t arrayBytes = uint64_t(array.entryCount) * array.entryBytes;
    // Cleared first: a part of the array that cannot be read holds no
    // entries rather than stale bytes.
    std::vector<uint8_t> table(arrayBytes, 0);
    for (uint64_t done = 0; done < arrayBytes; done += kTableBytes) {
        const size_t chunk = size_t(std::min<uint64_t>(kTableBytes, arrayBytes - done));
        walk.reader.read(walk.reader.sectorToByte(array.firstSector) + done, table.data() + done, chunk);
    }
    const ByteView view(table.data(), table.size());
    static const char kNoType[kGptTypeGuidBytes] = {};
    for (uint32_t entry = 0; entry < array.entryCount; ++entry) {
        const uint64_t entryBase = uint64_t(entry) * array.entryBytes;
        if (view.matches(entryBase, kNoType, sizeof kNoType))
            continue;
        const uint64_t firstSector = view.u64(entryBase + kGptFirstLbaOffset);
        const uint64_t lastSector = view.u64(entryBase + kGptLastLbaOffset);
        if (firstSector == 0 || lastSector < firstSector)
            continue;
        recordPartition(walk, firstSector, lastSector - firstSector + 1);
    }
}

} // namespace

std::vector<PartitionInfo> readPartitionTable(DiskReader &reader, MountServices &mounts, QString &usedDriveLetters,
                                              int diskNumber)
{
    TableWalk walk{reader, mounts, usedDriveLetters, diskNumber, 0, {}};
    uint8_t bootRecord[kSectorBytes];
    std::memset(bootRecord, 0, sizeof bootRecord);
    reader.readSector(reader.sectorToByte(0), bootRecord);
    const ByteView view(bootRecord, sizeof bootRecord);
    if (view.u8(kBootSignatureOffset) != 0x55 || view.u8(kBootSignatureOffset + 1) != 0xAA)
        return {};
    walk.diskSignature = view.u32(kDiskSignatureOffset);

    if (view.u8(entryOffset(0) + kEntryTypeOffset) == kTypeGptProtective) {
        walkGptEntries(walk);
        return std::move(walk.partitions);
    }
    for (int entry = 0; entry < kPrimaryEntryCount; ++entry) {
        const uint8_t type = view.u8(entryOffset(entry) + kEntryTypeOffset);
        const uint32_t firstSector = view.u32(entryOffset(entry) + kEntryFirstSectorOffset);
        const uint32_t sectorCount = view.u32(entryOffset(entry) + kEntrySectorCountOffset);
        if (isExtendedType(type))
            walkExtendedChain(walk, firstSector);
        else if (firstSector != 0 && sectorCount != 0)
            recordPartition(walk, firstSector, sectorCount);
    }
    return std::move(walk.partitions);
}
