// The attribute-list reader and its entry walk: the input is a drive whose
// first 1024 bytes are a base record; its list attribute (resident, or
// non-resident with clusters wherever its runlist points) is read with
// every reader's policy. The entry walk also runs over the input itself
// with any start and end.
#include "fuzz_support.h"
#include "ntfs/attribute_list.h"
#include "ntfs/attribute_walk.h"
#include "volume/non_resident.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr AttributeListPolicy kPolicies[] = {kLow16List, kFixedUpList, kStoredList};

void checkEntries(const std::vector<ListEntry> &entries, uint64_t start, uint64_t end)
{
    // Every entry but a last one of length 0 moves the walk forward.
    if (start < end && entries.size() > end - start)
        abort();
    if (start >= end && !entries.empty())
        abort();
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        if (entries[i].length == 0)
            abort();
    for (const ListEntry &e : entries)
        fuzz::keep(uint64_t(e.type) + e.length + e.nameLength + e.startVcn + e.recordNumber);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteView input(data, size);
    std::array<uint8_t, kRecordBytes> bytes{};
    std::memcpy(bytes.data(), data, std::min(size, bytes.size()));
    const ByteView record(bytes.data(), bytes.size());
    DiskReader drive = fuzz::driveOf(data, size);

    // The list where the walks find it, and where the input says.
    std::vector<uint64_t> attributes = {input.u16(0x10)};
    if (const std::optional<uint64_t> list = findAttribute(record, kAttributeListType, kDataExtentWalk))
        attributes.push_back(*list);
    const AttributeWalkResult first = walkAttributes(
        record, kNameOrListWalk, [&](uint64_t p) { return attributeType(record, p) == kAttributeListType; });
    if (first.found())
        attributes.push_back(first.position);

    const int64_t sectorsPerCluster = int64_t(int8_t(input.u8(0x0D)));
    for (uint64_t attribute : attributes) {
        for (const AttributeListPolicy &policy : kPolicies) {
            for (int64_t spc : {int64_t(1), int64_t(8), sectorsPerCluster}) {
                const std::optional<AttributeListValue> value =
                    readAttributeListValue(drive, record, attribute, 0, spc, policy);
                if (!value)
                    continue;
                if (value->resident && value->end > value->bytes.size())
                    abort();
                if (!value->resident && value->bytes.size() > kMaxAttributeListBytes)
                    abort();
                const std::optional<AttributeList> list = readAttributeList(drive, record, attribute, 0, spc, policy);
                if (!list || list->resident != value->resident)
                    abort();
                checkEntries(list->entries, 0, value->end);
            }
        }
    }

    // The entry walk over the input itself.
    const uint64_t start = input.u16(0x12);
    const uint64_t end = input.u32(0x18) % (size + 64);
    for (const AttributeListPolicy &policy : kPolicies)
        checkEntries(listEntries(input, start, end, policy.entries), start, end);
    return 0;
}
