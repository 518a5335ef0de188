// MFT record checks, the fix-up rule, record lookup through the extent map
// and the new-volume test of the lost-partition search.
#include "disk/partitions.h"
#include "ntfs/mft_record.h"
#include "ntfs_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fixtures;

namespace {

Record plainRecord(uint32_t number)
{
    Record r(number, 1);
    r.standardInformation();
    r.end();
    r.seal();
    return r;
}

// Counts reads, to show that a check needed none.
class CountingSource : public BlockSource {
public:
    explicit CountingSource(QByteArray image, int *reads) : inner_(std::move(image)), reads_(reads) {}
    size_t readAt(uint64_t byteOffset, void *buffer, size_t size) override
    {
        ++*reads_;
        return inner_.readAt(byteOffset, buffer, size);
    }
    uint64_t byteSize() const override { return inner_.byteSize(); }

private:
    MemorySource inner_;
    int *reads_;
};

} // namespace

// Signature, number and first-sector USN must all hold; the second
// sector's USN is never compared (a torn second sector is still read).
TEST(MftRecord, AcceptsRecordBySignatureNumberAndFirstSectorUsn)
{
    struct Case {
        const char *what;
        int byte;
        uint8_t xorMask;
        uint32_t askedNumber;
        bool expected;
        StructureCheck check; // another record or none, a damaged one, a whole one
    };
    const Case cases[] = {
        {"sound record", -1, 0, 42, true, StructureCheck::Intact},
        {"wrong number", -1, 0, 43, false, StructureCheck::NotThis},
        {"signature", 1, 0x20, 42, false, StructureCheck::NotThis},
        {"first sector USN low byte", 0x1FE, 0x01, 42, false, StructureCheck::Damaged},
        {"first sector USN high byte", 0x1FF, 0x80, 42, false, StructureCheck::Damaged},
        {"torn second sector", 0x3FE, 0xFF, 42, true, StructureCheck::Intact},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Record r = plainRecord(42);
        if (c.byte >= 0)
            r.bytes[size_t(c.byte)] ^= c.xorMask;
        EXPECT_EQ(isValidRecord(r.view(), c.askedNumber), c.expected);
        EXPECT_EQ(checkRecord(r.view(), c.askedNumber), c.check);
    }
    Record r = plainRecord(42);
    EXPECT_FALSE(isValidRecord(ByteView(r.bytes.data(), 0x1FF), 42)); // cut before the USN word
    EXPECT_EQ(checkRecord(ByteView(r.bytes.data(), 0x1FF), 42), StructureCheck::Damaged);
}

// The last word of each sector is read from the update-sequence array,
// word- and byte-wise; everything else as stored.
TEST(MftRecord, RestoresLastWordOfEachSectorFromUpdateSequence)
{
    Record r(1, 1);
    r.put16(0x1FE, 0xBBAA); // true contents
    r.put16(0x3FE, 0xDDCC);
    r.put16(0x1FC, 0x1111);
    r.put16(0x200, 0x2222);
    r.seal();
    const ByteView v = r.view();
    EXPECT_EQ(v.u16(0x1FE), r.usn);
    EXPECT_EQ(fixedWord(v, 0x1FE), 0xBBAA);
    EXPECT_EQ(fixedWord(v, 0x3FE), 0xDDCC);
    EXPECT_EQ(fixedWord(v, 0x1FC), 0x1111);
    EXPECT_EQ(fixedWord(v, 0x200), 0x2222);
    EXPECT_EQ(fixedByte(v, 0x1FE), 0xAA);
    EXPECT_EQ(fixedByte(v, 0x1FF), 0xBB);
    EXPECT_EQ(fixedByte(v, 0x3FE), 0xCC);
    EXPECT_EQ(fixedByte(v, 0x3FF), 0xDD);
    EXPECT_EQ(fixedByte(v, 0x200), 0x22);
    EXPECT_EQ(fixedByte(v, 0x400), 0); // past the record
}

// Record N lies in the first extent whose range holds it; the walk never
// goes on to a later extent, and N equal to the total is not in the map.
TEST(MftRecord, RecordSectorThroughExtents)
{
    const MftExtentList extents = {{1000, 16}, {5000, 0}, {2000, 8}, {9000, 4}};
    struct Case {
        uint32_t number;
        std::optional<uint64_t> sector;
    };
    const Case cases[] = {
        {0, 1000},
        {15, 1030}, // first extent
        {16, 2000},
        {23, 2014}, // first record of the second non-empty extent
        {24, 9000},
        {27, 9006},
        {28, std::nullopt}, // equal to the total
        {0xFFFFFFFF, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(recordSector(extents, c.number), c.sector);
    }
    EXPECT_EQ(recordSector({}, 0), std::nullopt);
    // Counts that are not positive (a damaged saved map) hold nothing and
    // do not move later extents.
    EXPECT_EQ(recordSector({{100, -5}, {200, 4}}, 2), uint64_t(204));
    // Huge counts saturate instead of overflowing.
    EXPECT_EQ(recordSector({{100, INT64_MAX}, {200, INT64_MAX}}, 7), uint64_t(114));
}

// readRecord reads through the map and checks the record; a record that
// fails in its extent is missing even if another extent would hold a good one.
TEST(MftRecord, ReadsThroughMapAndMissesRecordFailingInItsExtent)
{
    Image image(200);
    image.write(10, plainRecord(0).bytes);
    image.write(12, plainRecord(1).bytes);
    image.write(100, plainRecord(2).bytes);
    image.write(14, plainRecord(7).bytes); // where record 2 should be: wrong number
    DiskReader reader = image.reader();
    const MftExtentList extents = {{10, 2}, {100, 1}};
    ASSERT_TRUE(readRecord(reader, extents, 0, kRecordBytes));
    EXPECT_EQ(readRecord(reader, extents, 1, kRecordBytes)->recordNumber(), 1u);
    EXPECT_EQ(readRecord(reader, extents, 2, kRecordBytes)->recordNumber(), 2u);
    EXPECT_FALSE(readRecord(reader, extents, 3, kRecordBytes));
    EXPECT_FALSE(readRecord(reader, {{10, 3}, {100, 1}}, 2, kRecordBytes)); // sector 14 decides
    EXPECT_FALSE(readRecord(reader, {{199, 1}}, 0, kRecordBytes));          // read past the end of the drive
    DiskReader closed;
    EXPECT_FALSE(readRecord(closed, extents, 0, kRecordBytes));
}

// An MFT run of an odd number of sectors (512-byte clusters) ends in the
// first half of a record that the next run completes; every later record
// sits one sector into its run. Mapping by whole records would read each of
// them from the wrong place.
TEST(MftRecord, RecordsAcrossOddRuns)
{
    Image image(100);
    auto writeRecord = [&](uint32_t number, uint64_t firstHalf, uint64_t secondHalf) {
        const auto bytes = plainRecord(number).bytes;
        std::copy(bytes.begin(), bytes.begin() + 512, image.bytes.begin() + long(firstHalf * 512));
        std::copy(bytes.begin() + 512, bytes.end(), image.bytes.begin() + long(secondHalf * 512));
    };
    // Stream sectors 0..2 at 10..12, 3..7 at 50..54.
    writeRecord(0, 10, 11);
    writeRecord(1, 12, 50);
    writeRecord(2, 51, 52);
    writeRecord(3, 53, 54);
    const MftExtentList extents = {{10, 1, 3}, {50, 2, 5}};
    DiskReader reader = image.reader();
    for (uint32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const auto record = readRecord(reader, extents, n, kRecordBytes);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->recordNumber(), n);
    }
    EXPECT_FALSE(readRecord(reader, extents, 4, kRecordBytes));
    const auto split = locateRecord(extents, 1);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->firstHalf, 12u);
    EXPECT_EQ(split->secondHalf, 50u);
    EXPECT_FALSE(split->contiguous());
    // A map that ends inside a record does not hold it.
    EXPECT_FALSE(locateRecord({{10, 1, 3}}, 1));
}

// The lost-partition search accepts a start only once, and only on record 0.
TEST(MftRecord, IsNewVolume)
{
    Image image(64);
    image.write(8, plainRecord(0).bytes);
    image.write(16, plainRecord(1).bytes);
    Record torn = plainRecord(0);
    torn.bytes[0x1FE] ^= 1;
    image.write(24, torn.bytes);
    int reads = 0;
    DiskReader reader(std::make_unique<CountingSource>(image.toByteArray(), &reads));

    std::vector<PartitionInfo> table(1);
    table[0].startSector = 2048;
    std::vector<FoundPartition> found(1);
    found[0].startSector = 4096;

    EXPECT_FALSE(isNewVolume(reader, 2048, 8, table, found));
    EXPECT_FALSE(isNewVolume(reader, 4096, 8, table, found));
    EXPECT_EQ(reads, 0); // known starts are refused without a read
    EXPECT_TRUE(isNewVolume(reader, 0, 8, table, found));
    EXPECT_FALSE(isNewVolume(reader, 0, 16, table, found));  // record 1
    EXPECT_FALSE(isNewVolume(reader, 0, 24, table, found));  // USN mismatch
    EXPECT_FALSE(isNewVolume(reader, 0, 32, table, found));  // zeros
    EXPECT_FALSE(isNewVolume(reader, 0, 640, table, found)); // past the end
}

namespace {

// A 4096-byte record as a volume of 4 KiB sectors writes it: USN 7 at 0x30
// and eight array entries at 0x32..0x40, one per 512-byte stride (the
// fix-up stride is 512 bytes whatever the sector size), each stride's last
// word replaced by the USN, except the stride `torn`, which a write cut
// short left with other bytes.
constexpr uint16_t kLargeUsn = 7;
constexpr int kLargeStrides = 8;
uint16_t trueTail(int stride)
{
    return uint16_t(0x1000 + stride);
}

MftRecord largeRecord(uint32_t number, int torn)
{
    MftRecord r;
    r.size = kMaxRecordBytes;
    std::memcpy(r.bytes.data(), "FILE", 4);
    const auto put16 = [&](size_t at, uint16_t value) {
        r.bytes[at] = uint8_t(value);
        r.bytes[at + 1] = uint8_t(value >> 8);
    };
    put16(0x04, 0x30);              // update-sequence array offset
    put16(0x06, kLargeStrides + 1); // USN and eight entries
    put16(0x14, 0x48);
    put16(0x16, 1);
    r.bytes[0x2C] = uint8_t(number);
    put16(0x30, kLargeUsn);
    for (int k = 0; k < kLargeStrides; ++k) {
        put16(0x32 + 2 * size_t(k), trueTail(k));
        put16(512 * size_t(k) + 510, k == torn ? 0xDEAD : kLargeUsn);
    }
    put16(0x48, 0xFFFF); // end marker
    put16(0x4A, 0xFFFF);
    return r;
}

// A drive that says it has 4096-byte sectors, as a 4Kn disk's device does.
class LargeSectorSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    uint32_t sectorBytes() const override { return 4096; }
};

} // namespace

// Guards: a 4096-byte record read with the two entries of a 1024-byte one
// (the tails of strides 2..7 read raw, as the USN), and a torn later stride
// rejecting a record whose first stride is sound.
TEST(MftRecord, FixupOfFourKiBRecord)
{
    for (const int torn : {-1, 1, 5, 7}) {
        SCOPED_TRACE(torn);
        const MftRecord record = largeRecord(3, torn);
        const ByteView v = record.view();
        EXPECT_TRUE(isValidRecord(v, 3));
        const MftRecord fixed = fixedUpRecord(record);
        for (int k = 0; k < kLargeStrides; ++k) {
            const uint64_t tail = 512 * uint64_t(k) + 510;
            EXPECT_EQ(fixedWord(v, tail), trueTail(k)) << "stride " << k;
            EXPECT_EQ(fixedByte(v, tail + 1), uint8_t(trueTail(k) >> 8)) << "stride " << k;
            EXPECT_EQ(fixed.view().u16(tail), trueTail(k)) << "stride " << k;
        }
        // Not a stride's last word: as stored.
        EXPECT_EQ(fixedWord(v, 0x30), kLargeUsn);
        EXPECT_EQ(fixedWord(v, 1024), 0);
    }
    // A 1024-byte view of the same bytes is a 1024-byte record: two entries,
    // and nothing past its end.
    const MftRecord large = largeRecord(3, -1);
    const ByteView small(large.bytes.data(), kRecordBytes);
    EXPECT_EQ(fixedWord(small, 1022), trueTail(1));
    EXPECT_EQ(fixedWord(small, 1534), 0);
}

// Guards: records of a 4 KiB-sector volume looked for two sectors apart and
// read 1024 bytes long.
TEST(MftRecord, ReadFourKiBRecordFromFourKiBSectors)
{
    QByteArray image(6 * 4096, '\0');
    for (uint32_t n = 0; n < 3; ++n) {
        const MftRecord r = largeRecord(n, n == 2 ? 4 : -1);
        std::memcpy(image.data() + 4096 * (2 + n), r.bytes.data(), kMaxRecordBytes);
    }
    DiskReader reader(std::make_unique<LargeSectorSource>(image));
    EXPECT_EQ(reader.sectorBytes(), 4096u);
    EXPECT_EQ(sectorsPerRecord(volumeRecordBytes(kMaxRecordBytes, reader.sectorBytes()), reader.sectorBytes()), 1);
    const MftExtentList extents{{2, 3, 3}};
    for (uint32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const std::optional<MftRecord> record = readRecord(reader, extents, n, kMaxRecordBytes);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->size, kMaxRecordBytes);
        EXPECT_EQ(fixedWord(record->view(), 4094), trueTail(7));
    }
    EXPECT_FALSE(readRecord(reader, extents, 3, kMaxRecordBytes).has_value());
}
