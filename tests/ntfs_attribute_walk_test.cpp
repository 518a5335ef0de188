// The attribute walk and its readers' policies, the attribute-list reader
// and its entry walk, and the update-sequence fix-up they share: damaged
// chains (zero lengths, steps past the record, caps, end markers) and lists
// (zero-length and overrunning entries, values across a sector end).
#include "ntfs/attribute_list.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/index.h"
#include "ntfs/update_sequence.h"
#include "ntfs_fixtures.h"
#include "volume/non_resident.h"

#include <gtest/gtest.h>

#include <functional>

using namespace fixtures;

namespace {

// A record whose first attribute is $STANDARD_INFORMATION (0x38..0x97).
Record withStandardInformation()
{
    Record r(40);
    r.raw(kStandardInformationType, 0x60);
    return r;
}

struct WalkCase {
    const char *name;
    std::function<Record()> build;
    AttributeWalkPolicy policy;
    uint32_t wanted;  // compared with the low 16 bits of the type, as the probes do
    size_t viewBytes; // the bytes the walk is given
    WalkEnd end;
    uint64_t position;
    int looks;
};

TEST(AttributeWalk, DamagedChainsEndAsThePolicySays)
{
    const AttributeWalkPolicy plain;
    const std::vector<WalkCase> cases = {
        // A zero length would keep the walk in place for ever.
        {"zero length stops",
         [] {
             Record r = withStandardInformation();
             r.raw(kFileNameType, 0);
             return r;
         },
         plain, kDataType, kRecordBytes, WalkEnd::ZeroLength, 0x98, 2},
        {"zero length looked at once more",
         [] {
             Record r = withStandardInformation();
             r.raw(kFileNameType, 0);
             return r;
         },
         plain.lookingAgainAfterZeroLength(), kDataType, kRecordBytes, WalkEnd::ZeroLength, 0x98, 3},
        {"zero length uses up the looks",
         [] {
             Record r = withStandardInformation();
             r.raw(kFileNameType, 0);
             return r;
         },
         plain.steppingOverZeroLength(6), kDataType, kRecordBytes, WalkEnd::LookCap, 0x98, 6},
        // The extension search takes the first and nine more: a cycle costs ten looks.
        {"extension search on a cycle",
         [] {
             Record r = withStandardInformation();
             r.raw(kFileNameType, 0);
             return r;
         },
         kExtensionDataSearch, kDataType, kRecordBytes, WalkEnd::LookCap, 0x98, 10},
        // A length that leads out of the record.
        {"step past the last position",
         [] {
             Record r = withStandardInformation();
             r.raw(kFileNameType, 0x3F0);
             return r;
         },
         plain.upTo(kLastRecordPosition), kDataType, kRecordBytes, WalkEnd::PastLastPosition, 0x488, 2},
        {"outside the bytes everything reads 0",
         [] {
             Record r = withStandardInformation();
             r.raw(kFileNameType, 0x3F0);
             return r;
         },
         plain, kDataType, kRecordBytes, WalkEnd::ZeroLength, 0x488, 3},
        {"whole 32-bit length leaves the record",
         [] {
             Record r = withStandardInformation();
             r.put32(0x3C, 0x10060);
             r.raw(kDataType, 0x18);
             return r;
         },
         plain.byFullLength().upTo(kLastRecordPosition), kDataType, kRecordBytes, WalkEnd::PastLastPosition,
         0x38 + 0x10060, 1},
        {"low 16 bits of the same length",
         [] {
             Record r = withStandardInformation();
             r.put32(0x3C, 0x10060);
             r.raw(kDataType, 0x18);
             return r;
         },
         plain.upTo(kLastRecordPosition), kDataType, kRecordBytes, WalkEnd::Found, 0x98, 2},
        {"inside the one sector read",
         [] {
             Record r = withStandardInformation();
             r.raw(kFileNameType, 0x168);
             r.raw(kDataType, 0x18);
             return r;
         },
         kBitmapRecordWalk, kDataType, kSectorBytes, WalkEnd::PastLastPosition, 0x200, 2},
        // A cap on the looks.
        {"look cap",
         [] {
             Record r = withStandardInformation();
             for (int i = 0; i < 6; ++i)
                 r.raw(kFileNameType, 0x18);
             return r;
         },
         plain.lookingAtMost(3), kDataType, kRecordBytes, WalkEnd::LookCap, 0x38 + 0x60 + 2 * 0x18, 3},
        // The end marker, and a walk that reads on past it.
        {"end marker stops",
         [] {
             Record r = withStandardInformation();
             r.end();
             r.put32(0x9C, 0x18);
             return r;
         },
         plain.endingAtEndMarker(), kDataType, kRecordBytes, WalkEnd::EndMarker, 0x98, 2},
        {"end marker read as an attribute",
         [] {
             Record r = withStandardInformation();
             r.end();
             r.put32(0x9C, 0x18);
             return r;
         },
         plain, kDataType, kRecordBytes, WalkEnd::ZeroLength, 0xB0, 3},
        // The first attribute.
        {"first stepped over unread",
         [] {
             Record r(40);
             r.raw(kDataType, 0x60);
             r.end();
             return r;
         },
         plain.steppingOverFirst().endingAtEndMarker(), kDataType, kRecordBytes, WalkEnd::EndMarker, 0x98, 1},
        {"zero-length first is looked at once",
         [] {
             Record r(40);
             r.raw(kDataType, 0);
             return r;
         },
         kRecordNameWalk, kDataType, kRecordBytes, WalkEnd::Found, 0x38, 1},
        {"zero-length first is not looked at",
         [] {
             Record r(40);
             r.raw(kDataType, 0);
             return r;
         },
         kNameWalkEndingAtZeroLength, kDataType, kRecordBytes, WalkEnd::ZeroLength, 0x38, 0},
        {"empty chain",
         [] {
             Record r(40);
             r.end();
             r.put32(0x3C, 0x18);
             r.next = 0x50;
             r.raw(kIndexRootType, 0x18);
             return r;
         },
         kIndexRootSearch, kIndexRootType, kRecordBytes, WalkEnd::EndMarker, 0x38, 0},
        {"empty chain stepped over",
         [] {
             Record r(40);
             r.end();
             r.put32(0x3C, 0x18);
             r.next = 0x50;
             r.raw(kIndexRootType, 0x18);
             return r;
         },
         kNameWalkEndingAtZeroLength, kIndexRootType, kRecordBytes, WalkEnd::Found, 0x50, 1},
        // A first attribute past the last position is still looked at by
        // the extent map (its low 16 bits of type fit at 1021).
        {"start looked at wherever it lies",
         [] {
             Record r(40);
             r.put16(0x14, 1021);
             r.put16(1021, kDataType);
             return r;
         },
         kRunlistDataSearch, kDataType, kRecordBytes, WalkEnd::Found, 1021, 1},
        {"start held to the last position",
         [] {
             Record r(40);
             r.put16(0x14, 1021);
             r.put16(1021, kDataType);
             return r;
         },
         plain.upTo(kTypeFitsLastPosition), kDataType, kRecordBytes, WalkEnd::PastLastPosition, 1021, 0},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Record r = c.build();
        const ByteView view(r.bytes.data(), c.viewBytes);
        const AttributeWalkResult walk =
            walkAttributes(view, c.policy, [&](uint64_t p) { return attributeTypeLow(view, p) == uint16_t(c.wanted); });
        EXPECT_EQ(walk.end, c.end);
        EXPECT_EQ(walk.position, c.position);
        EXPECT_EQ(walk.looks, c.looks);
    }
}

// Every reader's walk ends on hostile chains, within its cap or within one
// look per byte of the record.
TEST(AttributeWalk, EveryNamedWalkEndsOnHostileRecords)
{
    std::vector<std::pair<const char *, Record>> records;
    Record zeros(0);
    records.emplace_back("all zeros", zeros);
    Record ones(0);
    ones.bytes.fill(0xFF);
    records.emplace_back("all 0xFF", ones);
    Record tiny(0);
    while (tiny.next + 8 <= kRecordBytes)
        tiny.raw(kFileNameType, 8);
    records.emplace_back("lengths of 8", tiny);
    Record cycle = withStandardInformation();
    cycle.raw(kFileNameType, 0);
    records.emplace_back("cycle", cycle);

    for (const NamedAttributeWalk &named : kAttributeWalks) {
        for (const auto &[label, record] : records) {
            SCOPED_TRACE(std::string(named.name) + " on " + label);
            const ByteView view = record.view();
            const AttributeWalkResult walk = walkAttributes(view, named.policy, [](uint64_t) { return false; });
            EXPECT_NE(walk.end, WalkEnd::Found);
            EXPECT_LE(walk.looks, std::min<int>(named.policy.maxLooks, int(kRecordBytes) + 2));
        }
    }
}

// findAttributeFrom starts where it is told: the listing searches
// $INDEX_ROOT from the $FILE_NAME it shows, so a root before it is not seen.
TEST(AttributeWalk, SearchFromAGivenAttribute)
{
    Record r = withStandardInformation();
    const uint64_t early = r.raw(kIndexRootType, 0x20);
    const uint64_t name = r.raw(kFileNameType, 0x68);
    const uint64_t late = r.raw(kIndexRootType, 0x20);
    r.end();
    EXPECT_EQ(findAttribute(r.view(), kIndexRootType, kIndexRootAfterNameSearch), early);
    EXPECT_EQ(findAttributeFrom(r.view(), name, kIndexRootType, kIndexRootAfterNameSearch), late);
}

// --- attribute lists ----------------------------------------------------------

Bytes listEntry(uint32_t type, uint16_t length, uint32_t record, uint64_t startVcn = 0, uint8_t nameLength = 0)
{
    Bytes e(std::max<size_t>(length, 0x20), 0);
    put(&e[0x00], type, 4);
    put(&e[0x04], length, 2);
    e[0x06] = nameLength;
    put(&e[0x08], startVcn, 8);
    put(&e[0x10], record, 6);
    return e;
}

std::vector<uint32_t> holders(const std::vector<ListEntry> &entries)
{
    std::vector<uint32_t> out;
    for (const ListEntry &e : entries)
        out.push_back(e.recordNumber);
    return out;
}

TEST(AttributeListEntries, EachReaderTakesItsEntries)
{
    struct Case {
        const char *name;
        Bytes list;
        uint64_t end;
        std::vector<uint32_t> listing, dataExtent; // holders taken by each reader
    };
    const Bytes a = listEntry(kStandardInformationType, 0x20, 1);
    const Bytes b = listEntry(kFileNameType, 0x20, 2);
    const std::vector<Case> cases = {
        {"sound list", a + b + listEntry(kDataType, 0x20, 3), 0x60, {1, 2, 3}, {1, 2, 3}},
        // A zero length would repeat the entry for ever.
        {"zero length ends the list", a + listEntry(kDataType, 0, 3) + b, 0x60, {1}, {1, 3}},
        {"type 0 ends the listing's list", a + listEntry(0, 0x20, 3) + b, 0x60, {1}, {1, 3, 2}},
        // The last entry starts inside the value but its fields run past it.
        {"entry overruns the end", a + b, 0x30, {1, 2}, {1}},
        // An entry length that leads out of the value.
        {"length past the end", a + listEntry(kFileNameType, 0x7FFF, 2) + b, 0x60, {1, 2}, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ByteView view(c.list.data(), c.list.size());
        EXPECT_EQ(holders(listEntries(view, 0, c.end, kLow16List.entries)), c.listing);
        EXPECT_EQ(holders(listEntries(view, 0, c.end, kFixedUpList.entries)), c.dataExtent);
    }
}

TEST(AttributeListEntries, FieldsOfAnEntry)
{
    const Bytes e = listEntry(kDataType, 0x28, 0x1234, 0x1122334455667788ull, 4);
    const ListEntry entry = listEntryAt(ByteView(e.data(), e.size()), 0);
    EXPECT_EQ(entry.type, kDataType);
    EXPECT_EQ(entry.length, 0x28);
    EXPECT_EQ(entry.nameLength, 4);
    EXPECT_EQ(entry.startVcn, 0x1122334455667788ull);
    EXPECT_EQ(entry.recordNumber, 0x1234u);
}

// A resident list whose third entry keeps its holding record in bytes
// 510..511 of the record, where the stored record has the USN: read through
// the fix-up the copy gets the true number, the deleted-file pass (which
// reads records as stored) the stored one.
TEST(AttributeListReader, ResidentValueAcrossTheSectorEnd)
{
    Record r = withStandardInformation();
    const uint64_t valueAt = 0x1FE - 0x10 - 2 * 0x20 - 0x18;
    r.raw(kFileNameType, uint32_t(valueAt - 0x98));
    const uint64_t list = r.resident(kAttributeListType,
                                     listEntry(kStandardInformationType, 0x20, 40) + listEntry(kFileNameType, 0x20, 40)
                                         + listEntry(kDataType, 0x20, 0x0101));
    ASSERT_EQ(valueStart(r.view(), list) + 2 * 0x20 + kListEntryRecordOffset, 0x1FEu);
    r.end();
    r.seal();
    const MftRecord fixed = fixedUpRecord([&] {
        MftRecord m;
        std::copy(r.bytes.begin(), r.bytes.end(), m.bytes.begin());
        return m;
    }());
    DiskReader none;

    const auto copy = readAttributeList(none, r.view(), list, 0, 8, kFixedUpList);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->resident);
    EXPECT_EQ(holders(copy->entries), (std::vector<uint32_t>{40, 40, 0x0101}));
    const auto stored = readAttributeList(none, r.view(), list, 0, 8, kStoredList);
    ASSERT_TRUE(stored);
    EXPECT_EQ(holders(stored->entries), (std::vector<uint32_t>{40, 40, r.usn}));
    const auto listing = readAttributeList(none, fixed.view(), list, 0, 8, kLow16List);
    ASSERT_TRUE(listing);
    EXPECT_EQ(holders(listing->entries), (std::vector<uint32_t>{40, 40, 0x0101}));
}

// A non-resident list in clusters of one sector: the first run is one
// sector, the second eight. It is read whole up to its size, through both
// runs.
TEST(AttributeListReader, NonResidentValue)
{
    Image image(64);
    const Bytes value = listEntry(kStandardInformationType, 0x20, 40) + listEntry(kFileNameType, 0x20, 41)
        + listEntry(kIndexRootType, kSectorBytes - 0x40, 43) + listEntry(kDataType, 0x20, 42);
    image.write(10, Bytes(value.begin(), value.begin() + kSectorBytes));
    image.write(20, Bytes(value.begin() + kSectorBytes, value.end()));

    Record r = withStandardInformation();
    // Runs: one cluster at 10, eight at 20.
    const uint64_t list = r.nonResident(kAttributeListType, {0x11, 0x01, 0x0A, 0x11, 0x08, 0x0A, 0x00}, 0x220);
    r.end();
    r.seal();
    DiskReader reader = image.reader();

    const auto whole = readAttributeList(reader, r.view(), list, 0, 1, kLow16List);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->resident);
    EXPECT_EQ(holders(whole->entries), (std::vector<uint32_t>{40, 41, 43, 42}));

    // A size that ends inside the first run.
    Record small = withStandardInformation();
    const uint64_t shortList = small.nonResident(kAttributeListType, {0x11, 0x01, 0x0A, 0x00}, 0x200);
    small.end();
    small.seal();
    const auto shortWhole = readAttributeList(reader, small.view(), shortList, 0, 1, kLow16List);
    ASSERT_TRUE(shortWhole);
    EXPECT_EQ(holders(shortWhole->entries), (std::vector<uint32_t>{40, 41, 43}));
}

// A damaged size does not make the reader read more than a list can hold;
// a list the drive does not hold whole is not read (its entries are not
// taken from zeros).
TEST(AttributeListReader, BoundsOfTheClusters)
{
    Image image(1024);
    image.write(1020, listEntry(kDataType, 0x20, 7));
    DiskReader reader = image.reader();

    Record huge = withStandardInformation();
    // 1,000 clusters of one sector from cluster 1: inside the drive.
    const uint64_t list = huge.nonResident(kAttributeListType, {0x12, 0xE8, 0x03, 0x01, 0x00}, 1ull << 40);
    huge.end();
    const auto value = readAttributeListValue(reader, huge.view(), list, 0, 1, kLow16List);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->bytes.size(), std::min<uint64_t>(kMaxAttributeListBytes, 1000 * kSectorBytes));

    Record inside = withStandardInformation();
    const uint64_t atEnd = inside.nonResident(kAttributeListType, {0x21, 0x04, 0xFC, 0x03, 0x00}, 0x800);
    inside.end();
    const auto whole = readAttributeList(reader, inside.view(), atEnd, 0, 1, kLow16List);
    ASSERT_TRUE(whole);
    EXPECT_EQ(holders(whole->entries), (std::vector<uint32_t>{7}));

    Record past = withStandardInformation();
    const uint64_t pastEnd = past.nonResident(kAttributeListType, {0x21, 0x08, 0xFC, 0x03, 0x00}, 0x1000);
    past.end();
    EXPECT_FALSE(readAttributeList(reader, past.view(), pastEnd, 0, 1, kLow16List));
}

// --- the update-sequence fix-up -------------------------------------------------

TEST(UpdateSequence, OneRuleForRecordsAndBlocks)
{
    std::array<uint8_t, kBlockBytes> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    const ByteView view(bytes.data(), bytes.size());
    struct Case {
        const char *name;
        UpdateSequenceLayout layout;
        uint64_t position;
        uint64_t source; // where the word comes from
    };
    const std::vector<Case> cases = {
        {"record sector 1", kRecordUpdateSequence, 0x1FE, 0x32},
        {"record sector 2", kRecordUpdateSequence, 0x3FE, 0x34},
        {"record has no sector 3", kRecordUpdateSequence, 0x5FE, 0x5FE},
        {"block sector 1", kIndexBlockUpdateSequence, 0x1FE, 0x2A},
        {"block sector 8", kIndexBlockUpdateSequence, 0xFFE, 0x38},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fixedUpWord(view, c.position, c.layout), view.u16(c.source));
        EXPECT_EQ(fixedUpByte(view, c.position + 1, c.layout), view.u8(c.source + 1));
    }
    // Only the last word itself: a word that starts one byte earlier is
    // read as stored, byte by byte the tail comes from the array.
    EXPECT_EQ(fixedUpWord(view, 0x1FD, kRecordUpdateSequence), view.u16(0x1FD));
    EXPECT_EQ(fixedUpByte(view, 0x1FE, kRecordUpdateSequence), view.u8(0x32));
}

// A buffer that ends inside a covered sector: the fix-up stops at its end.
TEST(UpdateSequence, ShortBufferIsNotWrittenPast)
{
    std::array<uint8_t, kRecordBytes> bytes{};
    bytes[0x32] = 0x11;
    bytes[0x34] = 0x22;
    bytes[0x3FE] = 0xEE;
    applyUpdateSequence(bytes.data(), 1000, kRecordUpdateSequence);
    EXPECT_EQ(bytes[0x1FE], 0x11);
    EXPECT_EQ(bytes[0x3FE], 0xEE);
}

} // namespace
