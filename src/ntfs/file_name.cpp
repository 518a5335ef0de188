// $FILE_NAME values, the name rule and the record-level name readers.
#include "ntfs/file_name.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/index.h"
#include "ntfs/mft_record.h"

#include <algorithm>

namespace {

// recycledFormerName gives up at once when the first attribute lies beyond
// this offset (its $DATA walk, kRecycledDataWalk, stops past 1019).
constexpr uint64_t kRecycledFirstAttributeLimit = 1020;

// The recycle-bin information file ($I...). Version 1 (Vista to 8.1):
// version, original size, deletion time, then the path in a fixed field of
// 260 units. Version 2 (Windows 10 on): the same three fields, a 32-bit
// path length in units (terminator included), then the path.
constexpr uint64_t kRecycleVersionOffset = 0x00;    // 8 bytes
constexpr uint64_t kRecyclePathV1Offset = 24;       // UTF-16, ended by U+0000
constexpr uint64_t kRecyclePathLengthV2Offset = 24; // 32-bit, units
constexpr uint64_t kRecyclePathV2Offset = 28;       // UTF-16
constexpr uint64_t kRecycleVersion2 = 2;

} // namespace

uint16_t fixedNameUnit(ByteView holder, uint64_t position, NameHolder kind)
{
    return kind == NameHolder::Record ? fixedWord(holder, position) : fixedBlockWord(holder, position);
}

QString nameFromUnits(const uint16_t *units, size_t count)
{
    size_t length = count;
    if (count <= 1 || units[1] == 0) {
        length = 1;
    } else {
        for (size_t i = 2; i < count; ++i) {
            if (units[i] == 0) {
                length = i;
                break;
            }
        }
    }
    // Code units are kept as they are: an unpaired surrogate in a damaged
    // name stays a unit of the text, not a replacement character.
    return QString(reinterpret_cast<const QChar *>(units), int(length));
}

QString fileNameText(ByteView holder, uint64_t valueStart, NameHolder kind)
{
    uint16_t units[kNameBufferUnits] = {};
    const size_t count = holder.u8(valueStart + kNameLengthOffset);
    for (size_t i = 0; i < count; ++i)
        units[i] = fixedNameUnit(holder, valueStart + kNameOffset + 2 * i, kind);
    return nameFromUnits(units, count);
}

QString noFileNameText()
{
    return QStringLiteral("找不到30属性");
}

uint64_t shownFileNameAttribute(ByteView record, uint64_t attribute, LengthField width)
{
    if (fileNameNamespace(record, valueStart(record, attribute)) == kDosNamespace)
        return nextAttribute(record, attribute, width);
    return attribute;
}

RecordFileName findRecordFileName(ByteView record)
{
    RecordFileName result;
    const AttributeWalkResult walk =
        walkAttributes(record, kRecordNameWalk, [&](uint64_t p) { return attributeType(record, p) == kFileNameType; });
    if (!walk.found()) {
        result.status = walk.end == WalkEnd::PastLastPosition ? RecordFileName::PastEnd : RecordFileName::NoFileName;
        return result;
    }
    result.status = RecordFileName::Found;
    result.attribute = walk.position;
    result.valueStart = valueStart(record, shownFileNameAttribute(record, walk.position, LengthField::Low16));
    return result;
}

QString recordNameText(ByteView record)
{
    const RecordFileName name = findRecordFileName(record);
    switch (name.status) {
    case RecordFileName::Found:
        return fileNameText(record, name.valueStart, NameHolder::Record);
    case RecordFileName::NoFileName:
        return noFileNameText();
    case RecordFileName::PastEnd:
        break;
    }
    return QString();
}

QString recycledFormerName(ByteView record, const QString &expectedName, bool fullPath)
{
    const uint64_t first = record.u16(kFirstAttributeOffset);
    if (first > kRecycledFirstAttributeLimit)
        return QString();
    const RecordFileName found = findRecordFileName(record);
    if (found.status == RecordFileName::NoFileName)
        return noFileNameText();
    if (found.status != RecordFileName::Found
        || fileNameText(record, found.valueStart, NameHolder::Record) != expectedName)
        return QString();

    const std::optional<uint64_t> data = findAttribute(record, kDataType, kRecycledDataWalk);
    if (!data || !isResident(record, *data))
        return QString();
    const uint64_t p = *data;

    const uint64_t value = valueStart(record, p);
    const uint64_t valueLength = valueLength16(record, p);
    uint64_t pathStart = value + kRecyclePathV1Offset;
    uint64_t unitCount = valueLength > kRecyclePathV1Offset ? (valueLength - kRecyclePathV1Offset) / 2 : 0;
    if (record.u64(value + kRecycleVersionOffset) == kRecycleVersion2) {
        // Version 2 puts a length before the path; reading it as the path
        // would give a one-character name made of the length's low unit.
        pathStart = value + kRecyclePathV2Offset;
        const uint64_t stored = record.u32(value + kRecyclePathLengthV2Offset);
        unitCount = valueLength > kRecyclePathV2Offset ? (valueLength - kRecyclePathV2Offset) / 2 : 0;
        unitCount = std::min<uint64_t>(unitCount, stored);
    }
    if (unitCount == 0)
        return QString(QChar(0));
    unitCount = std::min<uint64_t>(unitCount, kRecycledPathUnits);

    uint16_t units[kRecycledPathUnits] = {};
    for (uint64_t i = 0; i < unitCount; ++i)
        units[i] = fixedWord(record, pathStart + 2 * i);
    const QString path = nameFromUnits(units, size_t(unitCount));
    if (fullPath)
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}
