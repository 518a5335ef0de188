#include "platform/block_source.h"

#include <algorithm>
#include <cstring>

size_t MemorySource::readAt(uint64_t byteOffset, void *buffer, size_t size)
{
    const uint64_t total = byteSize();
    if (byteOffset >= total)
        return 0;
    const size_t n = size_t(std::min<uint64_t>(size, total - byteOffset));
    std::memcpy(buffer, image_.constData() + byteOffset, n);
    return n;
}

size_t BadSectorSource::readAt(uint64_t byteOffset, void *buffer, size_t size)
{
    uint64_t end = byteOffset + size;
    for (const auto &[first, last] : bad_) {
        if (first >= last)
            continue;
        if (byteOffset >= first && byteOffset < last)
            return 0;
        if (first > byteOffset && first < end)
            end = first;
    }
    return inner_.readAt(byteOffset, buffer, size_t(end - byteOffset));
}
