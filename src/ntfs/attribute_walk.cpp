// The walk along the chain of attribute headers in an MFT record.
#include "ntfs/attribute_walk.h"

namespace {

// The policy's last position; "the record's last byte" of a record larger
// than 1024 bytes (a 4096-byte record) is that record's own last byte.
uint64_t lastPosition(ByteView record, const AttributeWalkPolicy &policy)
{
    if (policy.lastPosition == kLastRecordPosition && record.size() > kRecordBytes)
        return record.size() - 1;
    return policy.lastPosition;
}

bool outside(ByteView record, uint64_t position, const AttributeWalkPolicy &policy)
{
    return position > lastPosition(record, policy) || (policy.insideBytes && position >= record.size());
}

} // namespace

AttributeWalkResult walkAttributesFrom(ByteView record, uint64_t start, const AttributeWalkPolicy &policy,
                                       const AttributeVisitor &visit)
{
    AttributeWalkResult result;
    uint64_t p = start;
    bool checkPosition = policy.startChecked;
    bool steppedByZero = false;
    const auto ended = [&](WalkEnd why) {
        result.end = why;
        result.position = p;
        return result;
    };
    // On to the next attribute; false where a zero length ends the walk.
    const auto step = [&]() {
        const uint64_t length = attributeLength(record, p, policy.length);
        if (length == 0 && policy.zeroLength == ZeroLength::Stops)
            return false;
        steppedByZero = length == 0;
        p += length;
        checkPosition = true;
        return true;
    };

    if (policy.first != FirstAttribute::Examined) {
        if (policy.first == FirstAttribute::SteppedOverUnlessEnd && attributeType(record, p) == kEndMarkerType)
            return ended(WalkEnd::EndMarker);
        if (!step())
            return ended(WalkEnd::ZeroLength);
    }

    // Bounded: a length of 0 either ends the walk or counts against a cap
    // (steppingOverZeroLength takes one), and every other step moves
    // forward; past the record's bytes every length reads 0. Positions stay
    // far below 2^64: at most one step of under 2^32 per byte of the record
    // or per look.
    for (;;) {
        if (result.looks >= policy.maxLooks)
            return ended(WalkEnd::LookCap);
        if (checkPosition && outside(record, p, policy))
            return ended(WalkEnd::PastLastPosition);
        ++result.looks;
        if (visit(p))
            return ended(WalkEnd::Found);
        if (policy.endMarkerStops && attributeType(record, p) == kEndMarkerType)
            return ended(WalkEnd::EndMarker);
        if ((steppedByZero && policy.zeroLength == ZeroLength::StopsAfterLook) || !step())
            return ended(WalkEnd::ZeroLength);
    }
}

AttributeWalkResult walkAttributes(ByteView record, const AttributeWalkPolicy &policy, const AttributeVisitor &visit)
{
    return walkAttributesFrom(record, record.u16(kFirstAttributeOffset), policy, visit);
}

std::optional<uint64_t> findAttributeFrom(ByteView record, uint64_t start, uint32_t type,
                                          const AttributeWalkPolicy &policy)
{
    const AttributeWalkResult walk =
        walkAttributesFrom(record, start, policy, [&](uint64_t p) { return attributeType(record, p) == type; });
    if (!walk.found())
        return std::nullopt;
    return walk.position;
}

std::optional<uint64_t> findAttribute(ByteView record, uint32_t type, const AttributeWalkPolicy &policy)
{
    return findAttributeFrom(record, record.u16(kFirstAttributeOffset), type, policy);
}

std::optional<RecordAttribute> readRecordAttribute(DiskReader &reader, const MftExtentList &extents, size_t recordBytes,
                                                   uint32_t recordNumber, uint32_t type,
                                                   const AttributeWalkPolicy &policy)
{
    std::optional<MftRecord> record = readRecord(reader, extents, recordNumber, recordBytes);
    if (!record)
        return std::nullopt;
    const std::optional<uint64_t> position = findAttribute(record->view(), type, policy);
    if (!position)
        return std::nullopt;
    return RecordAttribute{*record, *position};
}
