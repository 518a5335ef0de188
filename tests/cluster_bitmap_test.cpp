// The cluster bitmap ($Bitmap, MFT record 6) on small hand-built volumes:
// the bit order, a bitmap that cannot be trusted (which must never mark a
// cluster in use), which MFT's bitmap is read, and the tooltip of a
// deleted file whose clusters are in use again.
#include "deleted/deleted_files.h"
#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "ntfs/cluster_bitmap.h"
#include "ntfs_fixtures.h"
#include "volume/clusters_in_use.h"

#include <QStandardItem>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>

using namespace fixtures;

namespace {

// Clusters 0 and 2, 8 to 15 and 31 are in use (least significant bit
// first).
const Bytes kBitmap = {0x05, 0xFF, 0x00, 0x80};

// Guards the bit order (a most-significant-first reading marks clusters 5,
// 7 and 24 instead), the byte edges of a count, and counts past the end.
TEST(ClusterBitmap, CountsTheClustersMarkedInUse)
{
    struct Case {
        uint64_t first;
        uint64_t count;
        uint64_t inUse;
    };
    const Case cases[] = {
        {0, 1, 1},
        {1, 1, 0},
        {2, 1, 1},
        {5, 1, 0},
        {7, 1, 0},
        {0, 8, 2},
        {2, 7, 2},
        {7, 2, 1},
        {3, 14, 8},
        {24, 7, 0},
        {24, 8, 1},
        {31, 1, 1},
        // Clusters past the bitmap are free, however far the count goes.
        {30, 10, 1},
        {0, UINT64_MAX, 11},
        {32, 5, 0},
        {UINT64_MAX - 1, 10, 0},
    };
    const ByteView bitmap(kBitmap.data(), kBitmap.size());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        EXPECT_EQ(clustersMarkedInUse(bitmap, c.first, c.count), c.inUse);
    }
}

// A volume of 2-sector clusters at sector 64 of a small drive: the MFT 32
// sectors in (clusters 16 to 63 hold its 48 records), record 6 holding a
// bitmap of kBitmap's clusters in cluster 70.
constexpr uint64_t kStart = 64;
constexpr int32_t kSectorsPerCluster = 2;
constexpr uint64_t kMftRelative = 32;
constexpr uint64_t kBitmapCluster = 70;
constexpr uint64_t kDriveSectors = 512;

uint64_t clusterSector(uint64_t cluster)
{
    return kStart + cluster * kSectorsPerCluster;
}

// Record 6 with a non-resident $DATA of `dataSize` bytes over `runlist`.
Record bitmapRecord(const Bytes &runlist, uint64_t dataSize, uint32_t number = kClusterBitmapRecord, uint16_t flags = 1)
{
    Record r(number, flags);
    r.standardInformation();
    r.fileName(5, QStringLiteral("$Bitmap"));
    r.nonResident(0x80, runlist, dataSize);
    r.end();
    r.seal();
    return r;
}

// A runlist of one run of `clusters` clusters at cluster `first` (both
// below 128), relative to cluster 0.
Bytes oneRun(uint64_t first, uint64_t clusters)
{
    return {0x11, uint8_t(clusters), uint8_t(first), 0x00};
}

// An NTFS boot sector naming the MFT at `mftCluster`, for a volume of
// `sectors` sectors.
Bytes bootSector(int sectorsPerCluster, uint64_t mftCluster, uint64_t sectors)
{
    Bytes boot(512, 0);
    boot[0] = 0xEB;
    boot[1] = 0x52;
    boot[2] = 0x90;
    boot[0x0D] = uint8_t(sectorsPerCluster);
    put(&boot[0x28], sectors, 8);
    put(&boot[0x30], mftCluster, 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    return boot;
}

struct BitmapVolume {
    Image image{kDriveSectors};
    HeadlessUi ui{nullptr};
    EngineState state{&ui, nullptr, nullptr};

    BitmapVolume()
    {
        image.write(kStart + kMftRelative + 2 * kClusterBitmapRecord, bitmapRecord(oneRun(kBitmapCluster, 1), 4).bytes);
        image.write(clusterSector(kBitmapCluster), kBitmap);
    }
    std::optional<uint64_t> inUse(const std::vector<DataRun> &runs)
    {
        Volume volume = image.volume({}, kStart, kSectorsPerCluster);
        return clustersInUse(volume, Sector(kStart + kMftRelative), runs);
    }
};

DataRun run(uint64_t cluster, int64_t clusters)
{
    return DataRun{int64_t(clusterSector(cluster)), clusters, false};
}

// The runs every case asks about: clusters 0..3 (two in use), 8..15 (all
// in use), a hole, and a run that starts before the volume.
const std::vector<DataRun> kRuns = {run(0, 4), run(8, 8), DataRun{0, 100, true},
                                    DataRun{int64_t(kStart - 8), 4, false}};
constexpr uint64_t kRunsInUse = 10;

// Guards the rule that a bitmap that cannot be trusted marks nothing in
// use (a missing, foreign or free record 6, a resident or oversized
// $DATA, runs that end before the bitmap does, a bitmap past the drive's
// end), and the choice of the bitmap the boot sector's MFT holds.
TEST(ClusterBitmap, AnUntrustedBitmapMarksNothing)
{
    struct Case {
        const char *what;
        std::function<void(Image &)> alter;
        std::optional<uint64_t> inUse;
    };
    const uint64_t record6 = kStart + kMftRelative + 2 * kClusterBitmapRecord;
    // A second MFT, 100 clusters in, whose bitmap marks every cluster.
    const uint64_t otherMftCluster = 100;
    const auto otherMft = [&](Image &image) {
        image.write(clusterSector(otherMftCluster) + 2 * kClusterBitmapRecord,
                    bitmapRecord(oneRun(kBitmapCluster + 1, 1), 4).bytes);
        image.write(clusterSector(kBitmapCluster + 1), Bytes(4, 0xFF));
    };
    const std::vector<Case> cases = {
        {"sound", [](Image &) {}, kRunsInUse},
        {"no record 6", [&](Image &i) { i.write(record6, Bytes(1024, 0)); }, std::nullopt},
        {"record 7 where 6 belongs",
         [&](Image &i) { i.write(record6, bitmapRecord(oneRun(kBitmapCluster, 1), 4, 7).bytes); }, std::nullopt},
        {"record 6 not in use",
         [&](Image &i) { i.write(record6, bitmapRecord(oneRun(kBitmapCluster, 1), 4, 6, 0).bytes); }, std::nullopt},
        {"resident bitmap",
         [&](Image &i) {
             Record r(kClusterBitmapRecord, 1);
             r.standardInformation();
             r.resident(0x80, Bytes(4, 0xFF));
             r.end();
             i.write(record6, r.seal().bytes);
         },
         std::nullopt},
        {"bitmap larger than the drive's clusters need",
         [&](Image &i) { i.write(record6, bitmapRecord(oneRun(kBitmapCluster, 2), 2048).bytes); }, std::nullopt},
        {"runlist ends before the bitmap", [&](Image &i) { i.write(record6, bitmapRecord({0x00}, 4).bytes); },
         std::nullopt},
        {"bitmap past the drive's end",
         [&](Image &i) {
             i.write(record6, bitmapRecord({0x21, 0x01, 0xFA, 0x00, 0x00}, 4).bytes);
         },
         std::nullopt},
        {"boot sector's MFT",
         [&](Image &i) {
             otherMft(i);
             i.write(kStart, bootSector(kSectorsPerCluster, otherMftCluster, kDriveSectors - kStart - 1));
         },
         12},
        {"boot sector of another cluster size",
         [&](Image &i) {
             otherMft(i);
             i.write(kStart, bootSector(8, otherMftCluster / 4, kDriveSectors - kStart - 1));
         },
         kRunsInUse},
        {"boot sector's MFT without a bitmap",
         [&](Image &i) {
             i.write(kStart, bootSector(kSectorsPerCluster, otherMftCluster, kDriveSectors - kStart - 1));
         },
         kRunsInUse},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BitmapVolume v;
        c.alter(v.image);
        EXPECT_EQ(v.inUse(kRuns), c.inUse);
    }
}

// ---- deleted files on a hand-built MFT ------------------------------------

constexpr uint64_t kMftSector = kStart + kMftRelative;
constexpr int64_t kRecords = 48;

void putRecord(Image &image, Record &record, uint32_t number)
{
    record.end();
    record.seal();
    image.write(kMftSector + 2 * number, record.bytes);
}

// A deleted file in the root whose $DATA runs over `runlist`.
void deletedFile(Image &image, uint32_t number, const QString &name, const Bytes &runlist, uint32_t parent = 5)
{
    Record r(number, 0);
    r.standardInformation();
    r.fileName(parent, name);
    r.nonResident(0x80, runlist, 4096);
    putRecord(image, r, number);
}

// An attribute list entry naming the record that holds an attribute.
Bytes listEntry(uint32_t type, uint64_t startVcn, uint32_t record)
{
    Bytes e(0x20, 0);
    put(&e[0x00], type, 4);
    put(&e[0x04], 0x20, 2);
    e[0x07] = 0x1A;
    put(&e[0x08], startVcn, 8);
    put(&e[0x10], record, 8);
    return e;
}

// The volume's own records, the folders of a recycle bin, and the deleted
// files:
//   30 taken.bin     clusters 8..10, in use again
//   31 free.bin      clusters 4..7, still free
//   32 small.txt     resident
//   33 listed.bin    $DATA in two extents, in records 34 (clusters 1..3,
//                    one in use) and 35 (clusters 12..13, both in use)
//   38 $RAB12CD.txt  a recycled file, clusters 14..15, in use again, whose
//                    "$I" (39) keeps C:\Users\ann\report.txt
//   40 relisted.bin  $DATA in record 41, which now holds an extent of
//                    another file (base record 42) over clusters 8..10
void fillVolume(Image &image)
{
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 11u}) {
        Record r(n, n == 5 ? 3 : 1);
        r.standardInformation();
        r.fileName(5, QStringLiteral("$Sys%1").arg(n));
        putRecord(image, r, n);
    }
    deletedFile(image, 30, QStringLiteral("taken.bin"), oneRun(8, 3));
    deletedFile(image, 31, QStringLiteral("free.bin"), oneRun(4, 4));
    {
        Record r(32, 0);
        r.standardInformation();
        r.fileName(5, QStringLiteral("small.txt"));
        r.resident(0x80, Bytes(40, 'x'));
        putRecord(image, r, 32);
    }
    {
        Record base(33, 0);
        base.standardInformation();
        base.resident(0x20, listEntry(0x30, 0, 33) + listEntry(0x80, 0, 34) + listEntry(0x80, 3, 35));
        base.fileName(5, QStringLiteral("listed.bin"));
        putRecord(image, base, 33);
        Record relisted(40, 0);
        relisted.standardInformation();
        relisted.resident(0x20, listEntry(0x30, 0, 40) + listEntry(0x80, 0, 41));
        relisted.fileName(5, QStringLiteral("relisted.bin"));
        putRecord(image, relisted, 40);
        for (const auto &[number, owner, vcn, runlist] :
             {std::tuple<uint32_t, uint32_t, uint64_t, Bytes>{34, 33, 0, oneRun(1, 3)},
              {35, 33, 3, oneRun(12, 2)},
              {41, 42, 0, oneRun(8, 3)}}) {
            Record extension(number, 0);
            put(&extension.bytes[0x20], owner, 8); // its base record
            const uint64_t at = extension.nonResident(0x80, runlist, 4096);
            extension.putValue(at + 0x10, vcn, 8);
            putRecord(image, extension, number);
        }
    }
    for (const auto &[number, parent, name] :
         {std::tuple<uint32_t, uint32_t, QString>{36, 5, QStringLiteral("$Recycle.Bin")},
          {37, 36, QStringLiteral("S-1-5-21-1")}}) {
        Record r(number, 3);
        r.standardInformation();
        r.fileName(parent, name);
        putRecord(image, r, number);
    }
    deletedFile(image, 38, QStringLiteral("$RAB12CD.txt"), oneRun(14, 2), 37);
    {
        const QString path = QStringLiteral("C:\\Users\\ann\\report.txt");
        Record r(39, 1);
        r.standardInformation();
        r.fileName(37, QStringLiteral("$IAB12CD.txt"));
        Bytes value = le(2, 8) + le(100, 8) + le(0, 8) + le(uint64_t(path.size()) + 1, 4);
        for (QChar c : path + QChar(0))
            value = value + le(c.unicode(), 2);
        r.resident(0x80, value);
        putRecord(image, r, 39);
    }
}

// Every row below the collection rows that has a tooltip, by path.
std::map<std::string, std::string> tooltips(const QStandardItemModel &model)
{
    std::map<std::string, std::string> found;
    std::function<void(const QStandardItem *, const QString &)> walk = [&](const QStandardItem *row,
                                                                           const QString &path) {
        for (int i = 0; i < row->rowCount(); ++i) {
            const QStandardItem *child = row->child(i, ColName);
            const QString childPath = path + QLatin1Char('/') + child->text();
            if (!child->toolTip().isEmpty())
                found[childPath.toStdString()] = child->toolTip().toStdString();
            walk(child, childPath);
        }
    };
    for (int i = 0; i < model.rowCount(); ++i)
        walk(model.item(i, ColName), model.item(i, ColName)->text());
    return found;
}

std::string tip(int inUse, int total)
{
    return QStringLiteral("此文件的 %1 个簇中有 %2 个已被其他文件使用，内容可能已被覆盖")
        .arg(total)
        .arg(inUse)
        .toStdString();
}

// Guards the tooltip of deleted files whose clusters are in use again: on
// a file whose runs are in its own record, on one whose runs lie in
// extension records an attribute list names (counted over every extent,
// and none from a record that another file's extent now fills),
// on a recycled file's row in the bin and at its former path (not on the
// folders of that path); none on files whose clusters are free, on
// resident files, and none at all while the bitmap is unknown.
TEST(ClusterBitmap, DeletedFilesWhoseClustersAreInUseSaySo)
{
    const std::map<std::string, std::string> marked = {
        {"删除过的文件/taken.bin", tip(3, 3)},
        {"删除过的文件/listed.bin", tip(3, 5)},
        {"删除过的文件/回收站/S-1-5-21-1/$RAB12CD.txt", tip(2, 2)},
        {"删除过的文件/Users/ann/report.txt", tip(2, 2)},
    };
    for (const bool bitmapKnown : {true, false}) {
        SCOPED_TRACE(bitmapKnown ? "bitmap known" : "record 6 unreadable");
        BitmapVolume v;
        fillVolume(v.image);
        if (!bitmapKnown)
            v.image.write(kMftSector + 2 * kClusterBitmapRecord, Bytes(1024, 0xEE));
        Volume read = v.image.volume({{int64_t(kMftSector), kRecords}}, kStart, kSectorsPerCluster);
        QStandardItem *volume =
            addVolumeRow(v.state.resultModel.get(), new QStandardItem(QStringLiteral("C:")),
                         {{ColFileSystem, QStringLiteral("NTFS")}, {ColPartitionStart, QString::number(kStart)}});
        detectDeletedFiles(v.state, read, volume);
        const std::map<std::string, std::string> expected = bitmapKnown ? marked : std::map<std::string, std::string>();
        EXPECT_EQ(tooltips(*v.state.resultModel), expected);
    }
}

} // namespace
