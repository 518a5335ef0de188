// The lost-partition command on a physical-disk row: real disks whose
// partition table lost its volumes, searched through salvagent-cli and
// compared with what was written and with The Sleuth Kit; small crafted
// disks for the order and numbering of the rows, volumes known already,
// the floor of the full-disk probe, the cluster size of volumes found
// through their MFT, and hostile sectors.
#include "images/disk_fixtures.h"
#include "ntfs_fixtures.h"
#include "support/cli_run.h"
#include "support/test_support.h"

#include "app/main_window.h"
#include "disk/size_text.h"
#include "engine/engine_state.h"
#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "ntfs/mft_record.h"
#include "platform/drives.h"
#include "scan/disk_list_reload.h"
#include "scan/scan_driver.h"
#include "search/disk_search.h"
#include "search/free_space_search.h"
#include "search/lost_partitions.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/sleuthkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

const QString kCompletion = QStringLiteral("构建目录树完毕，请勾选需要恢复的数据，右击复制出来。");

QString rowName(int number)
{
    return QStringLiteral("恢复的分区%1").arg(number);
}

// ---- the disks of make-lost-partitions.sh ----------------------------------

const ImageSet kLostImages{QStringLiteral("make-lost-partitions.sh"),
                           QStringLiteral("lost"),
                           {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                            QStringLiteral("python3"), QStringLiteral("flock"), QStringLiteral("fls")},
                           true,
                           1200};
QString lostFolder()
{
    return imageFolder(kLostImages.folder);
}

struct LostVolume {
    uint64_t start = 0;
    int sectorsPerCluster = 0;
    uint64_t mftRelative = 0;
    uint64_t sectors = 0;
};

// NAME START SECTORS SECTORS-PER-CLUSTER MFT-RELATIVE, one volume a line.
std::map<QString, LostVolume> layout(const QString &name)
{
    std::map<QString, LostVolume> volumes;
    QFile file(lostFolder() + QLatin1Char('/') + name + QStringLiteral(".layout"));
    if (!file.open(QIODevice::ReadOnly))
        return volumes;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 5)
            volumes[QString::fromUtf8(f[0])] = {f[1].toULongLong(), f[3].toInt(), f[4].toULongLong(),
                                                f[2].toULongLong()};
    }
    return volumes;
}

// What was written to a volume: every folder ("d") and file (its sha256),
// by path from the root.
std::map<QString, QByteArray> manifest(const QString &volume)
{
    std::map<QString, QByteArray> entries;
    for (const ManifestEntry &entry : treeManifest(imageIn(kLostImages, volume + QStringLiteral(".manifest"))))
        entries[entry.path] = entry.folder ? QByteArray("d") : entry.sha256;
    return entries;
}

std::set<QString> pathsOf(const std::map<QString, QByteArray> &entries)
{
    std::set<QString> paths;
    for (const auto &entry : entries)
        paths.insert(entry.first);
    return paths;
}

// The names The Sleuth Kit lists on the volume at `start`, without the
// system files and its virtual folder (names starting with "$") and
// without named streams.
std::set<QString> flsPaths(const QString &image, uint64_t start)
{
    std::set<QString> paths;
    for (const FlsEntry &entry : flsListing(image, {QStringLiteral("-r"), QStringLiteral("-p")}, start))
        if (entry.isUserName())
            paths.insert(entry.path);
    return paths;
}

CliRun cli(const QString &image, const QStringList &steps)
{
    return runCli(QStringList{QStringLiteral("--drive"), lostFolder() + QLatin1Char('/') + image} + steps);
}

struct ImageCase {
    const char *what;
    const char *image;
    const char *layout;
    int diskRow;               // the "物理盘0" row of the disk list
    std::vector<QString> lost; // the volumes no table entry describes, by start
};

const std::vector<ImageCase> &imageCases()
{
    static const std::vector<ImageCase> cases = {
        {"sector 0 zeroed", "lost-nombr.img", "lost-table", 0, {"v1", "v2", "v3"}},
        {"table entries zeroed, 55 AA kept", "lost-noentries.img", "lost-table", 0, {"v1", "v2", "v3"}},
        {"only the first entry left", "lost-first.img", "lost-table", 1, {"v2", "v3"}},
        {"the whole table left", "lost-table.img", "lost-table", 3, {}},
        {"only the full-disk probe and the neighbour search reach them",
         "lost-probe.img",
         "lost-probe",
         0,
         {"c", "a", "b"}},
    };
    return cases;
}

class LostPartitionImages : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_IMAGES(kLostImages); }
};

} // namespace

// One row per volume the table no longer describes, in start order, with
// its start, MFT offset and cluster size, and every file and folder below
// it once opened. Guards: a table volume found again; a volume missed by
// one of the walks; the quick search not reaching past the last whole
// cylinder; a found volume shown without its size; a volume found through its MFT given 8 sectors per cluster
// while its boot sector says 1; a wrong start, which lists wrong records.
TEST_F(LostPartitionImages, RowsForExactlyTheVolumesTheTableLost)
{
    for (const ImageCase &c : imageCases()) {
        SCOPED_TRACE(c.what);
        const std::map<QString, LostVolume> volumes = layout(QString::fromLatin1(c.layout));
        const CliRun run = cli(QString::fromLatin1(c.image),
                               {QStringLiteral("scan"), QString::number(c.diskRow), QStringLiteral("open-all"),
                                QStringLiteral("tree"), QStringLiteral("status")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList out = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(out.isEmpty());
        EXPECT_EQ(out.last(), kCompletion);

        const QList<TreeRow> lines = treeRows(run.out, 2 + ResultColumnCount);
        std::vector<const TreeRow *> tops;
        for (const TreeRow &line : lines)
            if (!line.name.contains(QLatin1Char('/')))
                tops.push_back(&line);
        ASSERT_EQ(tops.size(), c.lost.size());
        for (size_t k = 0; k < c.lost.size(); ++k) {
            SCOPED_TRACE(c.lost[k].toStdString());
            const LostVolume &volume = volumes.at(c.lost[k]);
            const QString name = rowName(int(k) + 1);
            const QStringList &columns = tops[k]->columns;
            EXPECT_EQ(tops[k]->name, name);
            EXPECT_EQ(columns.at(ColName), name);
            EXPECT_EQ(columns.at(ColFileSystem), QStringLiteral("NTFS"));
            EXPECT_EQ(columns.at(ColPartitionStart), QString::number(volume.start));
            EXPECT_EQ(columns.at(ColMftStart), QString::number(volume.mftRelative));
            EXPECT_EQ(columns.at(ColClusterSectors), QString::number(volume.sectorsPerCluster));
            EXPECT_EQ(columns.at(ColRead), kFoundVolumeTag);
            // Its size, from its boot sector or (b, which has none left)
            // its cluster bitmap: volumes found at one start differ by it.
            EXPECT_EQ(columns.at(ColSize), formatBytes(volume.sectors * 512));
            for (ResultColumn empty : {ColCreated, ColRecordNumber, ColAccessed})
                EXPECT_TRUE(columns.at(empty).isEmpty()) << "column " << int(empty);

            std::set<QString> listed;
            for (const TreeRow &line : lines)
                if (line.name.startsWith(name + QLatin1Char('/')))
                    listed.insert(line.name.mid(name.size() + 1));
            EXPECT_EQ(listed, pathsOf(manifest(c.lost[k])));
            // b has no boot sector left for the oracle to read.
            if (c.lost[k] != QLatin1String("b")) {
                EXPECT_EQ(listed,
                          flsPaths(lostFolder() + QLatin1Char('/') + QString::fromLatin1(c.image), volume.start));
            }
        }
    }
}

// Copying the ticked found volumes writes every file as it was written:
// wrong starts or cluster sizes read other clusters.
TEST_F(LostPartitionImages, CopiesOfFoundVolumesMatchWhatWasWritten)
{
    for (const ImageCase &c : imageCases()) {
        if (c.lost.empty())
            continue;
        SCOPED_TRACE(c.what);
        QTemporaryDir destination;
        QStringList steps = {QStringLiteral("scan"), QString::number(c.diskRow)};
        for (size_t k = 0; k < c.lost.size(); ++k)
            steps << QStringLiteral("tick") << rowName(int(k) + 1);
        steps << QStringLiteral("copy") << destination.path();
        const CliRun run = cli(QString::fromLatin1(c.image), steps);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

        for (size_t k = 0; k < c.lost.size(); ++k) {
            SCOPED_TRACE(c.lost[k].toStdString());
            const QDir volume(destination.path() + QLatin1Char('/') + rowName(int(k) + 1));
            std::map<QString, QByteArray> copied;
            for (const auto &[relative, path] : filesBelow(volume.path(), Below::FilesAndFolders))
                copied[relative] = path == QLatin1String("d") ? QByteArray("d") : sha256Of(path);
            EXPECT_EQ(copied, manifest(c.lost[k]));
        }
    }
}

// ---- crafted disks ---------------------------------------------------------

namespace {

// A minimal NTFS volume on a crafted disk: boot sector and backup, MFT
// record 0 mapping 65 records, the root (record 5) and one file (record
// 64) in it.
struct CraftedVolume {
    uint64_t start = 0;
    uint64_t totalSectors = 0; // the boot sector's count; the backup lies there
    int sectorsPerCluster = 8;
    int32_t mftCluster = 4;
    bool bootSector = true;
    bool backupBootSector = true;
    bool emptyRoot = false;
    int32_t bootMftCluster = 0; // what the boot sectors say; 0: mftCluster
    QByteArray mftRunlist;      // record 0's $DATA runlist; empty: one run over the MFT
    uint64_t bitmapSectors = 0; // the volume size its $Bitmap (record 6) gives; 0: no record 6

    uint64_t mftSector() const { return start + uint64_t(sectorsPerCluster) * uint64_t(mftCluster); }
};

constexpr uint32_t kFileRecord = 64;

void putBootSector(CraftedDisk &disk, uint64_t sector, const CraftedVolume &v, uint64_t totalSectors)
{
    const uint64_t at = sector * 512;
    disk.putBytes(at, QByteArray::fromHex("EB5290") + QByteArray("NTFS    "));
    disk.put16(at + 11, 512);
    disk.put8(at + 13, uint8_t(v.sectorsPerCluster));
    disk.put64(at + 40, totalSectors);
    disk.put64(at + 48, uint64_t(int64_t(v.bootMftCluster ? v.bootMftCluster : v.mftCluster)));
    disk.put8(at + 64, 0xF6); // 1024-byte records
    disk.bootSignature(sector);
}

void putRecord(CraftedDisk &disk, uint64_t sector, fixtures::Record &record)
{
    record.end();
    record.seal();
    disk.putBytes(sector * 512,
                  QByteArray(reinterpret_cast<const char *>(record.bytes.data()), int(record.bytes.size())));
}

void putVolume(CraftedDisk &disk, const CraftedVolume &v)
{
    using namespace fixtures;
    if (v.bootSector)
        putBootSector(disk, v.start, v, v.totalSectors);
    if (v.backupBootSector)
        putBootSector(disk, v.start + v.totalSectors, v, v.totalSectors);

    // One run from the MFT cluster long enough for record 64.
    const uint64_t clusters =
        (2 * (kFileRecord + 1) + uint64_t(v.sectorsPerCluster) - 1) / uint64_t(v.sectorsPerCluster);
    Bytes runlist = {0x42};
    runlist = runlist + le(clusters, 2) + le(uint64_t(v.mftCluster), 4) + Bytes{0x00};
    if (!v.mftRunlist.isNull())
        runlist = Bytes(v.mftRunlist.begin(), v.mftRunlist.end());
    Record zero(0, 1);
    zero.standardInformation();
    zero.fileName(5, QStringLiteral("$MFT"));
    zero.nonResident(0x80, runlist, clusters * uint64_t(v.sectorsPerCluster) * 512);
    putRecord(disk, v.mftSector(), zero);

    if (v.bitmapSectors != 0) {
        // One bit per cluster.
        Record bitmap(6, 1);
        bitmap.standardInformation();
        bitmap.fileName(5, QStringLiteral("$Bitmap"));
        const uint64_t bytes = v.bitmapSectors / uint64_t(v.sectorsPerCluster) / 8;
        bitmap.nonResident(0x80, Bytes{0x11, 0x01, 0x02, 0x00}, bytes);
        putRecord(disk, v.mftSector() + 2 * 6, bitmap);
    }

    Record root(kRootRecord, 3);
    root.standardInformation();
    root.fileName(5, QStringLiteral("."));
    std::vector<Bytes> entries;
    if (!v.emptyRoot)
        entries.push_back(indexEntry(kFileRecord, 5, QStringLiteral("file-%1.txt").arg(v.start)));
    root.resident(0x90, indexRootValue(entries));
    putRecord(disk, v.mftSector() + 2 * kRootRecord, root);

    if (!v.emptyRoot) {
        Record file(kFileRecord, 1);
        file.standardInformation();
        file.fileName(5, QStringLiteral("file-%1.txt").arg(v.start));
        const QByteArray contents = QByteArray::number(qulonglong(v.start));
        file.resident(0x80, Bytes(contents.begin(), contents.end()));
        putRecord(disk, v.mftSector() + 2 * kFileRecord, file);
    }
}

// A drive table of one crafted disk that notes every read aimed before
// sector 0 (an offset that wrapped below zero).
class WatchedDrives : public DriveTable {
public:
    explicit WatchedDrives(CraftedDisk disk) : disk_(std::move(disk)) {}

    std::unique_ptr<BlockSource> open(int diskNumber) override
    {
        if (diskNumber != 0)
            return nullptr;
        return std::make_unique<Watched>(disk_.source(), &wrappedReads);
    }
    QString path(int diskNumber) const override { return QStringLiteral("crafted:%1").arg(diskNumber); }

    int wrappedReads = 0;

private:
    class Watched : public BlockSource {
    public:
        Watched(std::unique_ptr<BlockSource> inner, int *wrapped) : inner_(std::move(inner)), wrapped_(wrapped) {}
        size_t readAt(uint64_t byteOffset, void *buffer, size_t size) override
        {
            if (byteOffset >= uint64_t(INT64_MAX))
                ++*wrapped_;
            return inner_->readAt(byteOffset, buffer, size);
        }
        uint64_t byteSize() const override { return inner_->byteSize(); }

    private:
        std::unique_ptr<BlockSource> inner_;
        int *wrapped_;
    };

    CraftedDisk disk_;
};

// Remembers every status text and progress range.
class RecordingUi : public HeadlessUi {
public:
    RecordingUi() : HeadlessUi(nullptr) {}
    void setStatus(const QString &text) override
    {
        statuses << text;
        HeadlessUi::setStatus(text);
    }
    void setScanRange(int minimum, int maximum) override
    {
        ranges.emplace_back(minimum, maximum);
        HeadlessUi::setScanRange(minimum, maximum);
    }
    void setScanValue(int value) override
    {
        if (!ranges.empty() && ranges.back() == kSearchBar)
            searchValues.push_back(value);
        HeadlessUi::setScanValue(value);
    }
    // The whole-disk search's one bar, in thousandths.
    static constexpr std::pair<int, int> kSearchBar{0, 1000};
    QStringList statuses;
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> searchValues; // shown while the search's bar was up
};

struct FoundRow {
    QString name;
    uint64_t start = 0;
    uint64_t mftRelative = 0;
    int sectorsPerCluster = 0;
    bool operator==(const FoundRow &o) const
    {
        return name == o.name && start == o.start && mftRelative == o.mftRelative
            && sectorsPerCluster == o.sectorsPerCluster;
    }
};

std::ostream &operator<<(std::ostream &out, const FoundRow &row)
{
    return out << row.name.toStdString() << " start " << row.start << " mft +" << row.mftRelative << " spc "
               << row.sectorsPerCluster;
}

struct SearchOutcome {
    std::vector<FoundRow> rows;
    QStringList sizes; // the rows' size column
    std::vector<uint64_t> foundStarts;
    QStringList statuses;
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> searchValues;
    int wrappedReads = 0;
};

// The disk list is loaded over the disk, and its physical-disk row (the
// last) double-clicked, as in the window.
SearchOutcome searchCraftedDisk(const CraftedDisk &disk)
{
    testApp();
    RecordingUi ui;
    WatchedDrives drives(disk);
    FakeMounts mounts;
    EngineState state(&ui, &drives, &mounts);
    on_ReloadButton_released(state);
    const int diskRow = int(state.diskRows.size()) - 1;
    EXPECT_TRUE(state.diskRows.value(diskRow).startsWith(QStringLiteral("物理盘0")));
    on_listWidget_doubleClicked(state, diskRow);

    SearchOutcome outcome;
    QStandardItemModel *model = state.resultModel.get();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QStandardItem *row = model->item(i, ColName);
        EXPECT_EQ(rowText(row, ColRead), kFoundVolumeTag);
        EXPECT_GT(row->rowCount(), 0);
        outcome.rows.push_back({row->text(), rowSector(row, ColPartitionStart), rowSector(row, ColMftStart),
                                rowNumber(row, ColClusterSectors)});
        outcome.sizes << rowText(row, ColSize);
    }
    for (int i = 0; i < model->rowCount(); ++i)
        if (const std::shared_ptr<Volume> volume = rowVolume(state, model->item(i, ColName)))
            outcome.foundStarts.push_back(volume->startSector);
    outcome.statuses = ui.statuses;
    outcome.ranges = ui.ranges;
    outcome.searchValues = ui.searchValues;
    outcome.wrappedReads = drives.wrappedReads;
    EXPECT_EQ(ui.status(), kCompletion);
    EXPECT_EQ(state.searchResultMode, 1);
    return outcome;
}

std::vector<uint64_t> startsOf(const std::vector<FoundRow> &rows)
{
    std::vector<uint64_t> starts;
    for (const FoundRow &row : rows)
        starts.push_back(row.start);
    return starts;
}

// A disk under 5 GiB: its geometry ends at sector 996,030, and the search
// finds three volumes in the order 200000 (free-space search, backward from
// the geometry's end), 300000 (quick search past it), 100000 (walk down
// from 300000).
constexpr uint64_t kSmallDisk = 1000000;
constexpr uint64_t kSmallGeometry = 996030;

CraftedVolume smallVolume(uint64_t start, uint64_t backupSector)
{
    CraftedVolume v;
    v.start = start;
    v.totalSectors = backupSector - start;
    return v;
}

} // namespace

// Guards: rows in finding order (or reversed) instead of start order;
// numbers not following the rows kept; a volume whose root lists nothing
// left as a row, or a row keeping another volume than its own (a later save
// or copy would take the wrong map for a row); a volume of the table, or one found by two
// walks, added twice; the gap after a partition that runs past the
// geometry's end computed unsigned (a huge gap).
TEST(LostPartitionSearch, RowsByStartNumberedAsKept)
{
    struct Case {
        const char *what;
        bool emptyFirstRoot;
        bool thirdInTable;
        bool foundTwice;
        std::vector<uint64_t> starts;
    };
    const Case cases[] = {
        {"found 200000, 300000, 100000", false, false, false, {100000, 200000, 300000}},
        {"the first by start lists nothing", true, false, false, {200000, 300000}},
        {"the quick search's volume is in the table", false, true, false, {100000}},
        {"the free-space search's volume is met again by the walk down",
         false,
         false,
         true,
         {200000, kSmallGeometry - 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedDisk disk(kSmallDisk);
        CraftedVolume low = smallVolume(100000, 299990);
        low.emptyRoot = c.emptyFirstRoot;
        putVolume(disk, low);
        putVolume(disk, smallVolume(200000, kSmallGeometry - 50));
        // Either at 300000, ending past the geometry, or just above the
        // backup boot sector of 200000: the walk down from it meets that
        // sector again.
        const CraftedVolume high = c.foundTwice ? smallVolume(kSmallGeometry - 40, kSmallGeometry + 10)
                                                : smallVolume(300000, kSmallGeometry + 10);
        putVolume(disk, high);
        if (c.thirdInTable) {
            disk.bootSignature(0);
            disk.tableEntry(0, 0, 0x07, uint32_t(high.start), uint32_t(high.totalSectors + 1));
        }
        const SearchOutcome outcome = searchCraftedDisk(disk);
        EXPECT_EQ(startsOf(outcome.rows), c.starts);
        EXPECT_EQ(outcome.foundStarts, c.starts);
        for (size_t k = 0; k < outcome.rows.size(); ++k) {
            EXPECT_EQ(outcome.rows[k].name, rowName(int(k) + 1));
            EXPECT_EQ(outcome.rows[k].mftRelative, 32u);
            EXPECT_EQ(outcome.rows[k].sectorsPerCluster, 8);
        }
        EXPECT_EQ(outcome.wrappedReads, 0);
    }
}

// The window hands its physical-disk rows to the search: without that, a
// double click on such a row opens the drive and finds nothing.
TEST(LostPartitionSearch, TheWindowSearchesAPhysicalDiskRow)
{
    testApp();
    CraftedDisk disk(kSmallDisk);
    putVolume(disk, smallVolume(200000, kSmallGeometry - 50));
    WatchedDrives drives(disk);
    FakeMounts mounts;
    MainWindow window(&drives, &mounts);
    EngineState &state = window.engineState();
    ASSERT_EQ(state.diskRows.size(), 1);
    on_listWidget_doubleClicked(state, 0);
    ASSERT_EQ(state.resultModel->rowCount(), 1);
    EXPECT_EQ(state.resultModel->item(0)->text(), rowName(1));
    EXPECT_EQ(rowSector(state.resultModel->item(0), ColPartitionStart), 200000u);
}

namespace {

// The first probe of the full-disk search reads sector 10,485,759; the
// probe runs only when the geometry ends past it (by a probe step at least).
constexpr uint64_t kFirstProbe = 10485759;
// 10,474,380 sectors of geometry: no probe.
constexpr uint64_t kDiskWithoutProbe = 10490000;
// 10,506,510 sectors of geometry: probes at 10,485,759 and 10,495,758.
constexpr uint64_t kDiskWithProbes = 10510000;

} // namespace

// A volume that only the full-disk probe can reach (its MFT record 0 on the
// first probe, out of every walk's reach). Guards: probing a disk at the
// floor; a volume found through its MFT placed with 8 sectors per cluster
// when its boot sector says otherwise, or placed by a boot sector that
// does not agree (another MFT cluster); a 4 KiB volume not kept at 8.
TEST(LostPartitionSearch, FullDiskProbeAndClusterSize)
{
    struct Case {
        const char *what;
        uint64_t diskSectors;
        int sectorsPerCluster;
        int32_t mftCluster;
        bool bootSector;
        int32_t bootMftCluster; // 0: the true one
        std::vector<FoundRow> rows;
    };
    const Case cases[] = {
        {"geometry below the floor: no probe", kDiskWithoutProbe, 8, 4, false, 0, {}},
        {"no boot sector: 8 sectors per cluster",
         kDiskWithProbes,
         8,
         4,
         false,
         0,
         {{rowName(1), kFirstProbe - 32, 32, 8}}},
        {"boot sector of 4 KiB clusters", kDiskWithProbes, 8, 4, true, 0, {{rowName(1), kFirstProbe - 32, 32, 8}}},
        {"boot sector of 512-byte clusters", kDiskWithProbes, 1, 32, true, 0, {{rowName(1), kFirstProbe - 32, 32, 1}}},
        {"boot sector of 2 KiB clusters", kDiskWithProbes, 4, 16, true, 0, {{rowName(1), kFirstProbe - 64, 64, 4}}},
        {"boot sector naming another MFT cluster",
         kDiskWithProbes,
         1,
         32,
         true,
         33,
         {{rowName(1), kFirstProbe - 256, 256, 8}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedDisk disk(c.diskSectors);
        CraftedVolume v;
        v.sectorsPerCluster = c.sectorsPerCluster;
        v.mftCluster = c.mftCluster;
        v.start = kFirstProbe - uint64_t(c.sectorsPerCluster) * uint64_t(c.mftCluster);
        v.totalSectors = 60000;
        v.bootSector = c.bootSector;
        v.backupBootSector = false;
        v.bootMftCluster = c.bootMftCluster;
        putVolume(disk, v);
        const SearchOutcome outcome = searchCraftedDisk(disk);
        EXPECT_EQ(outcome.rows, c.rows);
        EXPECT_TRUE(outcome.statuses.contains(QStringLiteral("全盘查找数据中")));
        // One bar for the whole search that moves with the work and never
        // goes back: it used to restart in each phase and stand still on a
        // disk too small for the MFT probe.
        EXPECT_NE(std::find(outcome.ranges.begin(), outcome.ranges.end(), RecordingUi::kSearchBar),
                  outcome.ranges.end());
        EXPECT_TRUE(std::is_sorted(outcome.searchValues.begin(), outcome.searchValues.end()));
        ASSERT_FALSE(outcome.searchValues.empty());
        EXPECT_EQ(outcome.searchValues.back(), 1000);
        EXPECT_EQ(outcome.wrappedReads, 0);
    }
}

// Volumes on 1 MiB boundaries beyond every walk, whose short MFTs lie on
// no probe sector, found by their boot sector at the boundary or by the
// backup boot sector just before one. Guards: the full-disk probe finding a
// volume only through an MFT record that happens to lie on a probe sector.
TEST(LostPartitionSearch, BootSectorsAtMebibyteBoundaries)
{
    constexpr uint64_t kTwentyGib = 41943040;
    struct Case {
        const char *what;
        uint64_t start;
        bool bootSector;
        bool backupBootSector;
    };
    const Case cases[] = {
        {"boot sector at a boundary 16 GiB in, no backup", 33554432, true, false},
        {"backup boot sector before a boundary 12 GiB in, no boot sector", 25165824, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedDisk disk(kTwentyGib);
        CraftedVolume v;
        v.start = c.start;
        v.totalSectors = 2097151; // 1 GiB, its backup in the last sector
        v.bootSector = c.bootSector;
        v.backupBootSector = c.backupBootSector;
        putVolume(disk, v);
        const SearchOutcome outcome = searchCraftedDisk(disk);
        EXPECT_EQ(outcome.rows, (std::vector<FoundRow>{{rowName(1), c.start, 32, 8}}));
        EXPECT_EQ(outcome.wrappedReads, 0);
    }
}

// Volumes found at one start (an old one under a newer one, whose boot
// sector now lies at the start) showed only their start and cluster size,
// and could not be told apart. Each row shows its own size: from the boot
// sector at its start only when that sector names its MFT, else from its
// own cluster bitmap; nothing when neither tells it.
TEST(LostPartitionSearch, FoundVolumesShowTheirOwnSize)
{
    struct Case {
        const char *what;
        bool bootSector;
        int32_t bootMftCluster; // 0: the volume's own
        uint64_t bitmapSectors;
        QString size;
    };
    constexpr uint64_t kBootSectors = 60000;
    constexpr uint64_t kBitmapSectors = 1000000;
    const Case cases[] = {
        {"its own boot sector", true, 0, kBitmapSectors, formatBytes((kBootSectors + 1) * 512)},
        {"another volume's boot sector at its start", true, 5, kBitmapSectors, formatBytes(kBitmapSectors * 512)},
        {"no boot sector", false, 0, kBitmapSectors, formatBytes(kBitmapSectors * 512)},
        {"neither boot sector nor bitmap", false, 0, 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedDisk disk(kDiskWithProbes);
        CraftedVolume v;
        v.start = kFirstProbe - 32;
        v.totalSectors = kBootSectors;
        v.bootSector = c.bootSector;
        v.backupBootSector = false;
        v.bootMftCluster = c.bootMftCluster;
        v.bitmapSectors = c.bitmapSectors;
        putVolume(disk, v);
        const SearchOutcome outcome = searchCraftedDisk(disk);
        ASSERT_EQ(outcome.rows, (std::vector<FoundRow>{{rowName(1), kFirstProbe - 32, 32, 8}}));
        EXPECT_EQ(outcome.sizes, QStringList{c.size});
    }
}

// Hostile sectors: every search must end, add no volume that is not there
// and never read before sector 0. Guards: a candidate start below sector 0
// tested or read; sector arithmetic that wraps; a pass that starts where
// the last one did (a walk without end); a probe whose record number
// points below sector 0; a record 0 whose runlist maps nothing given a row.
TEST(LostPartitionSearch, HostileSectorsEndQuietly)
{
    struct Case {
        const char *what;
        uint64_t diskSectors;
        std::function<void(CraftedDisk &)> build;
        std::vector<uint64_t> starts;
    };
    const auto bootSectorAt = [](CraftedDisk &d, uint64_t sector, uint64_t total, int32_t mftCluster) {
        CraftedVolume v;
        v.mftCluster = mftCluster;
        putBootSector(d, sector, v, total);
    };
    const auto fileSectorAt = [](CraftedDisk &d, uint64_t sector, uint32_t number) {
        fixtures::Record r(number, 1);
        putRecord(d, sector, r);
    };
    const std::vector<Case> cases = {
        {"all zeros", kSmallDisk, [](CraftedDisk &) {}, {}},
        {"all zeros, probed", kDiskWithProbes, [](CraftedDisk &) {}, {}},
        {"boot sectors on every sector near both ends, of 0 and 1 sectors",
         kSmallDisk,
         [&](CraftedDisk &d) {
             for (uint64_t s = 0; s < 300; ++s)
                 bootSectorAt(d, s, s % 2, 4);
             for (uint64_t s = kSmallGeometry - 300; s < kSmallGeometry + 300; ++s)
                 bootSectorAt(d, s, s % 2, 4);
         },
         {}},
        {"totals larger than the disk, and past 2^48 and 2^63",
         kSmallDisk,
         [&](CraftedDisk &d) {
             bootSectorAt(d, kSmallGeometry + 5, kSmallGeometry + 1000, 4);
             bootSectorAt(d, kSmallGeometry - 10, UINT64_MAX, 4);
             bootSectorAt(d, kSmallGeometry - 20, (uint64_t(1) << 48) - 1, 4);
             bootSectorAt(d, kSmallGeometry - 30, uint64_t(1) << 63, 4);
             bootSectorAt(d, 5000, 3000, -1000);
             // The forward walk meets a volume that would end past every
             // sector: it is there, and the walk goes no further.
             CraftedVolume v = smallVolume(7000, 8000);
             v.backupBootSector = false;
             putVolume(d, v);
             bootSectorAt(d, 7000, UINT64_MAX, 4);
         },
         {7000}},
        {"MFT records near sector 0 pointing below it",
         20000,
         [&](CraftedDisk &d) {
             for (uint64_t s = 2; s < 200; s += 2)
                 fileSectorAt(d, s, uint32_t(1000 + s));
             bootSectorAt(d, 300, 100, -3);
             bootSectorAt(d, 16065 + 3, 16065, 4);
         },
         {}},
        {"probe sectors naming records that would lie below sector 0 or past the disk",
         kDiskWithProbes,
         [&](CraftedDisk &d) {
             fileSectorAt(d, kFirstProbe, 0x7FFFFFFF);
             fileSectorAt(d, kFirstProbe + 9999, 0xFFFFFFFF);
             fileSectorAt(d, kFirstProbe + 9999 + 2, 0);
         },
         {}},
        {"record 0 whose runlist maps nothing",
         kSmallDisk,
         [&](CraftedDisk &d) {
             CraftedVolume v = smallVolume(200000, kSmallGeometry - 50);
             v.mftRunlist = QByteArray(1, '\0');
             putVolume(d, v);
         },
         {}},
        {"record 0 whose runlist loops back over its clusters",
         kSmallDisk,
         [&](CraftedDisk &d) {
             CraftedVolume v = smallVolume(200000, kSmallGeometry - 50);
             // 17 clusters at 4, then 17 at 0 and at 4 again, and again.
             v.mftRunlist = QByteArray::fromHex("42110004000000"
                                                "421100FCFFFFFF"
                                                "42110004000000"
                                                "421100FCFFFFFF"
                                                "00");
             putVolume(d, v);
         },
         {200000}},
        {"a probed volume with hostile neighbours",
         kDiskWithProbes,
         [&](CraftedDisk &d) {
             CraftedVolume v;
             v.start = kFirstProbe - 32;
             v.totalSectors = 60000;
             v.bootSector = false;
             v.backupBootSector = false;
             putVolume(d, v);
             // Below it: a backup boot sector of a volume larger than the
             // disk before it; above: one that would end past 2^48.
             bootSectorAt(d, v.start - 7, v.start + 1000, 4);
             bootSectorAt(d, v.start + 5, (uint64_t(1) << 48) - 1, 4);
         },
         {kFirstProbe - 32}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CraftedDisk disk(c.diskSectors);
        c.build(disk);
        const SearchOutcome outcome = searchCraftedDisk(disk);
        EXPECT_EQ(startsOf(outcome.rows), c.starts);
        EXPECT_EQ(outcome.foundStarts, c.starts);
        EXPECT_EQ(outcome.wrappedReads, 0);
    }
}

// Found by the test framework's printer through the gap's own namespace.
std::ostream &operator<<(std::ostream &out, const FreeGap &gap)
{
    return out << "[" << gap.firstSector << ", " << gap.lastSector << "]";
}

// Gaps between the partitions of the table. Guards: overlapping or
// touching partitions giving a huge wrapped gap; a partition that runs past
// the geometry's end giving one after it; the 5 GiB floor off by one.
TEST(FreeSpaceGaps, OnlyRealStretchesOfFiveGibibytes)
{
    constexpr uint64_t kFloor = 10485759;
    const auto partition = [](uint64_t start, uint64_t count) {
        PartitionInfo p;
        p.startSector = start;
        p.sectorCount = count;
        return p;
    };
    struct Case {
        const char *what;
        std::vector<PartitionInfo> table;
        uint64_t diskSectors;
        std::vector<FreeGap> gaps;
    };
    const std::vector<Case> cases = {
        {"no table: the whole disk", {}, 5000, {{0, 5000}}},
        {"first partition far in", {partition(kFloor + 1, 100)}, kFloor + 101, {{0, kFloor}}},
        {"first partition at the floor", {partition(kFloor, 100)}, kFloor + 100, {}},
        {"gap between two",
         {partition(2048, 100), partition(2148 + kFloor + 1, 100)},
         2148 + kFloor + 101,
         {{2148, 2148 + kFloor}}},
        {"gap of exactly the floor", {partition(2048, 100), partition(2148 + kFloor, 100)}, 2148 + kFloor + 100, {}},
        {"overlapping partitions", {partition(2048, 5000000), partition(4000000, 100)}, 5002048, {}},
        {"after the last", {partition(2048, 100)}, 2148 + kFloor + 1, {{2148, 2148 + kFloor + 1}}},
        {"last partition past the geometry's end", {partition(2048, 30000000)}, 20000000, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(freeGaps(c.table, c.diskSectors), c.gaps);
    }
}

namespace {

// ---- the disks of make-lost-placements.sh ----------------------------------

const ImageSet kPlacementImages{QStringLiteral("make-lost-placements.sh"),
                                QStringLiteral("placements"),
                                {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                                 QStringLiteral("python3"), QStringLiteral("flock")},
                                true,
                                1800};
QString placementsFolder()
{
    return imageFolder(kPlacementImages.folder);
}

QByteArray placementFile(const QString &name)
{
    return fileBytes(imageIn(kPlacementImages, name));
}

std::set<uint64_t> sectorList(const QByteArray &text)
{
    std::set<uint64_t> sectors;
    for (const QByteArray &word : text.simplified().split(' '))
        if (!word.isEmpty())
            sectors.insert(word.toULongLong());
    return sectors;
}

// The starts the two searches accept on drive 0 of `image`, before the
// volumes whose root lists nothing are dropped from the rows.
std::set<uint64_t> searchedStarts(const QString &image)
{
    testApp();
    HeadlessUi ui(nullptr);
    SystemDriveTable drives({image});
    FakeMounts mounts;
    EngineState state(&ui, &drives, &mounts);
    on_ReloadButton_released(state);
    state.driveHandle.reset(drives.open(0));
    std::vector<FoundPartition> found;
    searchFreeSpace(state, 0, found);
    searchDisk(state, 0, found);
    std::set<uint64_t> starts;
    for (const FoundPartition &volume : found)
        starts.insert(volume.startSector);
    return starts;
}

} // namespace

// Volumes beyond every walk whose MFT is shorter than the full-disk probe's
// step (a few hundred records): every one TestDisk finds that the table
// does not describe is found, and those whose root lists files get a row
// listing what the ntfs-3g mount wrote. Guards: the probe meeting such a
// volume only when one of its MFT records happens to lie on a probe sector.
TEST(LostPartitionPlacements, EveryVolumeTestDiskFinds)
{
    SKIP_WITHOUT_IMAGES(kPlacementImages);
    if (!haveTool(QStringLiteral("testdisk")))
        GTEST_SKIP() << "testdisk is not installed: no list to compare with";
    struct Case {
        const char *what;
        const char *disk;
        int diskRow; // the "物理盘0" row
    };
    const Case cases[] = {
        {"30 GiB, second volume 12 GiB in, freshly formatted", "wide-empty", 0},
        {"30 GiB, second volume 12 GiB in, 300 files", "wide-files", 0},
        {"second volume past 16 GiB after a small first one", "far", 0},
        {"lost volume after a gap just under 5 GiB, between table volumes", "gap", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString disk = QString::fromLatin1(c.disk);
        const QString image = placementsFolder() + QLatin1Char('/') + disk + QStringLiteral(".img");
        const std::set<uint64_t> lost = sectorList(placementFile(disk + QStringLiteral(".lost")));
        ASSERT_FALSE(lost.empty());
        const QByteArray listed = placementFile(disk + QStringLiteral(".testdisk"));
        ASSERT_FALSE(listed.isEmpty()) << "the disks were built without testdisk";

        // TestDisk's list, less the volumes the table still describes.
        std::map<uint64_t, QString> names; // start -> volume name
        for (const QByteArray &line : placementFile(disk + QStringLiteral(".layout")).split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 3)
                names[f[1].toULongLong()] = QString::fromUtf8(f[0]);
        }
        std::set<uint64_t> wanted;
        for (const uint64_t start : sectorList(listed))
            if (lost.count(start) || !names.count(start))
                wanted.insert(start);
        EXPECT_EQ(wanted, lost) << "TestDisk found: " << listed.toStdString();

        // A volume whose root lists nothing gets no row: the search itself
        // must have found it.
        std::vector<uint64_t> withFiles;
        for (const uint64_t start : lost)
            if (!placementFile(disk + QLatin1Char('-') + names[start] + QStringLiteral(".manifest")).isEmpty())
                withFiles.push_back(start);
        if (withFiles.size() != lost.size()) {
            const std::set<uint64_t> searched = searchedStarts(image);
            for (const uint64_t start : wanted)
                EXPECT_TRUE(searched.count(start)) << "not found: volume at " << start;
        }

        // The rows: the lost volumes with files, each listing them.
        const CliRun run = runCli({QStringLiteral("--drive"), image, QStringLiteral("scan"), QString::number(c.diskRow),
                                   QStringLiteral("open-all"), QStringLiteral("tree")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QList<TreeRow> lines = treeRows(run.out, 2 + ResultColumnCount);
        std::vector<const TreeRow *> tops;
        for (const TreeRow &line : lines)
            if (!line.name.contains(QLatin1Char('/')))
                tops.push_back(&line);
        ASSERT_EQ(tops.size(), withFiles.size());
        for (size_t k = 0; k < withFiles.size(); ++k) {
            const QString volume = names[withFiles[k]];
            SCOPED_TRACE(volume.toStdString());
            const QString name = rowName(int(k) + 1);
            EXPECT_EQ(tops[k]->name, name);
            EXPECT_EQ(tops[k]->columns.at(ColPartitionStart), QString::number(withFiles[k]));
            std::set<QString> rowPaths, mountPaths;
            for (const TreeRow &line : lines)
                if (line.name.startsWith(name + QLatin1Char('/')))
                    rowPaths.insert(line.name.mid(name.size() + 1));
            const QByteArray manifestText =
                placementFile(disk + QLatin1Char('-') + volume + QStringLiteral(".manifest"));
            for (const QByteArray &line : manifestText.split('\n'))
                if (line.contains('\t'))
                    mountPaths.insert(QString::fromUtf8(line).section(QLatin1Char('\t'), 1));
            EXPECT_EQ(rowPaths, mountPaths);
        }
    }
}
