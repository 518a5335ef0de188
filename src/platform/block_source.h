// A read-only source of disk bytes: a device or image file opened by the
// platform layer, or an in-memory image for tests.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class BlockSource {
public:
    virtual ~BlockSource() = default;
    // Reads up to `size` bytes at `byteOffset`; returns the number read.
    virtual size_t readAt(uint64_t byteOffset, void *buffer, size_t size) = 0;
    // Size of the whole device or image in bytes.
    virtual uint64_t byteSize() const = 0;
    // The logical sector size the device reports; 0 when the source cannot
    // tell (an image file), and the reader then looks at the bytes.
    virtual uint32_t sectorBytes() const { return 0; }
};

// An image held in memory; reads past its end are short.
class MemorySource : public BlockSource {
public:
    explicit MemorySource(QByteArray image) : image_(std::move(image)) {}
    size_t readAt(uint64_t byteOffset, void *buffer, size_t size) override;
    uint64_t byteSize() const override { return uint64_t(image_.size()); }

private:
    QByteArray image_;
};

// An image held in memory with bad sectors: a read that starts inside one
// of the byte ranges [first, end) returns nothing, and one that runs into
// a range stops before it, as a drive's read does. For tests and fuzz
// targets of the readers' handling of unreadable bytes; sectorBytes is the
// sector size it reports (0: none, as an image file).
class BadSectorSource : public BlockSource {
public:
    using Range = std::pair<uint64_t, uint64_t>;
    BadSectorSource(QByteArray image, std::vector<Range> bad, uint32_t sectorBytes = 0)
        : inner_(std::move(image)), bad_(std::move(bad)), sectorBytes_(sectorBytes)
    {
    }
    size_t readAt(uint64_t byteOffset, void *buffer, size_t size) override;
    uint64_t byteSize() const override { return inner_.byteSize(); }
    uint32_t sectorBytes() const override { return sectorBytes_; }

private:
    MemorySource inner_;
    std::vector<Range> bad_;
    uint32_t sectorBytes_;
};
