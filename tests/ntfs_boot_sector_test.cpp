// Boot sector recognition, volume geometry and the record-0 / record-6 probes.
#include "ntfs/boot_sector.h"
#include "ntfs_fixtures.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

std::array<uint8_t, 512> bootSector(uint8_t sectorsPerCluster, uint64_t mftCluster, const char *oem = "NTFS    ")
{
    std::array<uint8_t, 512> s{};
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    std::memcpy(&s[3], oem, 8);
    s[0x0D] = sectorsPerCluster;
    put(&s[0x30], mftCluster, 8);
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

// MFT record 0 whose $DATA runlist is `runlist`.
Record mftRecord0(const Bytes &runlist)
{
    Record r(0, 1);
    r.standardInformation();
    r.fileName(5, QStringLiteral("$MFT"));
    r.nonResident(0x80, runlist, 0x40000);
    r.end();
    r.seal();
    return r;
}

} // namespace

// The five signature bytes decide alone: the OEM name is not part of the test.
TEST(BootSector, SignatureBytesDecide)
{
    struct Case {
        const char *what;
        int byte;
        uint8_t value;
        bool expected;
    };
    const Case cases[] = {
        {"unchanged", -1, 0, true},          {"first jump byte", 0, 0xE9, false},  {"second jump byte", 1, 0x3C, false},
        {"third jump byte", 2, 0x00, false}, {"0x55 missing", 0x1FE, 0x00, false}, {"0xAA missing", 0x1FF, 0x00, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto s = bootSector(8, 4, "MSDOS5.0");
        if (c.byte >= 0)
            s[size_t(c.byte)] = c.value;
        EXPECT_EQ(isNtfsBootSector(ByteView(s.data(), s.size())), c.expected);
    }
    // A buffer too short to hold the signature is no boot sector.
    auto s = bootSector(8, 4);
    EXPECT_FALSE(isNtfsBootSector(ByteView(s.data(), 511)));
}

// Geometry: the cluster byte is a plain count and the MFT cluster a signed
// 32-bit value multiplied in 64 bits.
TEST(BootSector, ReadsClusterCountAndSignedMftClusterIn64Bits)
{
    struct Case {
        uint8_t sectorsPerCluster;
        uint64_t mftField;
        int64_t relative;
    };
    const Case cases[] = {
        {8, 786432, 6291456},
        {0xF4, 2, 488},                               // large-cluster byte taken as 244
        {8, 0xFFFFFFFF, -8},                          // cluster -1: MFT before the partition
        {0, 786432, 0},                               // no sectors per cluster: relative 0
        {128, 0x7FFFFFFF, int64_t(0x7FFFFFFF) * 128}, // product needs 64 bits
        {8, 0x1234567800000004, 32},                  // high half of the field ignored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mftField);
        const auto s = bootSector(c.sectorsPerCluster, c.mftField);
        const VolumeGeometry g = volumeGeometry(ByteView(s.data(), s.size()), 2048);
        EXPECT_EQ(g.sectorsPerCluster, c.sectorsPerCluster);
        EXPECT_EQ(g.mftRelativeSector, c.relative);
        EXPECT_EQ(g.mftSector, uint64_t(2048 + c.relative));
    }
}

TEST(BootSector, VolumeSectorCounts)
{
    auto s = bootSector(8, 4);
    put(&s[0x28], 0x0123456789ABCDEFull, 8);
    const ByteView v(s.data(), s.size());
    EXPECT_EQ(volumeSectors48(v), 0x456789ABCDEFull);
    EXPECT_EQ(volumeSectors64(v), 0x0123456789ABCDEFull);
}

// The volume's end bounds what is read on past a file's runs: total
// sectors plus the backup boot sector; no bound without a boot sector or
// with sizes no drive has.
TEST(BootSector, BoundsReadsByTotalSectorsPlusBackupBootSector)
{
    Image image(64);
    auto boot = bootSector(8, 4);
    put(&boot[0x28], 20, 8);
    image.write(8, Bytes(boot.begin(), boot.end()));
    auto huge = bootSector(8, 4);
    put(&huge[0x28], ~uint64_t(0) - 3, 8);
    image.write(30, Bytes(huge.begin(), huge.end()));
    DiskReader reader = image.reader();
    EXPECT_EQ(volumeEndByte(reader, 8), (8 + 20 + 1) * 512u);
    EXPECT_EQ(volumeEndByte(reader, 9), UINT64_MAX);    // no boot sector
    EXPECT_EQ(volumeEndByte(reader, 30), UINT64_MAX);   // a size past any drive
    EXPECT_EQ(volumeEndByte(reader, 1000), UINT64_MAX); // beyond the image
}

// The record-0 probe: first run's cluster, sign-extended from its width.
TEST(MftFirstCluster, FirstRunCluster)
{
    struct Case {
        const char *what;
        Bytes runlist;
        int64_t expected;
    };
    const std::vector<Case> cases = {
        {"two-byte offset 0x8000", {0x21, 0x40, 0x00, 0x80, 0x00}, 0x8000 - 0x10000},
        {"two-byte offset 0xFF80", {0x21, 0x40, 0x80, 0xFF, 0x00}, -128},
        {"two-byte offset 0x80 is positive", {0x21, 0x40, 0x80, 0x00, 0x00}, 0x80},
        {"header 0x11, offset 0x80", {0x11, 0x40, 0x80, 0x00}, -128},
        {"four-byte offset", {0x41, 0x40, 0x00, 0x00, 0x0C, 0x00, 0x00}, 786432},
        {"three-byte offset", {0x31, 0x40, 0x00, 0x00, 0x0C, 0x00}, 786432},
        {"three-byte negative", {0x31, 0x40, 0x00, 0x00, 0x80, 0x00}, 0x800000 - 0x1000000},
        {"four-byte negative", {0x41, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, -1},
        {"sparse first run", {0x01, 0x40, 0x00}, 0},
        {"empty runlist", {0x00}, 0},
        {"length size 0", {0x10, 0x05, 0x00}, 0},
        // Wider fields than the classic four-byte offset are decoded.
        {"four-byte length", {0x44, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00}, 0x1000},
        {"five-byte offset", {0x51, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, int64_t(1) << 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Record r = mftRecord0(c.runlist);
        EXPECT_EQ(mftFirstCluster(r.view()), c.expected);
    }
}

// The probe refuses records that are not "FILE" with a matching first USN,
// and looks at no more than the first attribute and ten steps after it.
TEST(MftFirstCluster, RecordChecksAndStepCap)
{
    const Bytes runlist = {0x11, 0x40, 0x04, 0x00};
    Record good = mftRecord0(runlist);
    EXPECT_EQ(mftFirstCluster(good.view()), 4);

    Record badSignature = good;
    badSignature.bytes[0] = 'B';
    EXPECT_EQ(mftFirstCluster(badSignature.view()), 0);

    Record tornFirstSector = good;
    tornFirstSector.bytes[0x1FE] ^= 0xFF;
    EXPECT_EQ(mftFirstCluster(tornFirstSector.view()), 0);

    // Only the low 16 bits of the type are compared.
    Record highType(0, 1);
    const uint64_t at = highType.nonResident(0x80, runlist);
    highType.put32(at, 0x00010080);
    highType.end();
    highType.seal();
    EXPECT_EQ(mftFirstCluster(highType.view()), 4);

    for (int before : {10, 11}) {
        SCOPED_TRACE(before);
        Record r(0, 1);
        for (int i = 0; i < before; ++i)
            r.raw(0x40, 0x18);
        r.nonResident(0x80, runlist);
        r.end();
        r.seal();
        EXPECT_EQ(mftFirstCluster(r.view()), before == 10 ? 4 : 0);
    }
}

// The disk form reads 1024 bytes at the given sector.
TEST(MftFirstCluster, ReadsTheGivenSector)
{
    Image image(64);
    image.write(40, mftRecord0({0x21, 0x10, 0x00, 0x80}).bytes);
    DiskReader reader = image.reader();
    EXPECT_EQ(mftFirstCluster(reader, 40), -32768);
    EXPECT_EQ(mftFirstCluster(reader, 42), 0);
    EXPECT_EQ(mftFirstCluster(reader, 1000), 0); // beyond the image
}

// Record 6's $DATA size x 64 is the volume size (8 sectors per cluster).
TEST(VolumeSectorsFromBitmap, SizeFromTheBitmapRecord)
{
    auto bitmapRecord = [](uint32_t number, uint64_t dataSize) {
        Record r(number, 1);
        r.standardInformation();
        r.fileName(5, QStringLiteral("$Bitmap"));
        const uint64_t at = r.nonResident(0x80, {0x11, 0x01, 0x02});
        put(&r.bytes[at + 0x30], dataSize, 8);
        r.end();
        r.seal();
        return r;
    };
    struct Case {
        const char *what;
        Record record;
        uint64_t expected;
    };
    Record zeroLength = bitmapRecord(6, 0x10000);
    zeroLength.put32(zeroLength.view().u16(0x14) + 4, 0); // first attribute of length 0
    Record tornUsn = bitmapRecord(6, 0x10000);
    tornUsn.bytes[0x1FF] ^= 1;
    const std::vector<Case> cases = {
        {"2 GiB volume", bitmapRecord(6, 0x10000), 4194304},
        {"only 48 bits of the size", bitmapRecord(6, 0xFFFF000000010000ull), 4194304},
        {"record 5 is not the bitmap", bitmapRecord(5, 0x10000), 0},
        {"zero-length attribute", zeroLength, 0},
        {"USN mismatch", tornUsn, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the first half of the record is read.
        EXPECT_EQ(volumeSectorsFromBitmap(ByteView(c.record.bytes.data(), 512)), c.expected);
    }

    // $DATA placed beyond the first sector is not found.
    Record far(6, 1);
    far.raw(0x40, 0x1F0);
    far.nonResident(0x80, {0x11, 0x01, 0x02}, 0x10000);
    far.end();
    far.seal();
    EXPECT_EQ(volumeSectorsFromBitmap(ByteView(far.bytes.data(), 512)), 0u);

    // The disk form reads record 6 twelve sectors after record 0.
    Image image(64);
    image.write(20 + 12, bitmapRecord(6, 0x10000).bytes);
    DiskReader reader = image.reader();
    EXPECT_EQ(volumeSectorsFromBitmap(reader, 20), 4194304u);
    EXPECT_EQ(volumeSectorsFromBitmap(reader, 22), 0u);
}
