// LZNT1 units over crafted chunks (stored and compressed chunks, the
// back-reference split at every width, early ends, cut and hostile
// input), and the division of a compressed attribute's runs into units.
#include "ntfs/compression_units.h"
#include "ntfs/lznt1.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes &b, uint16_t value)
{
    b.push_back(uint8_t(value));
    b.push_back(uint8_t(value >> 8));
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bytes that differ from their neighbours far and near, so a copy from the
// wrong distance never matches.
Bytes pattern(size_t n, uint32_t seed)
{
    const QByteArray bytes = seededBytes(int(n), seed);
    return Bytes(bytes.begin(), bytes.end());
}

// A compressed chunk, item by item: a flag byte before every eight items.
class Chunk {
public:
    Chunk &literals(const Bytes &bytes)
    {
        for (uint8_t byte : bytes) {
            item(false);
            body_.push_back(byte);
        }
        return *this;
    }
    // A back-reference word written with `offsetBits` bits of offset.
    Chunk &reference(unsigned distance, unsigned length, unsigned offsetBits)
    {
        item(true);
        const unsigned lengthBits = 16 - offsetBits;
        put16(body_, uint16_t(((distance - 1) << lengthBits) | (length - 3)));
        return *this;
    }
    // Header (compressed, signature 3, body size - 1) and body. A body
    // holds at most 4096 bytes: about 3,600 literals.
    Bytes bytes() const
    {
        EXPECT_LE(body_.size(), 4096u);
        Bytes b;
        put16(b, uint16_t(0xB000 | (body_.size() - 1)));
        return b + body_;
    }

private:
    void item(bool reference)
    {
        if (items_ % 8 == 0) {
            flagAt_ = body_.size();
            body_.push_back(0);
        }
        if (reference)
            body_[flagAt_] |= uint8_t(1u << (items_ % 8));
        ++items_;
    }

    Bytes body_;
    size_t flagAt_ = 0;
    size_t items_ = 0;
};

// A chunk kept as it is: header 0x3FFF and its 4096 bytes.
Bytes storedChunk(const Bytes &bytes)
{
    Bytes b;
    put16(b, uint16_t(0x3000 | (bytes.size() - 1)));
    return b + bytes;
}

Bytes zeros(size_t n)
{
    return Bytes(n, 0);
}
Bytes head(const Bytes &b, size_t n)
{
    return Bytes(b.begin(), b.begin() + long(std::min(n, b.size())));
}

struct UnitCase {
    const char *what;
    Bytes input;
    size_t unitBytes;
    Bytes expected; // the unit's first bytes; the rest must be zeros
    size_t produced;
    bool wellFormed;
};

void checkUnit(const UnitCase &c)
{
    SCOPED_TRACE(c.what);
    // One byte of guard on either side: nothing is written outside the unit.
    Bytes out(c.unitBytes + 2, 0xEE);
    const Lznt1Result result =
        decompressLznt1Unit(ByteView(c.input.data(), c.input.size()), out.data() + 1, c.unitBytes);
    EXPECT_EQ(result.producedBytes, c.produced);
    EXPECT_EQ(result.wellFormed, c.wellFormed);
    EXPECT_EQ(out.front(), 0xEE);
    EXPECT_EQ(out.back(), 0xEE);
    const Bytes unit(out.begin() + 1, out.end() - 1);
    ASSERT_LE(c.expected.size(), unit.size());
    EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), unit.begin())) << "decoded bytes differ";
    EXPECT_TRUE(std::all_of(unit.begin() + long(c.expected.size()), unit.end(), [](uint8_t b) { return b == 0; }))
        << "not zeros after the decoded bytes";
}

} // namespace

// The worked example of the format's documentation: one 59-byte chunk with
// references that overlap the bytes they produce.
TEST(Lznt1, DecompressesDocumentedChunkWithOverlappingReferences)
{
    const Bytes input = {0x38, 0xb0, 0x88, 0x46, 0x23, 0x20, 0x00, 0x20, 0x47, 0x20, 0x41, 0x00, 0x10, 0xa2, 0x47,
                         0x01, 0xa0, 0x45, 0x20, 0x44, 0x00, 0x08, 0x45, 0x01, 0x50, 0x79, 0x00, 0xc0, 0x45, 0x20,
                         0x05, 0x24, 0x13, 0x88, 0x05, 0xb4, 0x02, 0x4a, 0x44, 0xef, 0x03, 0x58, 0x02, 0x8c, 0x09,
                         0x16, 0x01, 0x48, 0x45, 0x00, 0xbe, 0x00, 0x9e, 0x00, 0x04, 0x01, 0x18, 0x90, 0x00};
    const std::string text = "F# F# G A A G F# E D D E F# F# E E F# F# G A A G F# E D D E F# E D D E E F# D E F# G "
                             "F# D E F# G F# E D E A F# F# G A A G F# E D D E F# E D D";
    Bytes expected(text.begin(), text.end());
    expected.push_back(0);
    checkUnit({"example", input, 4096, expected, 142, true});
}

// Chunks and unit ends: a chunk stands for 4096 bytes wherever its items
// end, a zero header or the end of the input ends the unit with zeros, and
// what breaks the format stops decoding at the fault.
TEST(Lznt1, EndsChunksUnitsAndBrokenInputWhereTheFormatSays)
{
    const Bytes a = pattern(4096, 1);
    const Bytes b = pattern(4096, 2);
    const Bytes abc = {'a', 'b', 'c'};
    const Bytes sixteen = pattern(16, 3);
    // 'x' then a reference of distance 1 for 4095 bytes: the whole chunk.
    const Bytes fullChunk = Chunk().literals({'x'}).reference(1, 4095, 4).bytes();
    const Bytes fullX(4096, 'x');

    const std::vector<UnitCase> cases = {
        {"stored chunks", storedChunk(a) + storedChunk(b), 8192, a + b, 8192, true},
        {"a short compressed chunk is padded to 4096 before the next", Chunk().literals(abc).bytes() + storedChunk(b),
         8192, abc + zeros(4093) + b, 8192, true},
        {"a zero header ends the unit", storedChunk(a) + zeros(2) + storedChunk(b), 16384, a, 4096, true},
        {"the end of the input ends the unit", storedChunk(a), 16384, a, 4096, true},
        {"a lone byte after the last chunk", storedChunk(a) + Bytes{0x41}, 8192, a, 4096, true},
        {"a reference fills the chunk exactly", fullChunk + storedChunk(b), 8192, fullX + b, 8192, true},
        {"an item after a full chunk", Chunk().literals({'x'}).reference(1, 4095, 4).literals({'y'}).bytes(), 8192,
         fullX, 4096, false},
        {"a reference past the chunk's end",
         Chunk().literals({'x'}).reference(1, 4096, 4).bytes(),
         8192,
         {'x'},
         1,
         false},
        {"a reference past the unit's end", Chunk().literals(sixteen).reference(16, 10, 4).bytes(), 20, sixteen, 16,
         false},
        {"a stored chunk longer than the unit", storedChunk(a), 1000, head(a, 1000), 1000, false},
        {"a stored chunk cut by the input", head(storedChunk(a), 102), 8192, head(a, 100), 100, false},
        {"a compressed chunk cut by the input", head(fullChunk, fullChunk.size() - 1), 8192, {'x'}, 1, false},
        {"a reference cut by its chunk's end", {0x04, 0xB0, 0x08, 'a', 'b', 'c', 0x01}, 4096, abc, 3, false},
        {"a reference before the chunk's start", Chunk().reference(1, 3, 4).bytes(), 4096, {}, 0, false},
        {"a reference one byte before the start", Chunk().literals(abc).reference(4, 3, 4).bytes(), 4096, abc, 3,
         false},
        {"references reach back into their own chunk only",
         storedChunk(a) + Chunk().literals(abc).reference(4, 3, 4).bytes(), 8192, a + abc, 4099, false},
        {"no input", {}, 4096, {}, 0, true},
    };
    for (const UnitCase &c : cases)
        checkUnit(c);
}

// The offset/length split of a back-reference word widens the offset by a
// bit each time the bytes decoded in the chunk pass a power of two: a
// decoder that changes it one byte early or late copies the wrong bytes.
// Each case is a reference at the farthest distance and of the longest
// length the split allows there.
TEST(Lznt1, BackReferenceSplitAtEveryWidth)
{
    struct Split {
        size_t position; // bytes decoded in the chunk before the reference
        unsigned offsetBits;
    };
    const std::vector<Split> splits = {
        {1, 4},   {16, 4},  {17, 5},  {32, 5},   {33, 6},    {64, 6},    {65, 7},    {128, 7},   {129, 8},
        {256, 8}, {257, 9}, {512, 9}, {513, 10}, {1024, 10}, {1025, 11}, {2048, 11}, {2049, 12}, {3600, 12},
    };
    for (const Split &s : splits) {
        SCOPED_TRACE("reference after " + std::to_string(s.position) + " bytes");
        const Bytes literals = pattern(s.position, uint32_t(s.position));
        const size_t distance = std::min<size_t>(s.position, size_t(1) << s.offsetBits);
        const size_t length = std::min<size_t>((size_t(1) << (16 - s.offsetBits)) + 2, 4096 - s.position);
        Bytes expected = literals;
        for (size_t i = 0; i < length; ++i)
            expected.push_back(expected[expected.size() - distance]);
        const Bytes input =
            Chunk().literals(literals).reference(unsigned(distance), unsigned(length), s.offsetBits).bytes();
        checkUnit({"split", input, 4096, expected, expected.size(), true});
    }
}

// Units from runs: stored, compressed and sparse, across run and unit
// boundaries. Units of 16 clusters of 8 sectors.
TEST(CompressionUnits, SplitsStoredCompressedAndSparseRunsIntoUnits)
{
    struct Unit {
        UnitKind kind;
        uint64_t firstVcn;
        uint64_t unitCount;
        std::vector<DataRun> clusters;
        bool allocatedAfterHole = false;
    };
    struct Case {
        const char *what;
        std::vector<DataRun> runs;
        std::vector<Unit> units;
    };
    const auto placed = [](int64_t sector, int64_t count) { return DataRun{sector, count, false}; };
    const auto hole = [](int64_t count) { return DataRun{0, count, true}; };
    const std::vector<Case> cases = {
        {"one run over three stored units",
         {placed(1000, 48)},
         {{UnitKind::Stored, 0, 1, {placed(1000, 16)}},
          {UnitKind::Stored, 16, 1, {placed(1128, 16)}},
          {UnitKind::Stored, 32, 1, {placed(1256, 16)}}}},
        {"compressed units, each its clusters and a hole",
         {placed(1000, 5), hole(11), placed(3000, 3), hole(13)},
         {{UnitKind::Compressed, 0, 1, {placed(1000, 5)}}, {UnitKind::Compressed, 16, 1, {placed(3000, 3)}}}},
        {"a run across units: a stored unit, then a compressed one",
         {placed(1000, 20), hole(12)},
         {{UnitKind::Stored, 0, 1, {placed(1000, 16)}}, {UnitKind::Compressed, 16, 1, {placed(1128, 4)}}}},
        {"a unit over runs that continue one another: one stretch",
         {placed(1000, 3), placed(1024, 2), hole(11)},
         {{UnitKind::Compressed, 0, 1, {placed(1000, 5)}}}},
        {"a unit over runs apart on the drive: two stretches",
         {placed(1000, 3), placed(5000, 13)},
         {{UnitKind::Stored, 0, 1, {placed(1000, 3), placed(5000, 13)}}}},
        {"a long hole is one stretch of sparse units",
         {placed(1000, 4), hole(12), hole(64), placed(2000, 16)},
         {{UnitKind::Compressed, 0, 1, {placed(1000, 4)}},
          {UnitKind::Sparse, 16, 4, {}},
          {UnitKind::Stored, 80, 1, {placed(2000, 16)}}}},
        {"a hole that ends inside a unit",
         {hole(40), placed(2000, 24)},
         {{UnitKind::Sparse, 0, 2, {}},
          {UnitKind::Sparse, 32, 1, {}, true},
          {UnitKind::Stored, 48, 1, {placed(2064, 16)}}}},
        {"clusters after a hole inside a unit",
         {placed(1000, 4), hole(4), placed(3000, 8)},
         {{UnitKind::Compressed, 0, 1, {placed(1000, 4)}, true}}},
        {"runs that end inside a unit: the rest is a hole",
         {placed(1000, 16), placed(3000, 6)},
         {{UnitKind::Stored, 0, 1, {placed(1000, 16)}}, {UnitKind::Compressed, 16, 1, {placed(3000, 6)}}}},
        {"runs of no clusters are skipped",
         {placed(1000, 0), DataRun{7, -5, false}, placed(1000, 16), hole(0)},
         {{UnitKind::Stored, 0, 1, {placed(1000, 16)}}}},
        {"no runs", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CompressionUnitWalk walk(c.runs, 16, 8);
        CompressionUnit unit;
        size_t n = 0;
        for (; walk.next(unit); ++n) {
            ASSERT_LT(n, c.units.size()) << "more units than expected";
            const Unit &e = c.units[n];
            SCOPED_TRACE("unit " + std::to_string(n));
            EXPECT_EQ(unit.kind, e.kind);
            EXPECT_EQ(unit.firstVcn, e.firstVcn);
            EXPECT_EQ(unit.unitCount, e.unitCount);
            EXPECT_EQ(unit.clusters, e.clusters);
            EXPECT_EQ(unit.allocatedAfterHole, e.allocatedAfterHole);
        }
        EXPECT_EQ(n, c.units.size());
    }
}

// A unit size from a damaged header must not make the writer hold or read
// absurd amounts: 2^n clusters with n <= 16 and at most 1 MiB.
TEST(CompressionUnits, RefusesUnitSizesPastOneMebibyte)
{
    struct Case {
        unsigned exponent;
        int64_t sectorsPerCluster;
        uint32_t clusters;
    };
    const std::vector<Case> cases = {
        {4, 8, 16},  {0, 8, 1},  {8, 8, 256}, {9, 8, 0},   {11, 1, 2048}, {12, 1, 0}, {4, 128, 16},
        {5, 128, 0}, {16, 1, 0}, {17, 1, 0},  {255, 8, 0}, {4, 0, 0},     {4, -8, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compressionUnitClusters(c.exponent, c.sectorsPerCluster), c.clusters)
            << "2^" << c.exponent << " clusters of " << c.sectorsPerCluster << " sectors";
}
