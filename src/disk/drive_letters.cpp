// Drive letters from the mounted-devices record and the logical drives, and
// volume labels from NTFS ($Volume), FAT32 and exFAT root directories.
#include "disk/drive_letters.h"

#include "ntfs/boot_sector.h"
#include "ntfs/bytes.h"
#include "ntfs/mft_record.h"
#include "ntfs/volume_label.h"

#include <QTextCodec>

#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

// ---- Mounted devices -------------------------------------------------------

// Value data of a partition on a disk with a classic partition table.
constexpr uint64_t kMountedSignatureOffset = 0; // 32-bit, disk signature (master boot record offset 440)
constexpr uint64_t kMountedStartByteOffset = 4; // 64-bit, partition's starting byte offset
constexpr uint64_t kMountedDataBytes = 12;      // values shorter than this describe no such partition
// A value name is "\DosDevices\" (12 characters) followed by "X:".
constexpr int kDosDevicesPrefixLength = 12;

// ---- Size lookup -----------------------------------------------------------

// Starting distance: larger than any distance that is accepted.
constexpr int64_t kNoDistanceYet = 10000000;
// A mounted volume is taken for the partition only when their sizes differ
// by at most this many sectors (about 49 MiB).
constexpr int64_t kMaxSizeDistanceSectors = 100000;

// ---- Boot sectors ----------------------------------------------------------

// First three bytes (jump instruction) tell the file system apart.
constexpr uint8_t kJumpFat32[3] = {0xEB, 0x58, 0x90};
constexpr uint8_t kJumpFat16[3] = {0xEB, 0x3C, 0x90};
constexpr uint8_t kJumpExfat[3] = {0xEB, 0x76, 0x90};
constexpr uint64_t kExfatNameOffset = 3; // "EXFAT" follows the jump
constexpr char kExfatName[] = "EXFAT";

// FAT boot sector, FAT32 layout (FAT12/16 boot sectors are read with it too).
constexpr uint64_t kFatSectorsPerClusterOffset = 13; // 8-bit
constexpr uint64_t kFatReservedSectorsOffset = 14;   // 16-bit
constexpr uint64_t kFatCountOffset = 16;             // 8-bit
constexpr uint64_t kFat32SectorsPerFatOffset = 36;   // 32-bit
constexpr uint64_t kFat32RootClusterOffset = 44;     // 32-bit
constexpr uint64_t kFat32EntriesPerSector = 128;     // 4-byte entries
constexpr uint32_t kFat32EndOfChain = 0x0FFFFFFF;
// FAT directory entry: 32 bytes.
constexpr uint64_t kDirEntryBytes = 32;
constexpr uint64_t kDirEntriesPerSector = kSectorBytes / kDirEntryBytes;
constexpr uint64_t kFatEntryAttributesOffset = 11; // 8-bit
constexpr uint8_t kFatDeletedMark = 0xE5;
constexpr uint8_t kFatVolumeLabelAttributes = 0x08;
constexpr int kFatNameBytes = 11;

// exFAT boot sector.
constexpr uint64_t kExfatFatOffsetOffset = 80;               // 32-bit, FAT start relative to the volume
constexpr uint64_t kExfatFatLengthOffset = 84;               // 32-bit, FAT length in sectors
constexpr uint64_t kExfatClusterHeapOffsetOffset = 88;       // 32-bit, cluster 2 relative to the volume
constexpr uint64_t kExfatRootClusterOffset = 96;             // 32-bit
constexpr uint64_t kExfatSectorsPerClusterShiftOffset = 109; // 8-bit, log2 of sectors per cluster
constexpr uint8_t kExfatLabelEntryType = 0x83;
constexpr uint64_t kExfatLabelTextOffset = 2; // UTF-16LE units
constexpr int kExfatLabelUnits = 11;
constexpr uint32_t kExfatFirstChainValue = 5;
constexpr uint32_t kExfatLastChainValue = 0xFFFFFFFE;

// Data clusters are numbered from 2.
constexpr uint64_t kFirstDataCluster = 2;

bool startsWith(const ByteView &view, const uint8_t (&bytes)[3])
{
    return view.u8(0) == bytes[0] && view.u8(1) == bytes[1] && view.u8(2) == bytes[2];
}

// Reads one sector into a cleared buffer, so a failed read gives zeros.
void readClearedSector(DiskReader &reader, uint64_t byteOffset, uint8_t *buffer)
{
    std::memset(buffer, 0, kSectorBytes);
    reader.readSector(byteOffset, buffer);
}

// Keeps a walk along a root directory's cluster chain finite: each cluster
// once, and at most the caps above.
class ChainBudget {
public:
    bool enterCluster(uint64_t cluster)
    {
        if (cluster < kFirstDataCluster || clusters_ >= kMaxLabelDirectoryClusters)
            return false;
        if (!visited_.insert(cluster).second)
            return false;
        ++clusters_;
        return true;
    }
    bool takeSector()
    {
        if (sectors_ >= kMaxLabelDirectorySectors)
            return false;
        ++sectors_;
        return true;
    }

private:
    std::unordered_set<uint64_t> visited_;
    uint64_t clusters_ = 0;
    uint64_t sectors_ = 0;
};

// Entry `cluster` of a table of 32-bit entries that starts at `tableSector`.
uint32_t chainEntry(DiskReader &reader, uint64_t tableSector, uint64_t cluster)
{
    uint8_t sector[kSectorBytes];
    readClearedSector(reader, reader.sectorToByte(tableSector + cluster / kFat32EntriesPerSector), sector);
    return ByteView(sector, sizeof sector).u32((cluster % kFat32EntriesPerSector) * 4);
}

// NTFS: MFT record 3 ($Volume) holds the label (ntfs/volume_label.h).
QString ntfsLabel(DiskReader &reader, uint64_t startSector, const ByteView &boot)
{
    const VolumeRecordPlace place = volumeRecordPlace(boot, startSector);
    uint8_t record[kSectorBytes];
    readClearedSector(reader, reader.sectorToByte(place.mftSector) + place.byteOffset, record);
    return volumeLabelOf(ByteView(record, sizeof record));
}

QString decodeGbk(const QByteArray &bytes)
{
    QTextCodec *codec = QTextCodec::codecForName("GBK");
    return codec ? codec->toUnicode(bytes) : QString::fromLatin1(bytes);
}

// The label entry of a FAT root directory: attributes exactly 0x08; its
// name up to the first space, in the GBK code page.
QString fatLabel(DiskReader &reader, uint64_t startSector, const ByteView &boot)
{
    const uint64_t sectorsPerCluster = boot.u8(kFatSectorsPerClusterOffset);
    const uint64_t fatFirstSector = startSector + boot.u16(kFatReservedSectorsOffset);
    const uint64_t sectorsPerFat = boot.u32(kFat32SectorsPerFatOffset);
    const uint64_t dataFirstSector = fatFirstSector + uint64_t(boot.u8(kFatCountOffset)) * sectorsPerFat;
    const uint64_t clusterLimit = sectorsPerFat * kFat32EntriesPerSector;

    ChainBudget budget;
    uint64_t cluster = boot.u32(kFat32RootClusterOffset);
    while (budget.enterCluster(cluster)) {
        const uint64_t clusterSector = dataFirstSector + (cluster - kFirstDataCluster) * sectorsPerCluster;
        for (uint64_t i = 0; i < sectorsPerCluster; ++i) {
            if (!budget.takeSector())
                return {};
            uint8_t sector[kSectorBytes];
            readClearedSector(reader, reader.sectorToByte(clusterSector + i), sector);
            const ByteView view(sector, sizeof sector);
            for (uint64_t e = 0; e < kDirEntriesPerSector; ++e) {
                const uint64_t entry = e * kDirEntryBytes;
                if (view.u8(entry) == kFatDeletedMark
                    || view.u8(entry + kFatEntryAttributesOffset) != kFatVolumeLabelAttributes)
                    continue;
                QByteArray name;
                for (int n = 0; n < kFatNameBytes && view.u8(entry + n) != ' '; ++n)
                    name.append(char(view.u8(entry + n)));
                return decodeGbk(name);
            }
        }
        const uint32_t next = chainEntry(reader, fatFirstSector, cluster);
        if (!(next > kFirstDataCluster && next != kFat32EndOfChain && next < clusterLimit))
            break;
        cluster = next;
    }
    return {};
}

// The volume label entries (type 0x83) of an exFAT root directory; the
// last one found wins.
QString exfatLabel(DiskReader &reader, uint64_t startSector, const ByteView &boot)
{
    const uint64_t sectorsPerCluster = uint64_t(1) << (boot.u8(kExfatSectorsPerClusterShiftOffset) % 32);
    const uint64_t fatFirstSector = startSector + boot.u32(kExfatFatOffsetOffset);
    const uint64_t clusterLimit = uint64_t(boot.u32(kExfatFatLengthOffset)) * kFat32EntriesPerSector;
    const uint64_t heapFirstSector = startSector + boot.u32(kExfatClusterHeapOffsetOffset);

    QString label;
    ChainBudget budget;
    uint64_t cluster = boot.u32(kExfatRootClusterOffset);
    while (budget.enterCluster(cluster)) {
        const uint64_t clusterSector = heapFirstSector + (cluster - kFirstDataCluster) * sectorsPerCluster;
        for (uint64_t i = 0; i < sectorsPerCluster; ++i) {
            if (!budget.takeSector())
                return label;
            uint8_t sector[kSectorBytes];
            readClearedSector(reader, reader.sectorToByte(clusterSector + i), sector);
            const ByteView view(sector, sizeof sector);
            for (uint64_t e = 0; e < kDirEntriesPerSector; ++e) {
                const uint64_t entry = e * kDirEntryBytes;
                if (view.u8(entry) == kExfatLabelEntryType)
                    label = utf16TextUpToNul(view, entry + kExfatLabelTextOffset, kExfatLabelUnits);
            }
        }
        const uint32_t next = chainEntry(reader, fatFirstSector, cluster);
        if (!(next >= kExfatFirstChainValue && next <= kExfatLastChainValue && next < clusterLimit))
            break;
        cluster = next;
    }
    return label;
}

} // namespace

QString registryDriveLetter(MountServices &mounts, QString &usedDriveLetters, uint32_t diskSignature,
                            uint64_t startSector, uint32_t sectorBytes)
{
    const int valueCount = mounts.mountedDeviceCount();
    if (valueCount <= 0)
        return {};
    const uint64_t startByte = startSector * sectorBytes;
    for (int i = 0; i < valueCount; ++i) {
        if (!mounts.openMountedDevices())
            return kRegistryUnavailable;
        const std::optional<MountedDeviceValue> value = mounts.mountedDevice(i);
        if (!value)
            continue;
        const ByteView data(value->data.constData(), size_t(value->data.size()));
        if (!value->name.contains(QLatin1String("DosDevices")) || !data.contains(0, kMountedDataBytes))
            continue;
        if (data.u32(kMountedSignatureOffset) != diskSignature || data.u64(kMountedStartByteOffset) != startByte)
            continue;
        const QString letter = QLatin1Char('(') + value->name.mid(kDosDevicesPrefixLength) + QLatin1Char(')');
        usedDriveLetters += letter;
        return letter;
    }
    return {};
}

QString sizeDriveLetter(MountServices &mounts, const QString &usedDriveLetters, uint32_t sectorCount)
{
    const std::vector<LogicalDrive> drives = mounts.logicalDrives();
    if (drives.empty())
        return kNoDriveLetter;
    int64_t bestDistance = kNoDistanceYet;
    bool ambiguous = false;
    QString result;
    for (const LogicalDrive &drive : drives) {
        if (drive.type != LogicalDrive::Type::Removable && drive.type != LogicalDrive::Type::Fixed
            && drive.type != LogicalDrive::Type::Ram)
            continue;
        const QString letter = drive.rootPath.left(2);
        if (usedDriveLetters.contains(letter))
            continue;
        // Sizes are compared as 32-bit sector counts; the difference wraps
        // in 32 bits before its magnitude is taken.
        const uint32_t volumeSectors = uint32_t(drive.totalBytes / kSectorBytes);
        const int32_t difference = int32_t(sectorCount - volumeSectors);
        const int64_t distance = std::llabs(int64_t(difference));
        if (distance == bestDistance) {
            ambiguous = true;
        } else if (distance < bestDistance) {
            result = QLatin1Char('(') + letter + QLatin1Char(')');
            bestDistance = distance;
            ambiguous = false;
        }
    }
    if (ambiguous || bestDistance > kMaxSizeDistanceSectors)
        return kNoDriveLetter;
    return result;
}

QString volumeLabel(DiskReader &reader, uint64_t startSector)
{
    uint8_t bootSector[kSectorBytes];
    readClearedSector(reader, reader.sectorToByte(startSector), bootSector);
    const ByteView boot(bootSector, sizeof bootSector);
    if (startsWith(boot, kBootJump))
        return ntfsLabel(reader, startSector, boot);
    if (startsWith(boot, kJumpFat32) || startsWith(boot, kJumpFat16))
        return fatLabel(reader, startSector, boot);
    if (startsWith(boot, kJumpExfat) && boot.matches(kExfatNameOffset, kExfatName, 5))
        return exfatLabel(reader, startSector, boot);
    return {};
}
