// The name rule, the record name walk and the recycle-bin former name.
#include "ntfs/file_name.h"
#include "ntfs/mft_record.h"
#include "ntfs_fixtures.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

QString units(std::initializer_list<uint16_t> list)
{
    QString s;
    for (uint16_t u : list)
        s.append(QChar(u));
    return s;
}

// A file record with the given $FILE_NAME attributes, in order.
Record namedRecord(const std::vector<std::pair<QString, uint8_t>> &names, uint32_t number = 40)
{
    Record r(number, 1);
    r.standardInformation();
    for (const auto &n : names)
        r.fileName(5, n.first, n.second);
    r.end();
    r.seal();
    return r;
}

// A recycle-bin information file record named `name` whose resident $DATA
// holds `value`.
Record infoRecord(const QString &name, const Bytes &value)
{
    Record r(60, 1);
    r.standardInformation();
    r.fileName(77, name);
    r.resident(0x80, value);
    r.end();
    r.seal();
    return r;
}

Bytes utf16(const QString &text, bool terminated = true)
{
    Bytes b;
    for (QChar c : text)
        b = b + le(c.unicode(), 2);
    if (terminated)
        b = b + le(0, 2);
    return b;
}

// Version 1: version, size, time, then a 260-unit path field.
Bytes infoV1(const QString &path)
{
    Bytes path260 = utf16(path);
    path260.resize(520, 0);
    return le(1, 8) + le(12345, 8) + le(0x01D0000000000000ull, 8) + path260;
}

// Version 2: version, size, time, path length in units, path.
Bytes infoV2(const QString &path)
{
    return le(2, 8) + le(12345, 8) + le(0x01D0000000000000ull, 8) + le(uint64_t(path.size()) + 1, 4) + utf16(path);
}

} // namespace

// Step 3 of the name rule: where a name ends.
TEST(NameRule, FindsWhereANameEnds)
{
    struct Case {
        const char *what;
        std::vector<uint16_t> stored;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"plain", {'a', 'b', 'c'}, QStringLiteral("abc")},
        {"cut at the first U+0000 after the second unit", {'a', 'b', 0, 'c', 'd'}, QStringLiteral("ab")},
        {"second unit U+0000 keeps only the first", {'a', 0, 'c', 'd'}, QStringLiteral("a")},
        {"first unit U+0000 is kept", {0, 'b', 'c'}, units({0, 'b', 'c'})},
        {"one unit", {'x'}, QStringLiteral("x")},
        {"empty name reads as one U+0000", {}, units({0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t buffer[kNameBufferUnits] = {};
        std::copy(c.stored.begin(), c.stored.end(), buffer);
        EXPECT_EQ(nameFromUnits(buffer, c.stored.size()), c.expected);
    }
}

// Names are read through the fix-up of their holder: a unit stored at a
// sector end comes from the record's or the block's update-sequence array.
TEST(NameRule, FixupAtSectorEnds)
{
    // A record name whose unit 3 lies at 510..511.
    Record r(40, 1);
    const QString name = QStringLiteral("abcdefgh");
    const uint64_t value = 510 - 0x42 - 2 * 3;
    r.putBytes(value, fileNameValue(5, name));
    r.seal();
    EXPECT_NE(r.view().u16(510), 'd');
    EXPECT_EQ(fileNameText(r.view(), value, NameHolder::Record), name);
    // A unit at 1022..1023.
    Record r2(40, 1);
    const uint64_t value2 = 1022 - 0x42 - 2 * 2;
    r2.putBytes(value2, fileNameValue(5, QStringLiteral("xyz")));
    r2.seal();
    EXPECT_EQ(fileNameText(r2.view(), value2, NameHolder::Record), QStringLiteral("xyz"));

    // An index key whose unit 1 crosses the end of sector 3 (block bytes
    // 1534..1535): the true unit is in the block's array entry at 0x2E.
    IndexBlock b;
    const uint64_t key = 1534 - 0x42 - 2 * 1;
    std::memcpy(&b.bytes[key], fileNameValue(5, QStringLiteral("name")).data(), 0x42 + 8);
    b.seal();
    EXPECT_EQ(b.view().u16(0x2E), 'a');
    EXPECT_EQ(fileNameText(b.view(), key, NameHolder::IndexBlock), QStringLiteral("name"));
    // The record rule does not apply to blocks, nor the block rule to records.
    EXPECT_NE(fileNameText(b.view(), key, NameHolder::Record), QStringLiteral("name"));
}

// A record's name: the walk skips the first attribute, prefers the long name
// over a DOS name, and tells a missing $FILE_NAME apart from a walk that
// left the record.
TEST(RecordName, PrefersLongNameAndTellsMissingNameFromBrokenWalk)
{
    EXPECT_EQ(recordNameText(namedRecord({{QStringLiteral("report.docx"), 1}}).view()), QStringLiteral("report.docx"));
    // DOS name first: the next attribute's name is taken.
    EXPECT_EQ(
        recordNameText(
            namedRecord({{QStringLiteral("REPORT~1.DOC"), 2}, {QStringLiteral("report document.docx"), 1}}).view()),
        QStringLiteral("report document.docx"));
    // Win32+DOS namespace (3) is a long name.
    EXPECT_EQ(recordNameText(namedRecord({{QStringLiteral("a.txt"), 3}}).view()), QStringLiteral("a.txt"));
    // A name of 255 units is read whole.
    const QString longName(255, QLatin1Char('n'));
    EXPECT_EQ(recordNameText(namedRecord({{longName, 1}}).view()), longName);

    // No $FILE_NAME before the end marker.
    EXPECT_EQ(recordNameText(namedRecord({}).view()), QStringLiteral("找不到30属性"));

    // The first attribute is never examined, even when it is a $FILE_NAME.
    Record first(40, 1);
    first.fileName(5, QStringLiteral("hidden"));
    first.end();
    first.seal();
    EXPECT_EQ(recordNameText(first.view()), noFileNameText());

    // A zero-length attribute before any $FILE_NAME.
    Record zero(40, 1);
    zero.standardInformation();
    zero.raw(0x50, 0x18);
    zero.put32(zero.next - 0x18 + 4, 0);
    zero.seal();
    EXPECT_EQ(recordNameText(zero.view()), noFileNameText());

    // Lengths that run off the record give the empty text.
    Record off(40, 1);
    off.standardInformation();
    off.raw(0x50, 0x3F0);
    off.seal();
    EXPECT_EQ(recordNameText(off.view()), QString());

    const RecordFileName found = findRecordFileName(namedRecord({{QStringLiteral("x"), 1}}).view());
    ASSERT_EQ(found.status, RecordFileName::Found);
    EXPECT_EQ(parentRecordNumber(namedRecord({{QStringLiteral("x"), 1}}).view(), found.valueStart), 5u);
}

// The former name of a recycled file, from the path in its $I file.
TEST(RecycledFormerName, PathFromTheInformationFile)
{
    const QString path = QStringLiteral("C:\\Users\\a\\doc.txt");
    const QString info = QStringLiteral("$IABC123.txt");
    struct Case {
        const char *what;
        Record record;
        QString expected;
        QString expectedFull;
    };
    Record nonResident(60, 1);
    nonResident.standardInformation();
    nonResident.fileName(77, info);
    nonResident.nonResident(0x80, {0x11, 0x01, 0x10});
    nonResident.end();
    nonResident.seal();
    Record farFirst = infoRecord(info, infoV1(path));
    farFirst.put16(0x14, 1021);
    Record noData(60, 1);
    noData.standardInformation();
    noData.fileName(77, info);
    noData.end();
    noData.seal();
    const std::vector<Case> cases = {
        {"version 1", infoRecord(info, infoV1(path)), QStringLiteral("doc.txt"), path},
        // Windows 10 and later put a length before the path.
        {"version 2", infoRecord(info, infoV2(path)), QStringLiteral("doc.txt"), path},
        {"no backslash", infoRecord(info, infoV1(QStringLiteral("doc.txt"))), QStringLiteral("doc.txt"),
         QStringLiteral("doc.txt")},
        {"name differs", infoRecord(QStringLiteral("$IOTHER.txt"), infoV1(path)), QString(), QString()},
        {"name differs in case", infoRecord(QStringLiteral("$iabc123.txt"), infoV1(path)), QString(), QString()},
        {"value of 24 bytes", infoRecord(info, le(1, 8) + le(0, 16)), units({0}), units({0})},
        {"non-resident $DATA", nonResident, QString(), QString()},
        {"no $DATA", noData, QString(), QString()},
        {"first attribute past 1020", farFirst, QString(), QString()},
        {"no $FILE_NAME", namedRecord({}), noFileNameText(), noFileNameText()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recycledFormerName(c.record.view(), info, false), c.expected);
        EXPECT_EQ(recycledFormerName(c.record.view(), info, true), c.expectedFull);
    }
}

// A stored path longer than the 270-unit buffer is cut there, never read
// beyond it.
TEST(RecycledFormerName, LongPathIsCut)
{
    const QString info = QStringLiteral("$I1.txt");
    const QString longPath = QStringLiteral("C:\\") + QString(300, QLatin1Char('p'));
    Bytes value = le(1, 8) + le(0, 16) + utf16(longPath);
    const Record r = infoRecord(info, value);
    EXPECT_EQ(recycledFormerName(r.view(), info, true), longPath.left(270));
}
