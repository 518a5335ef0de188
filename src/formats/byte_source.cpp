#include "formats/byte_source.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes the cursor reads at a time: the first read is small, for a walk
// that reads a header only and gives up (a search tests thousands of
// those); each further read doubles up to the most, so a scan through a
// file's body costs few reads.
constexpr size_t kFirstWindowBytes = 4096;
constexpr size_t kWindowBytes = 256 * 1024;

} // namespace

size_t BufferSource::read(uint64_t offset, uint8_t *out, size_t n)
{
    if (offset >= size_)
        return 0;
    const size_t count = size_t(std::min<uint64_t>(n, size_ - offset));
    std::memcpy(out, data_ + offset, count);
    return count;
}

SourceCursor::SourceCursor(ByteSource &source, uint64_t limit)
    : source_(source), limit_(std::min(limit, source.size())), nextWindowBytes_(kFirstWindowBytes)
{
}

bool SourceCursor::load(uint64_t offset, uint64_t width)
{
    if (offset >= limit_ || width > limit_ - offset || width > kWindowBytes)
        return false;
    if (offset >= windowStart_ && offset - windowStart_ + width <= windowBytes_)
        return true;
    const size_t want = size_t(std::min<uint64_t>(std::max<uint64_t>(nextWindowBytes_, width), limit_ - offset));
    nextWindowBytes_ = std::min(kWindowBytes, nextWindowBytes_ * 2);
    if (window_.size() < want)
        window_.resize(want);
    windowStart_ = offset;
    windowBytes_ = source_.read(offset, window_.data(), want);
    return width <= windowBytes_;
}

bool SourceCursor::has(uint64_t offset, uint64_t width)
{
    if (width == 0)
        return offset <= limit_;
    // A span wider than the window (a whole file's length): inside the
    // limit and its last byte readable.
    if (width > kWindowBytes)
        return offset < limit_ && width <= limit_ - offset && load(offset + width - 1, 1);
    return load(offset, width);
}

uint8_t SourceCursor::u8(uint64_t offset)
{
    return load(offset, 1) ? window_[offset - windowStart_] : 0;
}

uint16_t SourceCursor::le16(uint64_t offset)
{
    return uint16_t(u8(offset) | u8(offset + 1) << 8);
}
uint32_t SourceCursor::le32(uint64_t offset)
{
    return uint32_t(le16(offset)) | uint32_t(le16(offset + 2)) << 16;
}
uint64_t SourceCursor::le64(uint64_t offset)
{
    return uint64_t(le32(offset)) | uint64_t(le32(offset + 4)) << 32;
}
uint16_t SourceCursor::be16(uint64_t offset)
{
    return uint16_t(u8(offset) << 8 | u8(offset + 1));
}
uint32_t SourceCursor::be32(uint64_t offset)
{
    return uint32_t(be16(offset)) << 16 | be16(offset + 2);
}
uint64_t SourceCursor::be64(uint64_t offset)
{
    return uint64_t(be32(offset)) << 32 | be32(offset + 4);
}

bool SourceCursor::matches(uint64_t offset, const char *text, size_t n)
{
    if (!load(offset, n))
        return false;
    return std::memcmp(window_.data() + (offset - windowStart_), text, n) == 0;
}

const uint8_t *SourceCursor::span(uint64_t offset, size_t &available)
{
    available = 0;
    if (!load(offset, 1))
        return nullptr;
    available = windowBytes_ - size_t(offset - windowStart_);
    return window_.data() + (offset - windowStart_);
}

bool SourceCursor::find(const char *pattern, size_t n, uint64_t from, uint64_t to, uint64_t &at)
{
    to = std::min(to, limit_);
    if (n == 0 || n > kWindowBytes / 2)
        return false;
    uint64_t position = from;
    while (position < to && to - position >= n) {
        // A window that holds the pattern's whole length wherever it starts.
        if (!load(position, std::min<uint64_t>(n, to - position)))
            return false;
        const size_t inWindow = size_t(std::min<uint64_t>(windowBytes_ - (position - windowStart_), to - position));
        const uint8_t *begin = window_.data() + (position - windowStart_);
        const uint8_t *end = begin + inWindow;
        const auto *needle = reinterpret_cast<const uint8_t *>(pattern);
        const uint8_t *hit = std::search(begin, end, needle, needle + n);
        if (hit != end) {
            at = position + uint64_t(hit - begin);
            return true;
        }
        if (inWindow < n)
            return false;
        // The next window starts where a pattern cut by this one's end would.
        position += inWindow - (n - 1);
        windowBytes_ = 0; // force a fresh window there
    }
    return false;
}
