#include "platform/disk_reader.h"

#include <cstring>

bool DiskReader::read(uint64_t byteOffset, uint8_t *buffer, size_t size)
{
    if (!drive_ || size > kTableBytes)
        return false;
    Drive &drive = *drive_;
    if (size == kRecordBytes) {
        for (const RecentRecord &recent : drive.recentRecords) {
            if (recent.byteOffset == byteOffset) {
                std::memcpy(buffer, recent.bytes.data(), size);
                return true;
            }
        }
    }
    // Read into scratch first so a short read leaves the caller's buffer as
    // it was, as a failed device read does.
    uint8_t scratch[kTableBytes];
    if (drive.source->readAt(byteOffset, scratch, size) != size)
        return false;
    std::memcpy(buffer, scratch, size);
    if (size == kRecordBytes) {
        RecentRecord &slot = drive.recentRecords[drive.nextRecent];
        drive.nextRecent = (drive.nextRecent + 1) % kRecentRecords;
        slot.byteOffset = byteOffset;
        std::memcpy(slot.bytes.data(), scratch, size);
    }
    return true;
}

size_t DiskReader::readPrefix(uint64_t byteOffset, uint8_t *buffer, size_t size)
{
    return drive_ ? drive_->source->readAt(byteOffset, buffer, size) : 0;
}

namespace {

// GPT header signature, at the start of the drive's sector 1.
constexpr char kGptSignature[] = "EFI PART";
constexpr size_t kGptSignatureBytes = 8;
// NTFS boot sector: OEM name at 3, bytes per sector (16-bit) at 0x0B,
// signature 55 AA at 510.
constexpr char kNtfsOem[] = "NTFS    ";
constexpr size_t kNtfsOemOffset = 3;
constexpr size_t kBytesPerSectorOffset = 0x0B;
// Master boot record: entry k at 446 + 16 k, its first sector at +8.
constexpr size_t kFirstEntryOffset = 446;
constexpr size_t kEntryBytes = 16;
constexpr size_t kEntryStartOffset = 8;
constexpr int kEntries = 4;
// Where partitioning tools start the first volume.
constexpr uint64_t kFirstVolumeByte = 1 << 20;

uint16_t le16At(const uint8_t *bytes, size_t at)
{
    return uint16_t(bytes[at] | (bytes[at + 1] << 8));
}

bool readFull(BlockSource &source, uint64_t byteOffset, uint8_t *bytes, size_t size)
{
    return source.readAt(byteOffset, bytes, size) == size;
}

bool hasGptHeaderAt(BlockSource &source, uint64_t byteOffset)
{
    uint8_t bytes[kGptSignatureBytes] = {};
    return readFull(source, byteOffset, bytes, sizeof bytes)
        && std::memcmp(bytes, kGptSignature, kGptSignatureBytes) == 0;
}

// An NTFS boot sector at `byteOffset` whose bytes-per-sector field is `sectorBytes`.
bool hasNtfsBootAt(BlockSource &source, uint64_t byteOffset, uint32_t sectorBytes)
{
    uint8_t bytes[kSectorBytes] = {};
    return readFull(source, byteOffset, bytes, sizeof bytes)
        && std::memcmp(bytes + kNtfsOemOffset, kNtfsOem, sizeof kNtfsOem - 1) == 0
        && le16At(bytes, kBytesPerSectorOffset) == sectorBytes && bytes[510] == 0x55 && bytes[511] == 0xAA;
}

} // namespace

uint32_t sectorBytesOf(BlockSource &source)
{
    if (const uint32_t reported = source.sectorBytes())
        return reported;
    if (hasGptHeaderAt(source, kSectorBytes))
        return uint32_t(kSectorBytes);
    if (hasGptHeaderAt(source, kLargeSectorBytes))
        return kLargeSectorBytes;
    if (hasNtfsBootAt(source, 0, kLargeSectorBytes))
        return kLargeSectorBytes;
    uint8_t boot[kSectorBytes] = {};
    if (readFull(source, 0, boot, sizeof boot) && boot[510] == 0x55 && boot[511] == 0xAA) {
        for (int k = 0; k < kEntries; ++k) {
            const size_t entry = kFirstEntryOffset + kEntryBytes * size_t(k);
            const uint32_t start = uint32_t(le16At(boot, entry + kEntryStartOffset))
                | uint32_t(le16At(boot, entry + kEntryStartOffset + 2)) << 16;
            if (start == 0)
                continue;
            if (hasNtfsBootAt(source, uint64_t(start) * kLargeSectorBytes, kLargeSectorBytes))
                return kLargeSectorBytes;
            break;
        }
    }
    if (hasNtfsBootAt(source, kFirstVolumeByte, kLargeSectorBytes))
        return kLargeSectorBytes;
    return uint32_t(kSectorBytes);
}
