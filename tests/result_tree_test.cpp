#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "platform/drives.h"
#include "platform/mounts.h"
#include "selection/ticks.h"
#include "support/test_support.h"
#include "support/tree_fixtures.h"

#include <QAbstractItemModelTester>
#include <QLoggingCategory>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Failures the model tester reports (as warnings in its own category).
QStringList gModelFailures;
QtMessageHandler gPreviousHandler = nullptr;

void collectModelFailures(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && context.category && QByteArray(context.category) == "qt.modeltest")
        gModelFailures << message;
    else if (gPreviousHandler)
        gPreviousHandler(type, context, message);
}

class ResultTreeTest : public ::testing::Test {
protected:
    ResultTreeTest() : state(&ui, &drives, &mounts) {}

    void SetUp() override
    {
        testApp();
        resetResultTree(state);
    }

    // A volume row with its start sector, MFT start and sectors per cluster.
    QStandardItem *addVolume(const QString &name, const QString &start, const QString &mft, const QString &cluster)
    {
        return addVolumeRow(state.resultModel.get(), folderItem(name),
                            {{ColFileSystem, QStringLiteral("NTFS")},
                             {ColPartitionStart, start},
                             {ColMftStart, mft},
                             {ColClusterSectors, cluster},
                             {ColRead, QStringLiteral("删")}});
    }

    QStandardItem *addFolder(QStandardItem *parent, const QString &name, int record)
    {
        return addChildRow(parent, folderItem(name),
                           {{ColRecordNumber, QString::number(record)}, {ColRead, QStringLiteral("N")}});
    }

    QStandardItem *addFile(QStandardItem *parent, const QString &name, int record)
    {
        return addChildRow(parent, fileItem(name),
                           {{ColSize, QStringLiteral("1.00KB")}, {ColRecordNumber, QString::number(record)}});
    }

    HeadlessUi ui{nullptr};
    NoDrives drives;
    SystemMountServices mounts;
    EngineState state;
};

} // namespace

// The model keeps the item-model contract through everything the commands
// do to it: rows added at every level, columns filled in afterwards, ticks
// spreading through the tree, and a reset before the next scan.
TEST_F(ResultTreeTest, KeepsItemModelContractThroughEveryCommand)
{
    QStandardItemModel *model = state.resultModel.get();
    QObject::connect(model, &QStandardItemModel::itemChanged,
                     [this](QStandardItem *item) { onResultItemChanged(state, item); });
    gModelFailures.clear();
    gPreviousHandler = qInstallMessageHandler(collectModelFailures);
    {
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
        QStandardItem *volume = addVolume(QStringLiteral("本地磁盘(C:)"), QStringLiteral("2048"),
                                          QStringLiteral("6291456"), QStringLiteral("8"));
        QStandardItem *folder = addFolder(volume, QStringLiteral("Users"), 64);
        addFile(folder, QStringLiteral("a.txt"), 70);
        addFile(folder, QStringLiteral("b.jpg"), 71);
        addFile(volume, QStringLiteral("boot.ini"), 40);
        setRowText(folder, ColRead, QStringLiteral("Y"));
        setRowText(folder, ColCreated, QStringLiteral("2020-01-01 00:00:00"));
        folder->setCheckState(Qt::Checked);
        model->sort(ColName, Qt::AscendingOrder);
        // Rows whose name cells keep their texts, in a table one item wide.
        QStandardItem *listed = addFolderRow(state, volume, QStringLiteral("listed"),
                                             {{ColRecordNumber, QStringLiteral("80")}, {ColRead, QStringLiteral("N")}});
        addFileRow(state, listed, QStringLiteral("c.png"),
                   {{ColSize, QStringLiteral("2B")}, {ColRecordNumber, QStringLiteral("81")}});
        addFileRow(state, listed, QStringLiteral("d.txt"), {{ColRecordNumber, QStringLiteral("82")}});
        setRowText(listed, ColRead, QStringLiteral("Y"));
        listed->setCheckState(Qt::Checked);
        model->sort(ColSize, Qt::DescendingOrder);
        model->sort(ColCreated, Qt::AscendingOrder);
        resetResultTree(state);
        addVolume(QStringLiteral("寻到的分区"), QStringLiteral("4096"), QStringLiteral("16"), QStringLiteral("1"));
    }
    qInstallMessageHandler(gPreviousHandler);
    EXPECT_TRUE(gModelFailures.isEmpty()) << gModelFailures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(model->columnCount(), ResultColumnCount);
    EXPECT_EQ(model->rowCount(), 1);
}

// Every command finds a row's volume through its top-level row; the wrong
// row means reading another volume's sectors.
TEST_F(ResultTreeTest, PartitionRowOfAnyIndex)
{
    QStandardItemModel *model = state.resultModel.get();
    QStandardItem *first =
        addVolume(QStringLiteral("C"), QStringLiteral("2048"), QStringLiteral("786432"), QStringLiteral("8"));
    addFile(first, QStringLiteral("x.txt"), 36);
    QStandardItem *second =
        addVolume(QStringLiteral("D"), QStringLiteral("409600"), QStringLiteral("32"), QStringLiteral("1"));
    QStandardItem *folder = addFolder(second, QStringLiteral("docs"), 41);
    QStandardItem *inner = addFolder(folder, QStringLiteral("old"), 42);
    QStandardItem *deep = addFile(inner, QStringLiteral("deep.doc"), 43);

    const QModelIndex deepColumn6 = deep->parent()->child(deep->row(), ColRecordNumber)->index();
    struct Case {
        const char *what;
        QModelIndex index;
        QModelIndex expected;
    };
    const Case cases[] = {
        {"a volume row gives itself", second->index(), second->index()},
        {"a volume row's hidden column gives column 0", model->index(first->row(), ColMftStart), first->index()},
        {"a deep file row in column 6 gives its own volume", deepColumn6, second->index()},
        {"a folder row gives its volume", folder->index(), second->index()},
        {"an invalid index stays invalid", QModelIndex(), QModelIndex()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(partitionRowIndex(c.index), c.expected);
    }

    // The volume values of a deep row are the second volume's, not the first's.
    QStandardItem *volume = model->itemFromIndex(partitionRowIndex(deepColumn6));
    ASSERT_TRUE(volume);
    EXPECT_TRUE(isVolumeRow(volume));
    EXPECT_EQ(rowNumber(volume, ColPartitionStart), 409600);
    EXPECT_EQ(rowNumber(volume, ColMftStart), 32);
    EXPECT_EQ(rowNumber(volume, ColClusterSectors), 1);
    EXPECT_EQ(rowNumber(first, ColPartitionStart), 2048);
    EXPECT_EQ(rowNumber(first, ColClusterSectors), 8);
    EXPECT_EQ(rowNumber(deep, ColRecordNumber), 43);
    EXPECT_FALSE(isVolumeRow(folder));
}

// The hidden columns are parsed as plain 32-bit signed numbers; anything
// else reads as 0.
TEST_F(ResultTreeTest, HiddenNumbersParse)
{
    QStandardItem *volume = addVolume(QStringLiteral("C"), QString(), QString(), QString());
    struct Case {
        QString text;
        int32_t value;
    };
    const Case cases[] = {
        {QStringLiteral("2147483647"), 2147483647},
        {QStringLiteral("2147483648"), 0},
        {QStringLiteral("-1"), -1},
        {QStringLiteral(""), 0},
        {QStringLiteral("12a"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        setRowText(volume, ColPartitionStart, c.text);
        EXPECT_EQ(rowNumber(volume, ColPartitionStart), c.value);
    }
}

// A listing's rows keep their column texts in their name cells. rowText,
// setRowText and what the view is shown must meet there, and a column
// without text reads as the empty text in each, as a row without a cell
// in that column does.
TEST_F(ResultTreeTest, ListedRowsKeepTheirTexts)
{
    QStandardItemModel *model = state.resultModel.get();
    QStandardItem *volume =
        addVolume(QStringLiteral("C"), QStringLiteral("2048"), QStringLiteral("64"), QStringLiteral("8"));
    QStandardItem *file = addFileRow(state, volume, QStringLiteral("a.txt"),
                                     {{ColSize, QStringLiteral("1.00KB")},
                                      {ColRecordNumber, QStringLiteral("70")},
                                      {ColCreated, QString()},
                                      {ColAccessed, QStringLiteral("2020/01/01 08:00:00")}});
    QStandardItem *folder = addFolderRow(state, volume, QStringLiteral("docs"),
                                         {{ColRecordNumber, QStringLiteral("64")}, {ColRead, QStringLiteral("N")}});
    setRowText(folder, ColRead, QStringLiteral("Y"));
    QStandardItem *plain = addFile(volume, QStringLiteral("boot.ini"), 40);

    struct Case {
        const char *what;
        QStandardItem *row;
        ResultColumn column;
        QString text;
    };
    const Case cases[] = {
        {"a kept size", file, ColSize, QStringLiteral("1.00KB")},
        {"a kept date", file, ColAccessed, QStringLiteral("2020/01/01 08:00:00")},
        {"a column given without text", file, ColCreated, QString()},
        {"a column never given", file, ColRead, QString()},
        {"a text set after the row was made", folder, ColRead, QStringLiteral("Y")},
        {"a folder without a size", folder, ColSize, QString()},
        {"a row with cells", plain, ColRecordNumber, QStringLiteral("40")},
        {"a row with cells, a column without one", plain, ColAccessed, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rowText(c.row, c.column), c.text);
        const QModelIndex shown = model->index(c.row->row(), c.column, volume->index());
        ASSERT_TRUE(shown.isValid());
        EXPECT_EQ(shown.data().toString(), c.text);
    }
    EXPECT_EQ(rowNumber(file, ColRecordNumber), 70);
}

// The header's sort orders rows by what their texts say: sizes and dates
// by value (their texts sort otherwise: "1.00MB" < "100B", "2014年12月1日"
// < "2014年3月6日"), names as a file list does (file2 before file10, case
// aside, Chinese by its reading). Rows without a value come after the
// others in ascending order, and the descending order is its exact
// reverse, rows of equal value keeping their order in both. Rows whose
// name cells keep their texts and rows with a cell per column sort
// together, and an index kept in a column past a table's own items (a
// selected row's last column) follows its row.
TEST_F(ResultTreeTest, SortByValue)
{
    QStandardItemModel *model = state.resultModel.get();
    struct Row {
        bool folder;
        const char *name;
        const char *size;
        const char *created;
        const char *accessed;
    };
    // Built in this order before each sort; "p10" has a cell per column
    // (and none for the last-access time, so the table stays narrower than
    // the tree).
    const Row rows[] = {
        {false, "file10.txt", "1.00MB", "2014年3月6日", "2014/03/05 09:02:02"},
        {true, "照片", "", "2014年3月10日", "2014/03/10 10:00:00"},
        {false, "file2.txt", "100B", "2014年12月1日", "2014/12/01 00:00:00"},
        {false, "File1.txt", "20.00MB", "2009年10月25日", "2009/10/25 23:59:59"},
        {true, "文档", "", "", ""},
        {false, "b.bin", "1023B", "2014年3月6日", "2014/03/05 09:02:01"},
        {false, "a.log", "4.00KB", "", ""},
        {false, "c.bin", "1.00KB", "10000年1月1日", "10000/01/01 00:00:00"},
        {false, "p10", "2.00KB", "2014年3月7日", ""},
    };
    struct Case {
        ResultColumn column;
        Qt::SortOrder order;
        const char *names;
    };
    const Case cases[] = {
        {ColName, Qt::AscendingOrder, "a.log b.bin c.bin File1.txt file2.txt file10.txt p10 文档 照片"},
        {ColName, Qt::DescendingOrder, "照片 文档 p10 file10.txt file2.txt File1.txt c.bin b.bin a.log"},
        {ColSize, Qt::AscendingOrder, "file2.txt b.bin c.bin p10 a.log file10.txt File1.txt 照片 文档"},
        {ColSize, Qt::DescendingOrder, "照片 文档 File1.txt file10.txt a.log p10 c.bin b.bin file2.txt"},
        {ColCreated, Qt::AscendingOrder, "File1.txt file10.txt b.bin p10 照片 file2.txt c.bin 文档 a.log"},
        {ColCreated, Qt::DescendingOrder, "文档 a.log c.bin file2.txt 照片 p10 file10.txt b.bin File1.txt"},
        {ColAccessed, Qt::AscendingOrder, "File1.txt b.bin file10.txt 照片 file2.txt c.bin 文档 a.log p10"},
        {ColAccessed, Qt::DescendingOrder, "文档 a.log p10 c.bin file2.txt 照片 file10.txt b.bin File1.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + (c.order == Qt::AscendingOrder ? " ascending" : " descending"));
        resetResultTree(state);
        QStandardItem *volume =
            addVolume(QStringLiteral("C"), QStringLiteral("2048"), QStringLiteral("64"), QStringLiteral("8"));
        for (const Row &row : rows) {
            const QString name = QString::fromUtf8(row.name);
            const ColumnTexts texts = {{ColSize, QString::fromUtf8(row.size)},
                                       {ColCreated, QString::fromUtf8(row.created)},
                                       {ColAccessed, QString::fromUtf8(row.accessed)}};
            if (name == QLatin1String("p10"))
                addChildRow(volume, fileItem(name),
                            {{ColSize, QString::fromUtf8(row.size)}, {ColCreated, QString::fromUtf8(row.created)}});
            else if (row.folder)
                addFolderRow(state, volume, name, texts);
            else
                addFileRow(state, volume, name, texts);
        }
        ASSERT_LT(volume->columnCount(), int(ColAccessed));
        const int rowOfB = 5;
        const QPersistentModelIndex selectedEnd(model->index(rowOfB, ColAccessed, volume->index()));

        model->sort(c.column, c.order);
        QStringList names;
        for (int row = 0; row < volume->rowCount(); ++row)
            names << volume->child(row, ColName)->text();
        EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), c.names);
        ASSERT_TRUE(selectedEnd.isValid());
        EXPECT_EQ(selectedEnd.column(), int(ColAccessed));
        EXPECT_EQ(volume->child(selectedEnd.row(), ColName)->text(), QStringLiteral("b.bin"));
        EXPECT_EQ(rowText(volume->child(selectedEnd.row(), ColName), ColSize), QStringLiteral("1023B"));
    }
}

// Names in the order of a file list in Chinese: numbers within names by
// value, letters whatever their case, Chinese characters after letters and
// digits at every place of a name, and by their pinyin among themselves.
TEST_F(ResultTreeTest, NamesSortAsAFileList)
{
    const char *const kOrdered = "123 a.log ab a文档 File1.txt file2.txt file10.txt IMG_9.jpg img_10.jpg Zeta "
                                 "阿 报告2.doc 报告10.doc 报告a 报告文 数据b 数据库 文档 照片";
    const QStringList ordered = QString::fromUtf8(kOrdered).split(QLatin1Char(' '));
    QStandardItem *volume =
        addVolume(QStringLiteral("C"), QStringLiteral("2048"), QStringLiteral("64"), QStringLiteral("8"));
    for (auto name = ordered.crbegin(); name != ordered.crend(); ++name)
        addFileRow(state, volume, *name, {});
    auto names = [&] {
        QStringList shown;
        for (int row = 0; row < volume->rowCount(); ++row)
            shown << volume->child(row, ColName)->text();
        return shown;
    };
    state.resultModel->sort(ColName, Qt::AscendingOrder);
    EXPECT_EQ(names().join(QLatin1Char(' ')).toStdString(), kOrdered);
    state.resultModel->sort(ColName, Qt::DescendingOrder);
    const QStringList reversed(ordered.crbegin(), ordered.crend());
    EXPECT_EQ(names().join(QLatin1Char(' ')).toStdString(), reversed.join(QLatin1Char(' ')).toStdString());
}

// A sort orders the rows inside each volume, never the volume rows: each
// finds its MFT map by its row.
TEST_F(ResultTreeTest, SortLeavesVolumeRowsInPlace)
{
    QStandardItemModel *model = state.resultModel.get();
    for (const char *name : {"恢复的分区2", "恢复的分区10", "恢复的分区1"}) {
        QStandardItem *volume =
            addVolume(QString::fromUtf8(name), QStringLiteral("2048"), QStringLiteral("64"), QStringLiteral("8"));
        addFileRow(state, volume, QStringLiteral("b.txt"), {});
        addFileRow(state, volume, QStringLiteral("a.txt"), {});
    }
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        model->sort(ColName, order);
        QStringList tops;
        for (int row = 0; row < model->rowCount(); ++row)
            tops << model->item(row, ColName)->text();
        EXPECT_EQ(tops.join(QLatin1Char(' ')), QStringLiteral("恢复的分区2 恢复的分区10 恢复的分区1"));
        EXPECT_EQ(model->item(0, ColName)->child(0, ColName)->text(),
                  order == Qt::AscendingOrder ? QStringLiteral("a.txt") : QStringLiteral("b.txt"));
    }
}
