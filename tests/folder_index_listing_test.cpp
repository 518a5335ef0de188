// What a live folder's listing and copy take from its index, on real
// volumes (tests/images/make-index-volumes.sh) with the ntfs-3g mount, fls
// and istat as oracles: a folder emptied and refilled lists what it holds,
// not the entries its given-up index blocks still carry; each name of a
// file with hard links is its own row and copy; the dates shown are those
// of $STANDARD_INFORMATION.
#include "browse/file_times.h"
#include "cli/tree_path.h"
#include "copy/copy_command.h"
#include "engine/engine_state.h"
#include "engine/result_tree.h"
#include "platform/drives.h"
#include "platform/mounts.h"
#include "preview/tree_clicks.h"
#include "scan/disk_list_reload.h"
#include "scan/scan_driver.h"
#include "selection/selection_size.h"
#include "selection/ticks.h"
#include "support/desktop_icons_ui.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/sleuthkit.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStandardItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

namespace {

constexpr int kPartitionStart = 2048;
const std::vector<int> kClusterSizes = {4096, 512, 65536};

const ImageSet kImages{QStringLiteral("make-index-volumes.sh"),
                       QStringLiteral("index"),
                       {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                        QStringLiteral("python3"), QStringLiteral("flock"), QStringLiteral("fls"),
                        QStringLiteral("istat")}};
QString imagePath(int clusterBytes)
{
    return imageIn(kImages, QStringLiteral("index-%1.img").arg(clusterBytes));
}

// Name and MFT record; the name as UTF-8 so a failure prints it.
using Names = std::multiset<std::pair<std::string, quint64>>;

// The names of `folder` as the mount listed them when the image was made.
Names mountNames(int clusterBytes, const QString &folder)
{
    Names names;
    for (const QList<QByteArray> &f : manifestLines(imageIn(kImages, QStringLiteral("index-%1.ls").arg(clusterBytes))))
        if (f.size() == 4 && QString::fromUtf8(f[0]) == folder)
            names.insert({f[2].toStdString(), f[1].toULongLong()});
    return names;
}

// The bytes of the files of `folder`, as the mount gave their sizes.
uint64_t mountBytes(int clusterBytes, const QString &folder)
{
    uint64_t bytes = 0;
    for (const QList<QByteArray> &f : manifestLines(imageIn(kImages, QStringLiteral("index-%1.ls").arg(clusterBytes))))
        if (f.size() == 4 && QString::fromUtf8(f[0]) == folder)
            bytes += f[3].toULongLong();
    return bytes;
}

// Path and sha256 of files, as UTF-8 text so a failure prints them.
using Hashes = std::map<std::string, std::string>;

// The files below links/ and crowd/, from the mount.
Hashes mountHashes(int clusterBytes)
{
    Hashes hashes;
    for (const QList<QByteArray> &f : manifestLines(imageIn(kImages, QStringLiteral("index-%1.sha").arg(clusterBytes))))
        if (f.size() == 2)
            hashes[f[0].toStdString()] = f[1].toStdString();
    return hashes;
}

// Every name fls finds in the index of folder record `folder`, allocated
// or not: what lies on the disk, stale entries included.
Names flsNames(int clusterBytes, quint64 folder)
{
    Names names;
    for (const FlsEntry &entry : flsListing(imagePath(clusterBytes), {}, kPartitionStart, folder))
        if (!entry.reallocated)
            names.insert({entry.path.toStdString(), entry.inode});
    return names;
}

// The $STANDARD_INFORMATION and $FILE_NAME times istat gives for a record,
// as "YYYY-MM-DD hh:mm:ss.nnnnnnnnn".
struct IstatTimes {
    QString siCreated, siAccessed, fnAccessed;
};
IstatTimes istatTimes(int clusterBytes, quint64 record)
{
    const IstatReport report = istatReport(imagePath(clusterBytes), record, kPartitionStart);
    return {report.value(QStringLiteral("$STANDARD_INFORMATION"), QStringLiteral("Created")),
            report.value(QStringLiteral("$STANDARD_INFORMATION"), QStringLiteral("Accessed")),
            report.value(QStringLiteral("$FILE_NAME"), QStringLiteral("Accessed"))};
}

// An istat time shifted as the tree shows times (kDisplayShift, 0.42 s short
// of eight hours, seconds cut), as the creation and the access texts.
std::pair<QString, QString> shownTexts(const QString &istatTime)
{
    const QDateTime whole = QDateTime::fromString(istatTime.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const qint64 ticks = QDateTime(whole.date(), whole.time(), Qt::UTC).toSecsSinceEpoch() * 10000000
        + istatTime.mid(20, 7).toLongLong() + qint64(kDisplayShift);
    const QDateTime shown = QDateTime::fromSecsSinceEpoch(ticks / 10000000, Qt::UTC);
    return {QStringLiteral("%1年%2月%3日").arg(shown.date().year()).arg(shown.date().month()).arg(shown.date().day()),
            shown.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"))};
}

// Every file below `folder`, by path relative to it, with its sha256, as
// text that a failure prints.
Hashes printableHashesBelow(const QString &folder)
{
    Hashes files;
    for (const auto &[relative, sha256] : hashesBelow(folder))
        files[relative.toStdString()] = sha256.toStdString();
    return files;
}

class FolderIndexListing : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        testApp();
        SKIP_WITHOUT_IMAGES(kImages);
        drives = std::make_unique<SystemDriveTable>(QStringList{imagePath(GetParam())});
        state = std::make_unique<EngineState>(&ui, drives.get(), &mounts);
        resetResultTree(*state);
        QObject::connect(state->resultModel.get(), &QStandardItemModel::itemChanged,
                         [this](QStandardItem *item) { onResultItemChanged(*state, item); });
        on_ReloadButton_released(*state);
        on_listWidget_doubleClicked(*state, 0);
        ASSERT_GT(state->resultModel->rowCount(), 0);
    }

    // The row of `path` below the volume, every folder on the way listed.
    QStandardItem *open(const QString &path)
    {
        QString walked = QStringLiteral("#0");
        QStandardItem *item = nullptr;
        for (const QString &part : path.split(QLatin1Char('/'))) {
            walked += QLatin1Char('/') + part;
            item = resolveTreePath(state->resultModel.get(), walked);
            if (!item)
                return nullptr;
            if (rowText(item, ColRead) == QLatin1String("N"))
                on_treeView_doubleClicked(*state, item->index());
        }
        return item;
    }

    Names listed(const QString &folder)
    {
        Names names;
        QStandardItem *row = open(folder);
        if (!row)
            return names;
        for (int i = 0; i < row->rowCount(); ++i)
            names.insert({row->child(i, ColName)->text().toStdString(),
                          quint64(rowNumber(row->child(i, ColName), ColRecordNumber))});
        return names;
    }

    // Copies what is ticked into a new folder; the volume's folder in it.
    QString copyTicked(const QTemporaryDir &destination)
    {
        ui.dialogAnswers = QStringList{destination.path()};
        ergodicAllItemCopy(*state);
        const QStringList tops = QDir(destination.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return tops.size() == 1 ? destination.path() + QLatin1Char('/') + tops.first() : QString();
    }

    DesktopIconsUi ui{nullptr};
    std::unique_ptr<SystemDriveTable> drives;
    SystemMountServices mounts;
    std::unique_ptr<EngineState> state;
};

const QStringList kFolders = {QStringLiteral("refill"),  QStringLiteral("elsewhere"), QStringLiteral("links/a"),
                              QStringLiteral("links/b"), QStringLiteral("crowd"),     QStringLiteral("dates")};

} // namespace

// Guards: entries of index blocks a folder gave up (deleted files, records
// now of files in other folders, a file moved away) listed as its children,
// and hard links all shown under one name.
TEST_P(FolderIndexListing, LiveFolderListsWhatTheMountLists)
{
    for (const QString &folder : kFolders) {
        SCOPED_TRACE(folder.toStdString());
        const Names expected = mountNames(GetParam(), folder);
        ASSERT_FALSE(expected.empty());
        const Names names = listed(folder);
        EXPECT_EQ(names, expected);

        // Every row is an entry of the folder's index as fls reads it.
        const quint64 record = quint64(rowNumber(open(folder), ColRecordNumber));
        const Names onDisk = flsNames(GetParam(), record);
        for (const auto &name : names)
            EXPECT_EQ(onDisk.count(name), 1u) << name.first << " " << name.second;
        // The refilled folder's index still holds the stale entries the
        // listing must leave out.
        if (folder == QLatin1String("refill")) {
            EXPECT_GT(onDisk.size(), expected.size() + 100);
        }
    }
}

// Guards: the size of a ticked folder counting the files its given-up index
// blocks still name, which its listing and copy leave out.
TEST_P(FolderIndexListing, SizeCountsWhatTheListingShows)
{
    QStandardItem *refill = open(QStringLiteral("refill"));
    ASSERT_NE(refill, nullptr);
    refill->setCheckState(Qt::Checked);
    const SizeResult size = SelectedFileSize(*state);
    const Names names = mountNames(GetParam(), QStringLiteral("refill"));
    EXPECT_EQ(size.records, int64_t(names.size()) + 1); // and the folder itself
    EXPECT_EQ(state->selectionTotal, mountBytes(GetParam(), QStringLiteral("refill")));
}

// Guards: the size walk judging a folder's index otherwise than the copy
// (extension records without the parent check or the live filter, the
// root's entries as block entries, files with an index left out), so that
// the total the copy's progress is measured against is not what it writes.
TEST_P(FolderIndexListing, SizeOfAVolumeIsWhatItsCopyWrites)
{
    QStandardItem *volume = state->resultModel->item(0, ColName);
    volume->setCheckState(Qt::Checked);
    SelectedFileSize(*state);
    const uint64_t measured = state->selectionTotal;
    QTemporaryDir destination;
    const QString copied = copyTicked(destination);
    ASSERT_FALSE(copied.isEmpty());
    uint64_t written = 0;
    QDirIterator it(copied, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        written += uint64_t(it.fileInfo().size());
    }
    EXPECT_GT(written, 0u);
    EXPECT_EQ(measured, written);
}

// Guards: a copy writing a file of several names once per entry under its
// first name (so two of three files are lost), also when only one name's
// row is ticked.
TEST_P(FolderIndexListing, HardLinksAreCopiedUnderEachName)
{
    const Hashes hashes = mountHashes(GetParam());
    ASSERT_EQ(hashes.size(), 3u + 150u);

    struct Case {
        const char *what;
        QStringList ticked;
        QStringList expected; // empty: every file of the mount
    };
    const std::vector<Case> cases = {
        {"whole folders", {QStringLiteral("links"), QStringLiteral("crowd")}, {}},
        {"one name in a partly ticked folder",
         {QStringLiteral("links/b/third.txt"), QStringLiteral("links/a/second.txt"),
          QStringLiteral("crowd/link-077.bin")},
         {QStringLiteral("links/b/third.txt"), QStringLiteral("links/a/second.txt"),
          QStringLiteral("crowd/link-077.bin")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &path : c.ticked) {
            QStandardItem *row = open(path);
            ASSERT_NE(row, nullptr) << path.toStdString();
            row->setCheckState(Qt::Checked);
        }
        QTemporaryDir destination;
        const QString volume = copyTicked(destination);
        ASSERT_FALSE(volume.isEmpty());
        Hashes expected;
        for (const auto &file : hashes)
            if (c.expected.isEmpty() || c.expected.contains(QString::fromStdString(file.first)))
                expected.insert(file);
        EXPECT_EQ(printableHashesBelow(volume), expected);
        state->resultModel->item(0, ColName)->setCheckState(Qt::Unchecked);
    }
}

// Guards: dates taken from $FILE_NAME, which change only on create and
// rename, where Windows and fls show $STANDARD_INFORMATION's.
TEST_P(FolderIndexListing, DatesAreThoseOfStandardInformation)
{
    const QStringList paths = {QStringLiteral("dates/stamped.txt"), QStringLiteral("dates/stamped-dir"),
                               QStringLiteral("links/a/orig.txt"), QStringLiteral("crowd/link-001.bin"),
                               QStringLiteral("refill/after-0.txt")};
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        QStandardItem *row = open(path);
        ASSERT_NE(row, nullptr);
        const IstatTimes times = istatTimes(GetParam(), quint64(rowNumber(row, ColRecordNumber)));
        ASSERT_FALSE(times.siCreated.isEmpty());
        ASSERT_FALSE(times.siAccessed.isEmpty());
        EXPECT_EQ(rowText(row, ColCreated), shownTexts(times.siCreated).first);
        EXPECT_EQ(rowText(row, ColAccessed), shownTexts(times.siAccessed).second);
        // The stamped ones tell the two attributes apart.
        if (path.startsWith(QLatin1String("dates/"))) {
            EXPECT_NE(shownTexts(times.fnAccessed).second, shownTexts(times.siAccessed).second);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ClusterSizes, FolderIndexListing, ::testing::ValuesIn(kClusterSizes),
                         [](const ::testing::TestParamInfo<int> &tested) { return std::to_string(tested.param); });
