// salvagent-cli's detection of deleted files ("deleted TREEPATH") on a real
// NTFS volume whose files and folders were deleted through an ntfs-3g mount
// (tests/images/make-deleted-volumes.sh). The Sleuth Kit is the oracle: fls
// names every deleted record and the path it had, istat its parent and its
// clusters, icat its bytes, blkls the clusters in use.
#include "copy/file_extents.h"
#include "deleted/deleted_files.h"
#include "disk/size_text.h"
#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "platform/drives.h"
#include "platform/mounts.h"
#include "scan/disk_list_reload.h"
#include "scan/scan_driver.h"
#include "support/cli_run.h"
#include "support/test_support.h"
#include "volume/clusters_in_use.h"

#include "cli/tree_path.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/sleuthkit.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- the image and what The Sleuth Kit read from it ------------------------

const ImageSet kImages{QStringLiteral("make-deleted-volumes.sh"),
                       QStringLiteral("deleted"),
                       {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                        QStringLiteral("openssl"), QStringLiteral("python3"), QStringLiteral("flock"),
                        QStringLiteral("fls"), QStringLiteral("istat"), QStringLiteral("icat"),
                        QStringLiteral("blkls")}};
QString imageFile(const QString &suffix)
{
    return imageIn(kImages, QStringLiteral("deleted.") + suffix);
}

// What deleted.clusters says of one deleted file: the clusters of its
// $DATA and how many the volume's bitmap marks in use now.
struct ClusterUse {
    quint64 record = 0;
    quint64 clusters = 0;
    quint64 inUse = 0;
};

std::vector<ClusterUse> clusterUses()
{
    std::vector<ClusterUse> uses;
    for (const QByteArray &line : fileBytes(imageFile(QStringLiteral("clusters"))).split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 3)
            uses.push_back({f[0].toULongLong(), f[1].toULongLong(), f[2].toULongLong()});
    }
    return uses;
}

// One deleted record that carries a name (a line of deleted.manifest).
struct DeletedRecord {
    bool folder = false;
    quint64 record = 0;
    quint64 parent = 0;
    quint64 size = 0;
    QByteArray sha256; // hex, of icat's output; empty for folders
    QString flsPath;   // "$OrphanFiles/NAME" where the folder is gone
};

std::vector<DeletedRecord> deletedRecords()
{
    std::vector<DeletedRecord> records;
    for (const QByteArray &line : fileBytes(imageFile(QStringLiteral("manifest"))).split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 6)
            records.push_back({f[0] == "d", f[1].toULongLong(), f[2].toULongLong(), f[3].toULongLong(),
                               f[0] == "d" ? QByteArray() : f[4], QString::fromUtf8(f[5])});
    }
    return records;
}

// One recycled item (a line of deleted.recycle).
struct RecycledItem {
    QString dataName; // "$R…"
    QString infoName; // "$I…"
    int version = 0;
    bool dataDeleted = false;
    bool infoDeleted = false;
    QString formerPath; // "C:\Users\…"
};

std::vector<RecycledItem> recycledItems()
{
    std::vector<RecycledItem> items;
    for (const QByteArray &line : fileBytes(imageFile(QStringLiteral("recycle"))).split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 6)
            items.push_back({QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), f[2].toInt(), f[3] == "deleted",
                             f[4] == "deleted", QString::fromUtf8(f[5])});
    }
    return items;
}

// The rows a former path is rebuilt as, below "删除过的文件": its folders
// and name without the drive.
QStringList formerRows(const RecycledItem &item)
{
    QStringList names = item.formerPath.split(QLatin1Char('\\'));
    names.removeFirst();
    return names;
}

// Record numbers of the files fls lists as in use.
std::set<QString> liveFileRecords()
{
    const quint64 start = fileBytes(imageFile(QStringLiteral("layout"))).trimmed().toULongLong();
    std::set<QString> records;
    for (const FlsEntry &entry : flsListing(imageFile(QStringLiteral("img")),
                                            {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-u")}, start))
        if (entry.type == QLatin1Char('r'))
            records.insert(QString::number(entry.inode));
    return records;
}

// ---- the tool and its result tree ------------------------------------------

CliRun scanThen(const QStringList &steps)
{
    return runCliOn(imageFile(QStringLiteral("img")), QStringList{QStringLiteral("scan"), QStringLiteral("0")} + steps,
                    CliLimits(300));
}

// One line of the tree step: the names from the top-level row down and the
// ten columns.
struct PathRow {
    QStringList path;
    QStringList columns;

    QString column(ResultColumn c) const { return columns.value(int(c)); }
    QString joined() const { return path.join(QLatin1Char('/')); }
};

std::vector<PathRow> pathRows(const QByteArray &out)
{
    std::vector<PathRow> rows;
    for (const TreeRow &line : treeRows(out, 2 + ResultColumnCount)) {
        PathRow row;
        for (const QString &name : line.name.split(QLatin1Char('/')))
            row.path << unescapeTreeName(name);
        row.columns = line.columns;
        rows.push_back(row);
    }
    return rows;
}

bool isUnderCollectionRow(const PathRow &row)
{
    return row.path.size() > 1 && (row.path.first() == kDeletedFilesRowName || row.path.first() == kLostPathRowName);
}

// Where a deleted record belongs: below "删除过的文件" at its fls path, or,
// where fls found no folder for it, in the "丢失路径的目录" row's folder
// named by its parent's record number.
QStringList expectedPath(const DeletedRecord &r)
{
    const QStringList names = r.flsPath.split(QLatin1Char('/'));
    if (names.first() == QLatin1String("$OrphanFiles"))
        return {kLostPathRowName, QString::number(r.parent), names.last()};
    return QStringList{kDeletedFilesRowName} + names;
}

// Whether a row named `shown` stands for the name `onDisk`: a name holding
// "RECYCLE" in any case is shown as "回收站"; a recycled data file "$R…"
// may also be shown under the last name of the path its "$I…" keeps.
bool shownAs(const QString &shown, const QString &onDisk, const std::vector<RecycledItem> &recycled)
{
    if (onDisk.toUpper().contains(QStringLiteral("RECYCLE")))
        return shown == QStringLiteral("回收站");
    for (const RecycledItem &item : recycled)
        if (onDisk == item.dataName && shown == formerRows(item).last())
            return true;
    return shown == onDisk;
}

bool pathMatches(const QStringList &shown, const QStringList &expected, const std::vector<RecycledItem> &recycled)
{
    if (shown.size() != expected.size())
        return false;
    for (int i = 0; i < shown.size(); ++i)
        if (!shownAs(shown.at(i), expected.at(i), recycled))
            return false;
    return true;
}

class DeletedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kImages);
        records = deletedRecords();
        recycled = recycledItems();
        ASSERT_FALSE(records.empty());
        ASSERT_FALSE(recycled.empty());
    }

    std::vector<DeletedRecord> records;
    std::vector<RecycledItem> recycled;
};

} // namespace

// Guards the placing of deleted records: a deleted file under the wrong
// folder, or not at all (a folder of the path still in use, a deleted
// folder tree, a folder whose record now holds a file, fragmented and
// sparse files, a name holding "recycle"), a live file listed as deleted,
// recycle-bin files missing from their former paths or a folder of those
// paths made twice, and a second detection that adds rows instead of
// replacing them.
TEST_F(DeletedFiles, EveryDeletedRecordSitsAtItsFormerPath)
{
    const CliRun once = scanThen({QStringLiteral("deleted"), QStringLiteral("#0"), QStringLiteral("tree")});
    ASSERT_EQ(once.exitCode, 0) << once.err.constData();
    const std::vector<PathRow> rows = pathRows(once.out);

    std::multimap<QString, const PathRow *> byRecord;
    std::map<QString, std::vector<const PathRow *>> byPath;
    for (const PathRow &row : rows) {
        if (!isUnderCollectionRow(row))
            continue;
        byRecord.emplace(row.column(ColRecordNumber), &row);
        byPath[row.joined()].push_back(&row);
    }

    for (const DeletedRecord &r : records) {
        const QStringList expected = expectedPath(r);
        SCOPED_TRACE(QStringLiteral("record %1 (%2), expected at %3")
                         .arg(r.record)
                         .arg(r.flsPath, expected.join(QLatin1Char('/')))
                         .toStdString());
        const PathRow *placed = nullptr;
        QStringList elsewhere;
        const auto [first, last] = byRecord.equal_range(QString::number(r.record));
        for (auto it = first; it != last; ++it) {
            if (pathMatches(it->second->path, expected, recycled))
                placed = it->second;
            else
                elsewhere << it->second->joined();
        }
        if (!placed) {
            ADD_FAILURE() << "rows with this record number: " << elsewhere.join(QStringLiteral(", ")).toStdString();
            continue;
        }
        EXPECT_EQ(placed->column(ColRead), QStringLiteral("Y"));
        if (!r.folder) {
            EXPECT_EQ(placed->column(ColSize), formatBytes(r.size));
        }
        // The folder row above it stands for the parent record, where the
        // parent is a folder of the path (the root's row is the collection
        // row, a lost parent's row is named by its number).
        if (expected.first() == kDeletedFilesRowName && expected.size() > 2) {
            const QStringList above = placed->path.mid(0, placed->path.size() - 1);
            const auto parentRows = byPath.find(above.join(QLatin1Char('/')));
            EXPECT_TRUE(parentRows != byPath.end()
                        && parentRows->second.front()->column(ColRecordNumber) == QString::number(r.parent))
                << "the folder row above is not record " << r.parent;
        }
    }

    // Files in use are not listed as deleted, except a file still in the
    // recycle bin: deleted as its owner sees it, it comes back at its
    // former path too.
    std::set<QString> inTheBin;
    for (const RecycledItem &item : recycled) {
        const QStringList rebuilt = QStringList{kDeletedFilesRowName} + formerRows(item);
        for (int depth = 2; !item.dataDeleted && depth <= rebuilt.size(); ++depth)
            inTheBin.insert(rebuilt.mid(0, depth).join(QLatin1Char('/')));
    }
    for (const QString &live : liveFileRecords()) {
        const auto [first, last] = byRecord.equal_range(live);
        for (auto it = first; it != last; ++it) {
            const PathRow &row = *it->second;
            const bool lostParentFolder = row.path.size() == 2 && row.path.first() == kLostPathRowName;
            EXPECT_TRUE(lostParentFolder || inTheBin.count(row.joined()) != 0)
                << "file in use, record " << live.toStdString() << ", listed at " << row.joined().toStdString();
        }
    }

    // A recycled file or folder, still in the bin or deleted from it, comes
    // back at the path its "$I…" keeps; the folders of a path are shared,
    // one row each.
    for (const RecycledItem &item : recycled) {
        SCOPED_TRACE((item.dataName + QStringLiteral(" -> ") + item.formerPath).toStdString());
        const QStringList rebuilt = QStringList{kDeletedFilesRowName} + formerRows(item);
        const auto leaf = byPath.find(rebuilt.join(QLatin1Char('/')));
        for (int depth = 2; depth < rebuilt.size(); ++depth) {
            const QString folder = rebuilt.mid(0, depth).join(QLatin1Char('/'));
            const auto found = byPath.find(folder);
            EXPECT_TRUE(found != byPath.end() && found->second.size() == 1)
                << "folder row " << folder.toStdString() << " missing or made more than once";
        }
        if (leaf == byPath.end()) {
            ADD_FAILURE() << "not rebuilt; "
                          << (item.infoDeleted ? "its $I record is deleted too" : "its $I is in use");
            continue;
        }
        for (const DeletedRecord &r : records) {
            if (r.flsPath.endsWith(QLatin1Char('/') + item.dataName) && !r.folder) {
                EXPECT_EQ(leaf->second.front()->column(ColSize), formatBytes(r.size));
            }
        }
    }

    // A second detection on the volume replaces the rows of the first.
    const CliRun twice = scanThen({QStringLiteral("deleted"), QStringLiteral("#0"), QStringLiteral("deleted"),
                                   QStringLiteral("#0"), QStringLiteral("tree")});
    ASSERT_EQ(twice.exitCode, 0) << twice.err.constData();
    EXPECT_TRUE(twice.out == once.out) << "once:\n" << once.out.constData() << "\ntwice:\n" << twice.out.constData();
}

// Guards the copy of the collection rows: every deleted file, and every
// recycled file at its former path, is written with exactly the bytes icat
// reads from its record (runs in pieces, a sparse hole, resident data).
TEST_F(DeletedFiles, CopiedDeletedFilesHoldTheirRecordsBytes)
{
    const CliRun listed = scanThen({QStringLiteral("deleted"), QStringLiteral("#0"), QStringLiteral("tree")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.constData();
    std::map<quint64, QStringList> rowOfRecord; // file rows only: their path
    for (const PathRow &row : pathRows(listed.out))
        if (isUnderCollectionRow(row) && row.column(ColRead) == QLatin1String("Y"))
            for (const DeletedRecord &r : records)
                if (!r.folder && row.column(ColRecordNumber) == QString::number(r.record)
                    && pathMatches(row.path, expectedPath(r), recycled))
                    rowOfRecord[r.record] = row.path;

    QTemporaryDir destination;
    const CliRun copied =
        scanThen({QStringLiteral("deleted"), QStringLiteral("#0"), QStringLiteral("tick"), kDeletedFilesRowName,
                  QStringLiteral("tick"), kLostPathRowName, QStringLiteral("copy"), destination.path()});
    // Files whose clusters other files took since are copied all the same
    // and reported as damaged, which fails the copy; nothing else does.
    std::set<QString> reused;
    for (const ClusterUse &use : clusterUses())
        for (const DeletedRecord &r : records)
            if (use.inUse > 0 && r.record == use.record)
                reused.insert(r.flsPath.section(QLatin1Char('/'), -1));
    std::set<QString> damaged;
    for (const QString &line : QString::fromUtf8(copied.err).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("damaged: ")))
            damaged.insert(line.mid(9).section(QStringLiteral(": "), 0, 0).section(QLatin1Char('/'), -1));
    EXPECT_EQ(damaged, reused);
    ASSERT_EQ(copied.exitCode, reused.empty() ? 0 : 1) << copied.err.constData();

    // A file lands in the folders of its row, under the row's name, the
    // name its record keeps, or (a recycled "$R…") its former name.
    struct Expected {
        QString folder; // below the destination
        QStringList names;
        QByteArray sha256;
        QString what;
    };
    std::vector<Expected> expected;
    for (const DeletedRecord &r : records) {
        if (r.folder)
            continue;
        const auto found = rowOfRecord.find(r.record);
        if (found == rowOfRecord.end()) {
            ADD_FAILURE() << "no row for record " << r.record << " (" << r.flsPath.toStdString() << ")";
            continue;
        }
        QStringList names{found->second.last(), r.flsPath.section(QLatin1Char('/'), -1)};
        for (const RecycledItem &item : recycled)
            if (names.last() == item.dataName)
                names << formerRows(item).last();
        expected.push_back(
            {found->second.mid(0, found->second.size() - 1).join(QLatin1Char('/')), names, r.sha256, r.flsPath});
    }
    for (const RecycledItem &item : recycled) {
        if (!item.dataDeleted)
            continue;
        const QStringList rows = QStringList{kDeletedFilesRowName} + formerRows(item);
        for (const DeletedRecord &r : records)
            if (!r.folder && r.flsPath.endsWith(QLatin1Char('/') + item.dataName))
                expected.push_back(
                    {rows.mid(0, rows.size() - 1).join(QLatin1Char('/')), {rows.last()}, r.sha256, item.formerPath});
    }
    ASSERT_FALSE(expected.empty());
    for (const Expected &e : expected) {
        const QDir folder(destination.path() + QLatin1Char('/') + e.folder);
        QString written;
        for (const QString &name : e.names)
            if (written.isEmpty() && QFile::exists(folder.filePath(name)))
                written = folder.filePath(name);
        if (written.isEmpty()) {
            ADD_FAILURE() << e.what.toStdString() << ": not written in " << e.folder.toStdString() << " as any of "
                          << e.names.join(QStringLiteral(", ")).toStdString();
            continue;
        }
        EXPECT_EQ(sha256OfBytes(fileBytes(written)), e.sha256)
            << e.what.toStdString() << " at " << written.toStdString();
    }
}

// Guards the clusters-in-use check against the volume's bitmap as The
// Sleuth Kit reads it: the count for every deleted file (one taken whole
// by a file written later, one in part, runs in pieces and around a hole,
// resident files), and the tooltip that the file rows of the detection
// carry exactly when some of their clusters are in use.
TEST_F(DeletedFiles, FilesWhoseClustersAreInUseAgainSaySo)
{
    const std::vector<ClusterUse> uses = clusterUses();
    ASSERT_EQ(uses.size(),
              size_t(std::count_if(records.begin(), records.end(), [](const DeletedRecord &r) { return !r.folder; })));

    HeadlessUi ui(nullptr);
    SystemDriveTable drives(QStringList{imageFile(QStringLiteral("img"))});
    SystemMountServices mounts;
    EngineState state(&ui, &drives, &mounts);
    resetResultTree(state);
    on_ReloadButton_released(state);
    on_listWidget_doubleClicked(state, 0);
    ASSERT_GT(state.resultModel->rowCount(), 0);
    const QStandardItem *volume = state.resultModel->item(0, ColName);
    const uint64_t mftStart = rowSector(volume, ColMftStart);
    const std::shared_ptr<Volume> read = rowVolume(state, volume);
    ASSERT_TRUE(read);
    findDeletedFiles(state, 0);

    // The tooltips of the file rows below the collection rows, by record.
    std::multimap<quint64, QString> tooltips;
    std::function<void(const QStandardItem *)> walk = [&](const QStandardItem *row) {
        for (int i = 0; i < row->rowCount(); ++i) {
            const QStandardItem *child = row->child(i, ColName);
            if (!child->isUserTristate())
                tooltips.emplace(quint64(rowNumber(child, ColRecordNumber)), child->toolTip());
            walk(child);
        }
    };
    for (int i = 0; i < state.resultModel->rowCount(); ++i)
        if (isCollectionRow(state.resultModel->item(i, ColName)))
            walk(state.resultModel->item(i, ColName));

    int reused = 0;
    int free = 0;
    for (const ClusterUse &use : uses) {
        SCOPED_TRACE("record " + std::to_string(use.record));
        // The runs as the copy maps them.
        std::vector<DataRun> runs = mapFileRuns(*read, int32_t(use.record));
        appendFurtherExtents(*read, uint32_t(use.record), runs);
        EXPECT_EQ(clustersInUse(*read, Sector(read->startSector + mftStart), runs), use.inUse);

        const QString expected = use.inUse == 0
            ? QString()
            : QStringLiteral("此文件的 %1 个簇中有 %2 个已被其他文件使用，内容可能已被覆盖")
                  .arg(use.clusters)
                  .arg(use.inUse);
        const auto [first, last] = tooltips.equal_range(use.record);
        EXPECT_NE(first, last) << "no file row";
        for (auto it = first; it != last; ++it)
            EXPECT_EQ(it->second, expected);
        reused += use.inUse > 0;
        free += use.clusters > 0 && use.inUse == 0;
    }
    // The image holds both kinds, or the test proves nothing.
    EXPECT_GE(reused, 2);
    EXPECT_GE(free, 1);
}
