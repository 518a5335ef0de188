// Placing deleted records: an MFT built record by record holds each case
// of where a deleted record's folder is (still in use, gone, now a file,
// never read, in a loop of parent numbers) and recycle-bin pairs whose
// information files give former paths.
#include "deleted/deleted_files.h"

#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "ntfs_fixtures.h"

#include <QStandardItem>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace fixtures;

namespace {

constexpr uint64_t kMftSector = 64;
constexpr int64_t kRecords = 64;

struct CraftedMftVolume {
    Image image{kMftSector + 2 * kRecords + 64};
    HeadlessUi ui{nullptr};
    EngineState state{&ui, nullptr, nullptr};

    void put(Record &record, uint32_t number)
    {
        record.end();
        record.seal();
        image.write(kMftSector + 2 * number, record.bytes);
    }
    void file(uint32_t number, uint16_t flags, uint32_t parent, const QString &name, size_t bytes = 3)
    {
        Record r(number, flags);
        r.standardInformation();
        r.fileName(parent, name);
        r.resident(0x80, Bytes(bytes, 'x'));
        put(r, number);
    }
    void folder(uint32_t number, uint16_t flags, uint32_t parent, const QString &name)
    {
        Record r(number, flags);
        r.standardInformation();
        r.fileName(parent, name);
        put(r, number);
    }
    // A recycle-bin information file (version 2) keeping `path`.
    void info(uint32_t number, uint32_t parent, const QString &name, const QString &path)
    {
        Record r(number, 1);
        r.standardInformation();
        r.fileName(parent, name);
        Bytes value = le(2, 8) + le(100, 8) + le(0, 8) + le(uint64_t(path.size()) + 1, 4);
        for (QChar c : path + QChar(0))
            value = value + le(c.unicode(), 2);
        r.resident(0x80, value);
        put(r, number);
    }

    void detect()
    {
        Volume read = image.volume({{int64_t(kMftSector), kRecords}}, 0, 8);
        QStandardItem *volume =
            addVolumeRow(state.resultModel.get(), new QStandardItem(QStringLiteral("C:")),
                         {{ColFileSystem, QStringLiteral("NTFS")}, {ColPartitionStart, QStringLiteral("0")}});
        detectDeletedFiles(state, read, volume);
    }

    // Every row below the top level as "top/…/name #record size".
    std::set<std::string> rows() const
    {
        std::set<std::string> found;
        std::function<void(const QStandardItem *, const QString &)> walk = [&](const QStandardItem *row,
                                                                               const QString &path) {
            for (int i = 0; i < row->rowCount(); ++i) {
                const QStandardItem *child = row->child(i, ColName);
                const QString childPath = path + QLatin1Char('/') + child->text();
                QString line = childPath + QStringLiteral(" #") + rowText(child, ColRecordNumber);
                if (!rowText(child, ColSize).isEmpty())
                    line += QLatin1Char(' ') + rowText(child, ColSize);
                found.insert(line.toStdString());
                walk(child, childPath);
            }
        };
        for (int i = 0; i < state.resultModel->rowCount(); ++i)
            walk(state.resultModel->item(i, ColName), state.resultModel->item(i, ColName)->text());
        return found;
    }
};

// The volume's own records (0..15), then the cases.
void fillVolume(CraftedMftVolume &v)
{
    v.folder(5, 3, 5, QStringLiteral("."));
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u, 11u})
        v.file(n, 1, 5, QStringLiteral("$Sys%1").arg(n));
    // A system-numbered record named like a recycled file is never one.
    v.file(15, 0, 5, QStringLiteral("$RSYSTEM.txt"));

    v.file(30, 0, 5, QStringLiteral("in-root.txt"), 5);
    v.folder(31, 3, 5, QStringLiteral("docs"));
    v.folder(32, 3, 31, QStringLiteral("deep"));
    v.file(33, 0, 32, QStringLiteral("a.txt"), 7);
    v.folder(34, 2, 5, QStringLiteral("gone"));
    v.file(35, 0, 34, QStringLiteral("b.txt"));
    // The folder's record now holds a file.
    v.file(36, 1, 5, QStringLiteral("new-file.txt"));
    v.file(37, 0, 36, QStringLiteral("c.txt"));
    // The folder's record was never written (number 60).
    v.file(38, 0, 60, QStringLiteral("d.txt"));
    // Parent numbers in a loop, and a record that is its own parent.
    v.folder(39, 2, 40, QStringLiteral("loop1"));
    v.folder(40, 2, 39, QStringLiteral("loop2"));
    v.file(41, 0, 39, QStringLiteral("e.txt"));
    v.file(42, 0, 42, QStringLiteral("self.txt"));
    // A parent number far past the table.
    v.file(43, 0, 0x7FFFFFF0, QStringLiteral("far.txt"));
    // A deleted record without a name gets no row.
    v.file(44, 0, 5, QString());

    // A recycle bin: two files deleted from one folder, and a folder.
    v.folder(45, 3, 5, QStringLiteral("$Recycle.Bin"));
    v.folder(46, 3, 45, QStringLiteral("S-1-5-21-1"));
    v.file(47, 0, 46, QStringLiteral("$RAB12CD.txt"), 2048);
    v.info(48, 46, QStringLiteral("$IAB12CD.txt"), QStringLiteral("C:\\Users\\ann\\report.txt"));
    v.file(49, 0, 46, QStringLiteral("$REF34GH.txt"), 10);
    v.info(50, 46, QStringLiteral("$IEF34GH.txt"), QStringLiteral("C:\\Users\\ann\\notes.txt"));
    v.folder(51, 2, 46, QStringLiteral("$RJK56LM"));
    v.info(52, 46, QStringLiteral("$IJK56LM"), QStringLiteral("C:\\Users\\ann\\photos"));
}

const std::set<std::string> kExpectedRows = {
    "删除过的文件/in-root.txt #30 5B",
    "删除过的文件/$RSYSTEM.txt #15 3B",
    "删除过的文件/docs #31",
    "删除过的文件/docs/deep #32",
    "删除过的文件/docs/deep/a.txt #33 7B",
    "删除过的文件/gone #34",
    "删除过的文件/gone/b.txt #35 3B",
    "丢失路径的目录/36 #",
    "丢失路径的目录/36/c.txt #37 3B",
    "丢失路径的目录/ #60",
    "丢失路径的目录//d.txt #38 3B",
    "丢失路径的目录/40 #",
    "丢失路径的目录/40/loop1 #39",
    "丢失路径的目录/40/loop1/e.txt #41 3B",
    "丢失路径的目录/42 #",
    "丢失路径的目录/ #2147483632",
    "丢失路径的目录//far.txt #43 3B",
    "删除过的文件/回收站 #45",
    "删除过的文件/回收站/S-1-5-21-1 #46",
    "删除过的文件/回收站/S-1-5-21-1/$RAB12CD.txt #47 2.00KB",
    "删除过的文件/回收站/S-1-5-21-1/$REF34GH.txt #49 10B",
    "删除过的文件/回收站/S-1-5-21-1/$RJK56LM #51",
    // Former paths: the folders made once for both files of one folder.
    "删除过的文件/Users #47",
    "删除过的文件/Users/ann #47",
    "删除过的文件/Users/ann/report.txt #47 2.00KB",
    "删除过的文件/Users/ann/notes.txt #49 10B",
    "删除过的文件/Users/ann/photos #51",
};

} // namespace

TEST(DeletedRecords, EachDeletedRecordIsPlacedWhereItsFolderIs)
{
    CraftedMftVolume v;
    fillVolume(v);
    v.detect();
    EXPECT_EQ(v.rows(), kExpectedRows);
    EXPECT_EQ(v.state.recycleDataRecords, (std::vector<uint32_t>{47, 49, 51}));
    EXPECT_EQ(v.state.recycleInfoRecords, (std::vector<uint32_t>{48, 50, 52}));
    EXPECT_EQ(v.ui.status(), QStringLiteral("修复文件路径和文件名结束"));

    // A second detection on the volume replaces its rows.
    v.detect();
    EXPECT_EQ(v.rows(), kExpectedRows);
    int collections = 0;
    for (int i = 0; i < v.state.resultModel->rowCount(); ++i)
        collections += isCollectionRow(v.state.resultModel->item(i, ColName));
    EXPECT_EQ(collections, 2);
}

// An MFT whose every record claims to be record 0, or whose map is far
// larger than the drive, ends at once with nothing placed.
TEST(DeletedRecords, HostileMapsEndQuickly)
{
    CraftedMftVolume v;
    for (uint32_t n = 0; n < kRecords; ++n) {
        Record r(0, 0);
        r.standardInformation();
        r.fileName(0, QStringLiteral("zero"));
        r.end();
        r.seal();
        v.image.write(kMftSector + 2 * n, r.bytes);
    }
    Volume read = v.image.volume({{int64_t(kMftSector), kRecords},
                                  {int64_t(kMftSector), int64_t(1) << 40},
                                  {int64_t(1) << 50, int64_t(1) << 40}},
                                 0, 8);
    QStandardItem *volume = addVolumeRow(v.state.resultModel.get(), new QStandardItem(QStringLiteral("C:")),
                                         {{ColFileSystem, QStringLiteral("NTFS")}});
    detectDeletedFiles(v.state, read, volume);
    // No more entries than records found: the two collection rows' and
    // the one number every record claims.
    EXPECT_LE(v.state.recordTable.entryCount(), 2u);
    EXPECT_EQ(v.rows(), std::set<std::string>{});
}
