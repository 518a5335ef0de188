// The attribute walk with every reader's policy: over the input as a
// 1024-byte record and over the input as it is (any size), from the first
// attribute and from a position the input names, with visitors that take a
// type, the low 16 bits of a type, or nothing.
#include "fuzz_support.h"
#include "ntfs/attribute_walk.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

void walkAll(ByteView view, uint32_t wanted, uint64_t start)
{
    for (const NamedAttributeWalk &named : kAttributeWalks) {
        const AttributeWalkPolicy &policy = named.policy;
        // A walk that looks at nothing: it must still end, within its cap
        // and within one look per position it can stand on.
        const AttributeWalkResult none = walkAttributes(view, policy, [](uint64_t) { return false; });
        if (none.found() || none.looks > policy.maxLooks)
            abort();
        if (policy.zeroLength != ZeroLength::Steps && uint64_t(none.looks) > view.size() + 2)
            abort();
        fuzz::keep(uint64_t(none.end) + none.position + uint64_t(none.looks));

        int visited = 0;
        const AttributeWalkResult low = walkAttributes(view, policy, [&](uint64_t p) {
            ++visited;
            return attributeTypeLow(view, p) == uint16_t(wanted);
        });
        if (low.looks != visited || low.looks > policy.maxLooks)
            abort();
        // What the walk found, it found at a position it may stand on.
        if (low.found() && low.looks > 1 && low.position > policy.lastPosition)
            abort();
        fuzz::keep(low.position);

        const std::optional<uint64_t> found = findAttribute(view, wanted, policy);
        if (found && attributeType(view, *found) != wanted)
            abort();
        fuzz::keep(found.value_or(0));
        fuzz::keep(findAttributeFrom(view, start, wanted, policy).value_or(0));
        fuzz::keep(findAttributeFrom(view, start, kEndMarkerType, policy).value_or(0));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteView input(data, size);
    // The type looked for and a start, from unused header bytes.
    const uint32_t wanted = input.u32(0x08);
    const uint64_t start = input.u16(0x10);
    for (uint32_t type : {wanted, kDataType, kFileNameType, kAttributeListType}) {
        walkAll(input, type, start);
        std::array<uint8_t, kRecordBytes> record{};
        std::memcpy(record.data(), data, std::min(size, record.size()));
        walkAll(ByteView(record.data(), record.size()), type, start);
    }
    return 0;
}
