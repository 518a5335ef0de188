// Directory expansion in listing mode and the tree's double click, in
// process on a real NTFS volume: what rows are made, their read markers
// and ticks, the depth limit, and the calls that must make no rows.
#include "scan_images.h"

#include "browse/fill_child_row.h"
#include "browse/folder_listing.h"
#include "cli/tree_path.h"
#include "copy/record_copy.h"
#include "disk/disk_list.h"
#include "disk/size_text.h"
#include "engine/engine_state.h"
#include "engine/result_tree.h"
#include "platform/drives.h"
#include "platform/mounts.h"
#include "preview/tree_clicks.h"
#include "scan/disk_list_reload.h"
#include "scan/scan_driver.h"
#include "support/desktop_icons_ui.h"

#include <QStandardItem>
#include <gtest/gtest.h>

namespace {

class ExpandListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        SKIP_WITHOUT_IMAGES(kScanImages);
        drives = std::make_unique<SystemDriveTable>(QStringList{scanImagePath(QStringLiteral("main4k.img"))});
        state = std::make_unique<EngineState>(&ui, drives.get(), &mounts);
        resetResultTree(*state);
        on_ReloadButton_released(*state);
        on_listWidget_doubleClicked(*state, 0);
        ASSERT_GT(state->resultModel->rowCount(), 0);
        volume = state->resultModel->item(0, ColName);
    }

    QStandardItem *row(const QString &path)
    {
        return resolveTreePath(state->resultModel.get(), QStringLiteral("#0/") + path);
    }
    void doubleClick(QStandardItem *item) { on_treeView_doubleClicked(*state, item->index()); }

    // The volume of the volume row, as the tree slots pass it.
    Volume &walkVolume() const { return *rowVolume(*state, volume); }
    // A listing of `record` under `parent` (its own row with givenRow).
    void expand(QStandardItem *parent, int32_t record, bool wholeTree, bool givenRow, int32_t depth)
    {
        ListingOptions options;
        options.wholeTree = wholeTree;
        options.givenRowIsRecord = givenRow;
        options.depth = depth;
        listRecord(*state, parent, walkVolume(), RecordNumber(record), options);
    }

    int totalRows(const QStandardItem *item) const
    {
        int count = item->rowCount();
        for (int i = 0; i < item->rowCount(); ++i)
            count += totalRows(item->child(i, ColName));
        return count;
    }

    DesktopIconsUi ui{nullptr};
    std::unique_ptr<SystemDriveTable> drives;
    SystemMountServices mounts;
    std::unique_ptr<EngineState> state;
    QStandardItem *volume = nullptr;
};

// Guards: a folder listed twice, the read marker not set, and rows of the
// root listing not counted on the progress bar.
TEST_F(ExpandListing, DoubleClickListsAFolderOnce)
{
    EXPECT_EQ(ui.scanValue, state->listedEntries);
    EXPECT_EQ(state->listedEntries, volume->rowCount());

    QStandardItem *docs = row(QStringLiteral("docs"));
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(rowText(docs, ColRead), QStringLiteral("N"));
    doubleClick(docs);
    EXPECT_EQ(rowText(docs, ColRead), QStringLiteral("Y"));
    EXPECT_EQ(docs->rowCount(), 7);
    doubleClick(docs);
    EXPECT_EQ(docs->rowCount(), 7);
    EXPECT_EQ(state->idle, 1);
    QStandardItem *a = row(QStringLiteral("docs/a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rowText(a, ColRead), QStringLiteral("N"));
    EXPECT_TRUE(a->isCheckable());
    EXPECT_TRUE(a->isUserTristate());
    QStandardItem *file = row(QStringLiteral("docs/size-5000.bin"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(rowText(file, ColSize), formatBytes(5000));
    EXPECT_EQ(rowText(row(QStringLiteral("docs/size-0.bin")), ColSize), QString());
}

// Guards: the ticks of a ticked folder not reaching the children it lists.
TEST_F(ExpandListing, TickedFolderListsTickedChildren)
{
    struct Case {
        const char *folder;
        Qt::CheckState tick;
    };
    for (const Case &c : {Case{"many", Qt::Checked}, Case{"中文目录", Qt::Unchecked}}) {
        SCOPED_TRACE(c.folder);
        QStandardItem *folder = row(QString::fromUtf8(c.folder));
        ASSERT_NE(folder, nullptr);
        folder->setCheckState(c.tick);
        doubleClick(folder);
        ASSERT_GT(folder->rowCount(), 0);
        for (int i = 0; i < folder->rowCount(); ++i)
            ASSERT_EQ(folder->child(i, ColName)->checkState(), c.tick) << i;
    }
    EXPECT_EQ(row(QStringLiteral("many"))->rowCount(), 3000);
}

// Guards: clicks that arrive while another command runs, and double clicks
// on rows that are not folders.
TEST_F(ExpandListing, DoubleClickOnOtherRows)
{
    QStandardItem *docs = row(QStringLiteral("docs"));
    state->idle = 0;
    doubleClick(docs);
    EXPECT_EQ(rowText(docs, ColRead), QStringLiteral("N"));
    EXPECT_EQ(docs->rowCount(), 0);
    state->idle = 1;

    QStandardItem *file = row(QStringLiteral("desktop.ini"));
    ASSERT_NE(file, nullptr);
    doubleClick(file);
    EXPECT_EQ(rowText(file, ColRead), QStringLiteral("Y"));
    EXPECT_EQ(file->rowCount(), 0);
    EXPECT_TRUE(file->isCheckable());

    // The volume row's tag gives way to "Y"; its column 6 is empty, read as
    // record 0, which is a file: no rows.
    const int before = totalRows(volume);
    doubleClick(volume);
    EXPECT_EQ(rowText(volume, ColRead), QStringLiteral("Y"));
    EXPECT_EQ(totalRows(volume), before);
}

// Guards: the depth limit (200 folder levels) off by one, and recursive
// listing not reaching the bottom of a tree or leaving folders unread.
TEST_F(ExpandListing, DepthLimitAndRecursiveListing)
{
    const int32_t docs = rowNumber(row(QStringLiteral("docs")), ColRecordNumber);
    auto *probe = new QStandardItem(QStringLiteral("probe"));
    state->resultModel->appendRow(probe);
    expand(probe, docs, 0, 1, kMaxFolderDepth + 1);
    EXPECT_EQ(probe->rowCount(), 0);
    expand(probe, docs, 0, 1, kMaxFolderDepth);
    EXPECT_EQ(probe->rowCount(), 7);

    auto *tree = new QStandardItem(QStringLiteral("tree"));
    state->resultModel->appendRow(tree);
    expand(tree, docs, 1, 0, 0);
    ASSERT_EQ(tree->rowCount(), 1);
    const QStandardItem *folder = tree->child(0, ColName);
    EXPECT_EQ(folder->text(), QStringLiteral("docs"));
    EXPECT_EQ(rowText(folder, ColRead), QStringLiteral("Y"));
    EXPECT_EQ(rowNumber(folder, ColRecordNumber), docs);
    QStandardItem *deep = resolveTreePath(state->resultModel.get(), QStringLiteral("#2/docs/a/b/c/d/deep.txt"));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(rowText(deep->parent(), ColRead), QStringLiteral("Y"));
    EXPECT_GT(rowNumber(deep, ColRecordNumber), 20);
}

// Guards: a folder reached in preview mode (no row to list it into) and
// listing calls without a parent row must make no rows and not crash.
TEST_F(ExpandListing, NoRowsWithoutAParent)
{
    const int32_t docs = rowNumber(row(QStringLiteral("docs")), ColRecordNumber);
    const int32_t file = rowNumber(row(QStringLiteral("desktop.ini")), ColRecordNumber);
    const int before = totalRows(volume);
    previewRecord(*state, walkVolume(), RecordNumber(docs));
    expand(nullptr, docs, false, false, 0);
    expand(nullptr, file, false, false, 0);
    fillChildRow(*state, nullptr, walkVolume(), RecordNumber(file));
    EXPECT_EQ(totalRows(volume), before);
}

// Guards: one temporary file per file row when a big folder is listed.
TEST_F(ExpandListing, FileIconsAreMadeOncePerType)
{
    doubleClick(row(QStringLiteral("many")));
    int withIcon = 0;
    QStandardItem *many = row(QStringLiteral("many"));
    for (int i = 0; i < many->rowCount(); ++i)
        withIcon += many->child(i, ColName)->icon().isNull() ? 0 : 1;
    if (withIcon == 0)
        GTEST_SKIP() << "the platform gives no file icons here";
    EXPECT_EQ(withIcon, many->rowCount());
    EXPECT_LE(state->fileIconCache.size(), 8);
    EXPECT_TRUE(state->fileIconCache.contains(QStringLiteral(".dat")));
}

} // namespace
