// Positioned reads of fixed sizes from the open physical drive.
#pragma once

#include "platform/block_source.h"

#include <array>
#include <cstdint>
#include <memory>

constexpr uint64_t kSectorBytes = 512;
constexpr size_t kRecordBytes = 1024;
constexpr size_t kBlockBytes = 4096;
constexpr size_t kTableBytes = 16384;

// Byte offset of an absolute sector (unsigned 64-bit).
inline uint64_t sectorToByte(uint64_t sector) { return sector * kSectorBytes; }

// The one open drive. A read that cannot be satisfied in full (no drive,
// past the end, an I/O error) leaves the caller's buffer as it was; results
// are not reported, callers check signatures or clear their buffer first.
class DiskReader {
public:
    DiskReader() = default;
    explicit DiskReader(std::unique_ptr<BlockSource> source) : source_(std::move(source)) {}

    bool isOpen() const { return source_ != nullptr; }
    void reset(std::unique_ptr<BlockSource> source = nullptr)
    {
        source_ = std::move(source);
        recentRecords_ = {};
    }
    uint64_t byteSize() const { return source_ ? source_->byteSize() : 0; }

    void readSector(uint64_t byteOffset, uint8_t *buffer) { read(byteOffset, buffer, kSectorBytes); }
    void readRecord(uint64_t byteOffset, uint8_t *buffer) { read(byteOffset, buffer, kRecordBytes); }
    void readBlock(uint64_t byteOffset, uint8_t *buffer) { read(byteOffset, buffer, kBlockBytes); }
    void readTable(uint64_t byteOffset, uint8_t *buffer) { read(byteOffset, buffer, kTableBytes); }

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

    std::unique_ptr<BlockSource> source_;
    std::array<RecentRecord, kRecentRecords> recentRecords_{};
    size_t nextRecent_ = 0;
};
