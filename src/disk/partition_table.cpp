// Partition tables: master boot record (sector 0), extended boot records and
// the GUID partition entry array (sectors 2..33).
#include "disk/partition_table.h"

#include "disk/drive_letters.h"
#include "ntfs/bytes.h"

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

// GUID partition entry array: 128 entries of 128 bytes from sector 2.
constexpr uint64_t kGptEntryArraySector = 2;
constexpr uint64_t kGptEntryBytes = 128;
constexpr int kGptEntryCount = 128;
constexpr uint64_t kGptFirstLbaOffset = 32; // 64-bit, first sector
constexpr uint64_t kGptLastLbaOffset = 40;  // 64-bit, last sector (inclusive)

uint64_t entryOffset(int entry) { return kFirstEntryOffset + uint64_t(entry) * kEntryBytes; }

bool isExtendedType(uint8_t type) { return type == kTypeExtendedChs || type == kTypeExtendedLba; }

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
    partition.volumeLabel = volumeLabel(walk.reader, startSector);
    partition.driveLetter = registryDriveLetter(walk.mounts, walk.usedDriveLetters, walk.diskSignature, startSector);
    walk.partitions.push_back(partition);
}

// Extended boot records: entry 0 is a logical partition counted from the
// record's own sector; entry 1 links to the next record, counted from the
// extended partition's first sector (32-bit sum).
void walkExtendedChain(TableWalk &walk, uint32_t extendedFirstSector)
{
    const uint64_t diskSectors = walk.reader.byteSize() / kSectorBytes;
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
        walk.reader.readSector(sectorToByte(recordSector), record);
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

// Entry 0 of the array is not examined; the walk ends at the first entry
// that is empty (first sector 0) or has its last sector equal to its first.
void walkGptEntries(TableWalk &walk)
{
    uint8_t table[kTableBytes];
    std::memset(table, 0, sizeof table);
    walk.reader.readTable(sectorToByte(kGptEntryArraySector), table);
    const ByteView view(table, sizeof table);
    for (int entry = 1; entry < kGptEntryCount; ++entry) {
        const uint64_t entryBase = uint64_t(entry) * kGptEntryBytes;
        const uint64_t firstSector = view.u64(entryBase + kGptFirstLbaOffset);
        const uint64_t lastSector = view.u64(entryBase + kGptLastLbaOffset);
        if (lastSector == firstSector || firstSector == 0)
            return;
        // An entry that ends before it starts is damaged; its size would
        // wrap to an absurd count, so it is passed over.
        if (lastSector < firstSector)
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
    reader.readSector(sectorToByte(0), bootRecord);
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
