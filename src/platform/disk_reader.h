// Positioned reads of fixed sizes from the open physical drive.
#pragma once

#include "platform/block_source.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

// The classic sector: the size of a partition table's and a boot sector's
// layout, and the stride of the NTFS update-sequence fix-up whatever the
// drive's sector size.
constexpr uint64_t kSectorBytes = 512;
// The sector size of drives built with 4 KiB logical sectors (4Kn disks,
// many USB enclosures of large disks).
constexpr uint32_t kLargeSectorBytes = 4096;
// The usual MFT record size, and the largest a volume may choose (records
// are as large as a sector at least: 4096 bytes on 4 KiB-sector drives).
constexpr size_t kRecordBytes = 1024;
constexpr size_t kMaxRecordBytes = 4096;
constexpr size_t kBlockBytes = 4096;
constexpr size_t kTableBytes = 16384;

// Byte offset of a 512-byte sector: the layouts of classic disks. Reads
// of a drive convert with DiskReader::sectorToByte, in the drive's own
// sector size.
inline uint64_t sectorToByte(uint64_t sector)
{
    return sector * kSectorBytes;
}

// The drive's logical sector size when the source does not report one
// (an image file), from the drive's own structures: a GPT header at the
// start of the second 4096-byte sector, or an NTFS boot sector at 4096 x
// the first partition's start, at byte 0 or at 1 MiB (where partitioning
// tools put the first volume; a disk whose table is gone keeps it there)
// whose bytes-per-sector field says 4096. Everything else counts as
// 512-byte sectors.
uint32_t sectorBytesOf(BlockSource &source);

// A handle on an open drive. Copies of a handle read the same drive (one
// open device or image, one record cache): every volume found on a drive
// keeps a copy, so a drive is opened once however many volumes it holds,
// and opening another drive through one handle leaves the others reading
// theirs. A read that cannot be satisfied in full (no drive, past the end,
// an I/O error) leaves the caller's buffer as it was; results are not
// reported, callers check signatures or clear their buffer first.
class DiskReader {
public:
    DiskReader() = default;
    explicit DiskReader(std::unique_ptr<BlockSource> source) { reset(std::move(source)); }

    bool isOpen() const { return drive_ != nullptr; }
    // Opens another drive through this handle (its sector size is learnt
    // at the first use); other handles keep the drive they read.
    void reset(std::unique_ptr<BlockSource> source = nullptr)
    {
        drive_ = source ? std::make_shared<Drive>(std::move(source)) : nullptr;
    }
    uint64_t byteSize() const { return drive_ ? drive_->source->byteSize() : 0; }

    // The drive's logical sector size: sector numbers (partition tables,
    // volume starts, runs) count these. Learnt at the first use, so that
    // opening a drive reads nothing.
    uint32_t sectorBytes() const
    {
        if (!drive_)
            return uint32_t(kSectorBytes);
        if (drive_->sectorBytes == 0)
            drive_->sectorBytes = sectorBytesOf(*drive_->source);
        return drive_->sectorBytes;
    }
    // Byte offset of an absolute sector of the drive (unsigned 64-bit).
    uint64_t sectorToByte(uint64_t sector) const { return sector * sectorBytes(); }
    // Whole sectors of the drive.
    uint64_t sectorCount() const { return byteSize() / sectorBytes(); }
    // Bytes in one cluster of `sectorsPerCluster` drive sectors.
    uint64_t clusterBytes(int64_t sectorsPerCluster) const { return uint64_t(sectorsPerCluster) * sectorBytes(); }

    void readSector(uint64_t byteOffset, uint8_t *buffer) { read(byteOffset, buffer, kSectorBytes); }
    void readBlock(uint64_t byteOffset, uint8_t *buffer) { read(byteOffset, buffer, kBlockBytes); }

    // Reads `size` bytes (at most kTableBytes); returns whether all arrived.
    bool read(uint64_t byteOffset, uint8_t *buffer, size_t size);
    // Reads up to `size` bytes, of any count, straight into `buffer`;
    // returns how many arrived: fewer at the drive's end or before a sector
    // that cannot be read. Bytes past that count are left unspecified.
    size_t readPrefix(uint64_t byteOffset, uint8_t *buffer, size_t size);

private:
    // The last few records read: a file's record is read by the walk that
    // finds it and again by the readers of its data and runs, one right
    // after the other. The drive is never written, so what was read stays.
    struct RecentRecord {
        uint64_t byteOffset = UINT64_MAX;
        std::array<uint8_t, kRecordBytes> bytes;
    };
    static constexpr size_t kRecentRecords = 4;

    // One open drive, shared by its handles.
    struct Drive {
        explicit Drive(std::unique_ptr<BlockSource> s) : source(std::move(s)) {}
        std::unique_ptr<BlockSource> source;
        uint32_t sectorBytes = 0; // 0: not learnt yet
        std::array<RecentRecord, kRecentRecords> recentRecords{};
        size_t nextRecent = 0;
    };

    std::shared_ptr<Drive> drive_;
};
