// Little-endian reads over a byte span. Every on-disk decoder reads through
// ByteView, so a field that lies (partly) outside its buffer reads as 0 and
// no hostile offset can reach memory beyond the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// A little-endian field of `width` bytes (1..8) as a signed value: its top
// bit is the sign. A width of 0 or 8 leaves the value as it is.
inline int64_t signExtend(uint64_t value, unsigned width)
{
    if (width == 0 || width >= 8)
        return int64_t(value);
    const uint64_t sign = uint64_t(1) << (8 * width - 1);
    return int64_t((value ^ sign) - sign);
}

class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    ByteView(const char *data, size_t size) : data_(reinterpret_cast<const uint8_t *>(data)), size_(size) {}

    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

    // True when the `width` bytes at `offset` lie inside the view.
    bool contains(uint64_t offset, uint64_t width = 1) const { return offset <= size_ && width <= size_ - offset; }

    uint8_t u8(uint64_t offset) const { return contains(offset, 1) ? data_[offset] : 0; }
    uint16_t u16(uint64_t offset) const { return uint16_t(le(offset, 2)); }
    uint32_t u32(uint64_t offset) const { return uint32_t(le(offset, 4)); }
    uint64_t u64(uint64_t offset) const { return le(offset, 8); }

    // Unsigned little-endian field of 1..8 bytes; 0 when it does not fit.
    uint64_t le(uint64_t offset, unsigned width) const
    {
        if (width == 0 || width > 8 || !contains(offset, width))
            return 0;
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value |= uint64_t(data_[offset + i]) << (8 * i);
        return value;
    }

    // Signed little-endian field of 1..8 bytes, sign-extended from its width.
    int64_t sle(uint64_t offset, unsigned width) const { return signExtend(le(offset, width), width); }

    // True when the bytes at `offset` equal the `n` bytes of `text`.
    bool matches(uint64_t offset, const char *text, size_t n) const
    {
        if (!contains(offset, n))
            return false;
        for (size_t i = 0; i < n; ++i)
            if (data_[offset + i] != uint8_t(text[i]))
                return false;
        return true;
    }

private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};
