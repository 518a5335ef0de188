// A read-only source of disk bytes: a device or image file opened by the
// platform layer, or an in-memory image for tests.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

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
