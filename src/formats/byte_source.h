// Bytes a format walker reads: a file that starts at offset 0 of a source
// and cannot reach past its end. The search hands the walkers a window of
// the drive; the tests and fuzz targets hand them a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes from offset 0 that may belong to the file; no walk reads past.
    virtual uint64_t size() const = 0;
    // Copies up to `n` bytes at `offset` into `out`; returns how many
    // arrived (fewer at the end or before bytes that cannot be read).
    virtual size_t read(uint64_t offset, uint8_t *out, size_t n) = 0;
};

// A source over bytes in memory (not owned).
class BufferSource : public ByteSource {
public:
    BufferSource(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    size_t read(uint64_t offset, uint8_t *out, size_t n) override;

private:
    const uint8_t *data_;
    size_t size_;
};

// Bounded reads over a source through one window of cached bytes, for
// walkers that hop from field to field or scan for a marker. Every read
// past `limit` (the smaller of the source's size and the walk's bound)
// reads as absent: a field reads 0 and has() says false.
class SourceCursor {
public:
    SourceCursor(ByteSource &source, uint64_t limit);

    uint64_t limit() const { return limit_; }
    // True when the `width` bytes at `offset` lie inside the limit and
    // could be read.
    bool has(uint64_t offset, uint64_t width = 1);

    uint8_t u8(uint64_t offset);
    uint16_t le16(uint64_t offset);
    uint32_t le32(uint64_t offset);
    uint64_t le64(uint64_t offset);
    uint16_t be16(uint64_t offset);
    uint32_t be32(uint64_t offset);
    uint64_t be64(uint64_t offset);
    bool matches(uint64_t offset, const char *text, size_t n);

    // The readable bytes from `offset` on, as far as the window reaches
    // (at least one when `offset` is readable); `available` gets their
    // count, 0 at the limit.
    const uint8_t *span(uint64_t offset, size_t &available);

    // The first offset in [from, to) (to cut at the limit) where the `n`
    // bytes of `pattern` start; none when absent.
    bool find(const char *pattern, size_t n, uint64_t from, uint64_t to, uint64_t &at);

private:
    bool load(uint64_t offset, uint64_t width);

    ByteSource &source_;
    uint64_t limit_;
    // The window: bytes [windowStart_, windowStart_ + windowBytes_).
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
    size_t windowBytes_ = 0;
    size_t nextWindowBytes_;
};
