#include "disk/drive_letters.h"
#include "engine/engine_state.h"
#include "engine/headless_ui.h"
#include "images/disk_fixtures.h"
#include "images/partition_images.h"
#include "support/test_support.h"

#include <QTextCodec>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Not zero, so a reader that forgot to add the partition start would look at the wrong sectors and
// find no label.
constexpr uint64_t kStart = 100; // partition start sector of the crafted volumes
// Large enough for the longest FAT chain below: clusters 2 to 1023 of 128 sectors end at sector
// 148 + 1022 * 128 = 130964.
constexpr uint64_t kDiskSectors = 400000;

// Reads the label of the volume at `start` of `disk`; counts the reads.
struct LabelResult {
    QString label;
    int reads;
};
LabelResult readLabel(CraftedDisk &disk, uint64_t start = kStart)
{
    CraftedRig rig;
    EngineState &state = rig.state;
    state.driveHandle.reset(disk.source());
    state.driveHandle.sectorBytes(); // learnt once per drive, not the label's cost
    disk.resetReadCount();
    LabelResult result;
    result.label = volumeLabel(state.driveHandle, start);
    result.reads = disk.readCount();
    return result;
}

uint64_t byteOf(uint64_t sector)
{
    return sector * 512;
}

QByteArray gbk(const QString &text)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(text);
}

// Low byte first and without a terminator: "A" gives 41 00. Callers store the length separately.
QByteArray utf16(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// FAT32 volume at kStart: 1 sector per cluster, 32 reserved sectors, two
// FATs of 8 sectors, root directory at cluster 2.
constexpr uint64_t kFatFirstSector = kStart + 32;
// Sector 100 + 32 + 2 * 8 = 148. Cluster numbers start at 2, so this is the first sector of
// cluster 2.
constexpr uint64_t kFatDataSector = kFatFirstSector + 16;

void fat32Volume(CraftedDisk &d, uint8_t sectorsPerCluster = 1)
{
    d.putBytes(byteOf(kStart), QByteArray::fromHex("EB5890"));
    d.put8(byteOf(kStart) + 13, sectorsPerCluster);
    d.put16(byteOf(kStart) + 14, 32);
    d.put8(byteOf(kStart) + 16, 2);
    d.put32(byteOf(kStart) + 36, 8);
    d.put32(byteOf(kStart) + 44, 2);
}
void fatNext(CraftedDisk &d, uint32_t cluster, uint32_t next)
{
    d.put32(byteOf(kFatFirstSector) + 4 * cluster, next);
}
// Directory entry `index` of cluster `cluster` (1 sector per cluster).
void fatEntry(CraftedDisk &d, uint32_t cluster, int index, const QByteArray &name11, uint8_t attributes)
{
    const uint64_t entry = byteOf(kFatDataSector + cluster - 2) + 32 * uint64_t(index);
    QByteArray name = name11.leftJustified(11, ' ', true);
    d.putBytes(entry, name);
    d.put8(entry + 11, attributes);
}

// exFAT volume at kStart: FAT at +24 (8 sectors), cluster heap at +64,
// root directory at cluster 4.
constexpr uint64_t kExfatFatSector = kStart + 24;
// Sector 164 holds cluster 2, so the default root, cluster 4, is sector 166.
constexpr uint64_t kExfatHeapSector = kStart + 64;

void exfatVolume(CraftedDisk &d, uint8_t clusterShift = 0, uint32_t rootCluster = 4)
{
    d.putBytes(byteOf(kStart),
               QByteArray("\xEB\x76\x90"
                          "EXFAT   ",
                          11));
    d.put32(byteOf(kStart) + 80, 24);
    d.put32(byteOf(kStart) + 84, 8);
    d.put32(byteOf(kStart) + 88, 64);
    d.put32(byteOf(kStart) + 96, rootCluster);
    d.put8(byteOf(kStart) + 109, clusterShift);
}
void exfatNext(CraftedDisk &d, uint32_t cluster, uint32_t next)
{
    d.put32(byteOf(kExfatFatSector) + 4 * cluster, next);
}
void exfatEntry(CraftedDisk &d, uint32_t cluster, int index, uint8_t type, const QString &text)
{
    const uint64_t entry = byteOf(kExfatHeapSector + cluster - 2) + 32 * uint64_t(index);
    d.put8(entry, type);
    d.put8(entry + 1, uint8_t(text.size()));
    d.putBytes(entry + 2, utf16(text));
}

// NTFS volume at kStart: 8 sectors per cluster, MFT at cluster 4; record 3
// holds attributes from offset 56.
constexpr uint64_t kVolumeRecordByte = (kStart + 32) * 512 + 3072;

// Cluster 4 of 8 sectors puts the MFT 32 sectors into the volume, and record 3 of 1024 bytes
// starts 3072 bytes later. Changing either boot field means changing kVolumeRecordByte too.
void ntfsVolume(CraftedDisk &d)
{
    d.putBytes(byteOf(kStart), QByteArray::fromHex("EB5290") + QByteArray("NTFS    "));
    d.put8(byteOf(kStart) + 13, 8);
    d.put32(byteOf(kStart) + 48, 4);
    d.putBytes(kVolumeRecordByte, "FILE");
    d.put16(kVolumeRecordByte + 44, 3);
    d.put16(kVolumeRecordByte + 20, 56);
}
// An attribute at record offset `at`; a value is placed at offset 24.
void ntfsAttribute(CraftedDisk &d, uint64_t at, uint8_t type, uint16_t length, const QString &value = {})
{
    d.put32(kVolumeRecordByte + at, type);
    d.put32(kVolumeRecordByte + at + 4, length);
    // The length is in bytes, two per UTF-16 unit: 4 for "资料", 0 for an attribute without a value.
    d.put32(kVolumeRecordByte + at + 16, uint32_t(value.size() * 2));
    d.put16(kVolumeRecordByte + at + 20, 24);
    d.putBytes(kVolumeRecordByte + at + 24, utf16(value));
}
// Each offset is the previous one plus its length: 56 + 96 = 152, + 104 = 256, + 48 = 304, + 40 =
// 344, where the end mark goes. The label has 48 - 24 = 24 bytes, so more than 12 units would run
// into the attribute at 304.
void ntfsUsualAttributes(CraftedDisk &d, const QString &label)
{
    ntfsAttribute(d, 56, 0x10, 96);
    ntfsAttribute(d, 152, 0x30, 104);
    ntfsAttribute(d, 256, 0x60, 48, label);
    ntfsAttribute(d, 304, 0x70, 40);
    d.put32(kVolumeRecordByte + 344, 0xFFFFFFFF);
}

struct LabelCase {
    const char *name;
    std::function<void(CraftedDisk &)> build;
    // Qt compares a null and an empty QString as equal, so QString() here accepts either.
    QString expected;
};

void runCases(const std::vector<LabelCase> &cases)
{
    for (const LabelCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new disk for each case keeps the entries of one out of the next.
        CraftedDisk disk(kDiskSectors);
        c.build(disk);
        EXPECT_EQ(readLabel(disk).label, c.expected);
    }
}

} // namespace

// The NTFS label is the $VOLUME_NAME value of record 3; a record that fails
// its checks or an attribute chain that breaks gives no label.
TEST(VolumeLabel, ReadsNtfsLabelFromVolumeRecord)
{
    runCases({
        {"label after the usual attributes",
         [](CraftedDisk &d) {
             ntfsVolume(d);
             ntfsUsualAttributes(d, QStringLiteral("资料"));
         },
         QStringLiteral("资料")},
        {"empty volume name",
         [](CraftedDisk &d) {
             ntfsVolume(d);
             ntfsUsualAttributes(d, QString());
         },
         QString()},
        {"the first attribute is not tested",
         [](CraftedDisk &d) {
             ntfsVolume(d);
             ntfsAttribute(d, 56, 0x60, 48, QStringLiteral("Skipped"));
             ntfsAttribute(d, 104, 0x60, 48, QStringLiteral("Taken"));
         },
         QStringLiteral("Taken")},
        {"zero attribute length",
         [](CraftedDisk &d) {
             ntfsVolume(d);
             ntfsAttribute(d, 56, 0x10, 0);
         },
         QString()},
        {"next attribute outside the sector",
         [](CraftedDisk &d) {
             ntfsVolume(d);
             ntfsAttribute(d, 56, 0x10, 0x1F0);
         },
         QString()},
        {"first attribute offset outside the sector",
         [](CraftedDisk &d) {
             ntfsVolume(d);
             ntfsUsualAttributes(d, QStringLiteral("X"));
             d.put16(kVolumeRecordByte + 20, 0x300);
         },
         QString()},
        {"not record 3",
         [](CraftedDisk &d) {
             ntfsVolume(d);
             ntfsUsualAttributes(d, QStringLiteral("X"));
             d.put16(kVolumeRecordByte + 44, 4);
         },
         QString()},
        {"no FILE signature",
         [](CraftedDisk &d) {
             ntfsVolume(d);
             ntfsUsualAttributes(d, QStringLiteral("X"));
             d.putBytes(kVolumeRecordByte, "BAAD");
         },
         QString()},
        {"value running off the sector ends there",
         [](CraftedDisk &d) {
             ntfsVolume(d);
             ntfsAttribute(d, 56, 0x10, 424);
             ntfsAttribute(d, 480, 0x60, 16, QStringLiteral("ABCDEFGH")); // value at 504..519
         },
         QStringLiteral("ABCD")},
        {"unknown jump", [](CraftedDisk &d) { d.putBytes(byteOf(kStart), QByteArray::fromHex("EB6390")); }, QString()},
    });
}

// The FAT label entry is the first one with attributes exactly 0x08 that is
// not deleted, found along the root chain; its name ends at the first space
// and is GBK text.
TEST(VolumeLabel, ReadsFat32LabelEntryAsGbkText)
{
    runCases({
        {"label in the second cluster of the root",
         [](CraftedDisk &d) {
             fat32Volume(d);
             fatEntry(d, 2, 0, "README  TXT", 0x20);
             fatEntry(d, 2, 1, "OLD LABEL", 0x08);
             d.put8(byteOf(kFatDataSector) + 32, 0xE5); // deleted
             fatEntry(d, 2, 2, "ALSO NOT", 0x28);       // archive + label bits
             fatEntry(d, 2, 3, "LONG NAME", 0x0F);      // long-name entry
             fatNext(d, 2, 3);
             fatEntry(d, 3, 5, "WORK DISK", 0x08);
             fatNext(d, 3, 0x0FFFFFFF);
         },
         QStringLiteral("WORK")},
        {"GBK label",
         [](CraftedDisk &d) {
             fat32Volume(d);
             fatEntry(d, 2, 0, gbk(QStringLiteral("照片 DATA")), 0x08);
         },
         QStringLiteral("照片")},
        {"eleven bytes without a space",
         [](CraftedDisk &d) {
             fat32Volume(d);
             fatEntry(d, 2, 0, "ABCDEFGHIJK", 0x08);
             d.putBytes(byteOf(kFatDataSector) + 12, "Z");
         },
         QStringLiteral("ABCDEFGHIJK")},
        {"next cluster 2 ends the chain",
         [](CraftedDisk &d) {
             fat32Volume(d);
             fatNext(d, 2, 2);
             fatEntry(d, 3, 0, "NOPE", 0x08);
         },
         QString()},
        {"next cluster beyond the FAT ends the chain",
         [](CraftedDisk &d) {
             fat32Volume(d);
             fatNext(d, 2, 8 * 128);
             d.putBytes(byteOf(kFatDataSector + 8 * 128 - 2), QByteArray("NOPE       \x08", 12));
         },
         QString()},
        {"jump EB 3C 90 is read with the FAT32 layout",
         [](CraftedDisk &d) {
             fat32Volume(d);
             d.put8(byteOf(kStart) + 1, 0x3C);
             fatEntry(d, 2, 0, "OLDFAT", 0x08);
         },
         QStringLiteral("OLDFAT")},
    });
}

// A root chain that loops back, or a chain through the whole FAT with
// absurdly large clusters, must end after a bounded number of reads.
TEST(VolumeLabel, FatChainWalksAreBounded)
{
    {
        SCOPED_TRACE("loop 2 -> 3 -> 2");
        CraftedDisk disk(kDiskSectors);
        fat32Volume(disk);
        fatNext(disk, 2, 3);
        fatNext(disk, 3, 2);
        const LabelResult r = readLabel(disk);
        EXPECT_EQ(r.label, QString());
        // Room for the boot sector plus one directory and one FAT sector for each of the two
        // clusters.
        EXPECT_LE(r.reads, 5);
    }
    {
        SCOPED_TRACE("long chain of 128-sector clusters");
        CraftedDisk disk(kDiskSectors);
        fat32Volume(disk, 128);
        // Links 2 to 3 and so on up to 1023, the last cluster the FAT covers: 1022 clusters, or
        // 130816 sectors if all were read.
        for (uint32_t k = 2; k < 8 * 128 - 1; ++k)
            fatNext(disk, k, k + 1);
        const LabelResult r = readLabel(disk);
        EXPECT_EQ(r.label, QString());
        EXPECT_LE(uint64_t(r.reads), kMaxLabelDirectorySectors + 64);
    }
    {
        SCOPED_TRACE("zero sectors per cluster along a long chain");
        CraftedDisk disk(kDiskSectors);
        // Clusters without sectors add nothing to a count of directory sectors, so the walk needs
        // a bound on its steps as well.
        fat32Volume(disk, 0);
        for (uint32_t k = 2; k < 8 * 128 - 1; ++k)
            fatNext(disk, k, k + 1);
        const LabelResult r = readLabel(disk);
        // One read for each of the 1024 FAT links, plus the boot sector.
        EXPECT_LE(r.reads, 8 * 128 + 1);
    }
}

// exFAT labels are 0x83 entries in the root chain; the last one wins, at
// most 11 UTF-16 units up to the first NUL.
TEST(VolumeLabel, ReadsLastExfatLabelEntryOfRootChain)
{
    runCases({
        {"last label entry wins",
         [](CraftedDisk &d) {
             exfatVolume(d);
             exfatEntry(d, 4, 0, 0x83, QStringLiteral("First"));
             exfatEntry(d, 4, 1, 0x81, QString());
             exfatNext(d, 4, 5);
             exfatEntry(d, 5, 3, 0x83, QStringLiteral("备份 Backup"));
             exfatEntry(d, 5, 4, 0x03, QStringLiteral("Deleted"));
             exfatNext(d, 5, 0xFFFFFFFF);
         },
         QStringLiteral("备份 Backup")},
        {"at most 11 units",
         [](CraftedDisk &d) {
             exfatVolume(d);
             exfatEntry(d, 4, 0, 0x83, QStringLiteral("ABCDEFGHIJKLMNO"));
         },
         QStringLiteral("ABCDEFGHIJK")},
        {"next values below 5 end the chain",
         [](CraftedDisk &d) {
             exfatVolume(d);
             exfatNext(d, 4, 4);
             exfatEntry(d, 4, 0, 0x83, QStringLiteral("Here"));
         },
         QStringLiteral("Here")},
        {"no label entry",
         [](CraftedDisk &d) {
             exfatVolume(d);
             exfatEntry(d, 4, 0, 0x81, QString());
         },
         QString()},
        {"root cluster 0 reads nothing",
         [](CraftedDisk &d) {
             exfatVolume(d, 0, 0);
             exfatEntry(d, 4, 0, 0x83, QStringLiteral("No"));
         },
         QString()},
        {"EB 76 90 without EXFAT",
         [](CraftedDisk &d) {
             exfatVolume(d);
             d.putBytes(byteOf(kStart) + 3, "NTFS ");
             exfatEntry(d, 4, 0, 0x83, QStringLiteral("No"));
         },
         QString()},
    });
}

// A looping exFAT chain and a cluster of 2^31 sectors end within the caps.
TEST(VolumeLabel, ExfatChainWalksAreBounded)
{
    {
        SCOPED_TRACE("loop 5 -> 6 -> 5");
        CraftedDisk disk(kDiskSectors);
        // The root is 5 so that both links are 5 or more, and the rule that smaller values end the
        // chain cannot stop this loop.
        exfatVolume(disk, 0, 5);
        exfatNext(disk, 5, 6);
        exfatNext(disk, 6, 5);
        // Placed in the second cluster, so the walk has to follow one link before the loop closes.
        exfatEntry(disk, 6, 0, 0x83, QStringLiteral("Loop"));
        const LabelResult r = readLabel(disk);
        EXPECT_EQ(r.label, QStringLiteral("Loop"));
        EXPECT_LE(r.reads, 5);
    }
    {
        SCOPED_TRACE("2^31 sectors per cluster");
        CraftedDisk disk(kDiskSectors);
        exfatVolume(disk, 31, 2);
        exfatEntry(disk, 2, 0, 0x83, QStringLiteral("Huge"));
        const LabelResult r = readLabel(disk);
        EXPECT_EQ(r.label, QStringLiteral("Huge"));
        // The label is in the first sector, but a later entry could replace it, so the search goes
        // on until the cap stops it.
        EXPECT_LE(uint64_t(r.reads), kMaxLabelDirectorySectors + 2);
    }
}

// A real FAT16 boot sector (jump EB 3C 90) read with the FAT32 layout
// points at sectors that hold no directory: no label, and no hang.
TEST(VolumeLabel, RealFat16VolumeEndsQuickly)
{
    SKIP_WITHOUT_IMAGES(kPartitionImages);

    CraftedRig rig;
    EngineState &state = rig.state;
    state.driveHandle.reset(openReadOnly(imageIn(kPartitionImages, QStringLiteral("fat16.img"))));
    ASSERT_TRUE(state.driveHandle.isOpen());
    uint8_t boot[512] = {};
    state.driveHandle.readSector(0, boot);
    ASSERT_EQ(boot[1], 0x3C);
    EXPECT_EQ(volumeLabel(state.driveHandle, 0), QString());
}
