// The filter bar of the main window, driven through real input (typing,
// Enter, clicks) on a real volume (tests/images/make-filter-volume.sh),
// against what `fls` lists.
#include "app/main_window.h"
#include "engine/result_tree.h"
#include "filter_images.h"
#include "platform/drives.h"
#include "platform/mounts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The path of a row below its volume row.
QString pathBelowVolume(const QStandardItem *row)
{
    QStringList names;
    for (; row && row->parent(); row = row->parent())
        names.prepend(row->text());
    return names.join(QLatin1Char('/'));
}

// The file rows the tree shows (every row above them shown too) and those
// ticked, as paths below the volume row.
struct TreeFiles {
    QSet<QString> shown;
    QSet<QString> ticked;
};
TreeFiles treeFiles(QTreeView *tree, QStandardItemModel *model)
{
    TreeFiles files;
    std::function<void(QStandardItem *, bool)> walk = [&](QStandardItem *row, bool visible) {
        visible = visible && !tree->isRowHidden(row->row(), row->index().parent());
        const bool folder = row->isUserTristate() || row->isAutoTristate();
        if (row->parent() && !folder && row->isCheckable()) {
            if (visible)
                files.shown.insert(pathBelowVolume(row));
            if (row->checkState() == Qt::Checked)
                files.ticked.insert(pathBelowVolume(row));
        }
        for (int i = 0; i < row->rowCount(); ++i)
            if (QStandardItem *child = row->child(i, ColName))
                walk(child, visible);
    };
    for (int i = 0; i < model->rowCount(); ++i)
        walk(model->item(i, ColName), true);
    return files;
}

QSet<QString> liveFilesWhere(const std::function<bool(const QString &name)> &take)
{
    QSet<QString> files;
    const QMap<QString, QString> live = flsLiveFiles();
    for (auto it = live.cbegin(); it != live.cend(); ++it)
        if (take(it.key().section(QLatin1Char('/'), -1)))
            files.insert(it.key());
    return files;
}

} // namespace

// A bar whose Enter or buttons reach nothing, that searches only opened
// folders, hides a match or shows a non-match, ticks folders whole instead
// of the matching files, or lets a size bound or "deleted only" pass by,
// shows or ticks other files than fls's and the script's.
TEST(FilterBar, TypedPatternShowsAndTicksJustTheMatches)
{
    SKIP_WITHOUT_IMAGES(kFilterImage);
    testApp();
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    SystemDriveTable drives({filterImagePath()});
    SystemMountServices mounts;
    MainWindow window(&drives, &mounts);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EngineState &state = window.engineState();
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("listWidget"));
    auto *nameEdit = window.findChild<QLineEdit *>(QStringLiteral("filterNameEdit"));
    auto *tickButton = window.findChild<QPushButton *>(QStringLiteral("tickMatchesButton"));
    ASSERT_TRUE(tree && list && nameEdit && tickButton);

    // Scan the volume: a double click on its disk-list row.
    QStandardItemModel *model = state.resultModel.get();
    ASSERT_GE(list->count(), 1);
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    tabs->setCurrentIndex(kDiskListPage);
    const QPoint row0 = list->visualItemRect(list->item(0)).center();
    // A view takes a double click only on the row its first click pressed.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row0);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row0);
    ASSERT_EQ(model->rowCount(), 1);
    ASSERT_EQ(tabs->currentIndex(), kResultTreePage);

    // Typed and entered: every folder is searched, the matches shown.
    QTest::keyClicks(nameEdit, QStringLiteral("*.DAT"));
    QTest::keyClick(nameEdit, Qt::Key_Return);
    const QSet<QString> dat =
        liveFilesWhere([](const QString &name) { return name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive); });
    ASSERT_EQ(dat.size(), 16);
    TreeFiles files = treeFiles(tree, model);
    EXPECT_EQ(files.shown, dat);
    EXPECT_TRUE(files.ticked.isEmpty());
    EXPECT_EQ(window.statusBar()->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(),
              QStringLiteral("筛选：找到 16 个匹配的文件"));

    QTest::mouseClick(tickButton, Qt::LeftButton);
    files = treeFiles(tree, model);
    EXPECT_EQ(files.ticked, dat);
    EXPECT_EQ(files.shown, dat);

    // A type group instead: the name cleared, "图片" ticked, "筛选" clicked.
    nameEdit->selectAll();
    QTest::keyClick(nameEdit, Qt::Key_Delete);
    auto *pictures = window.findChild<QCheckBox *>(QStringLiteral("filterGroup0"));
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->text(), QStringLiteral("图片"));
    QTest::mouseClick(pictures, Qt::LeftButton, Qt::NoModifier, QPoint(5, pictures->height() / 2));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("filterApplyButton")), Qt::LeftButton);
    EXPECT_EQ(treeFiles(tree, model).shown, liveFilesWhere([](const QString &name) {
                  return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
                      || name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
              }));

    // "清除": every row again.
    auto *clearButton = window.findChild<QPushButton *>(QStringLiteral("filterClearButton"));
    QTest::mouseClick(clearButton, Qt::LeftButton);
    EXPECT_EQ(treeFiles(tree, model).shown, liveFilesWhere([](const QString &) { return true; }));
    EXPECT_FALSE(pictures->isChecked());

    // A size range: files of 100 KiB and more (the script writes three).
    auto *minimum = window.findChild<QLineEdit *>(QStringLiteral("filterMinimumSize"));
    ASSERT_TRUE(minimum);
    QTest::keyClicks(minimum, QStringLiteral("100KB"));
    QTest::keyClick(minimum, Qt::Key_Return);
    EXPECT_EQ(treeFiles(tree, model).shown,
              (QSet<QString>{QStringLiteral("项目/2024/数据/测量结果.dat"), QStringLiteral("media/music/song.mp3"),
                             QStringLiteral("media/video/clip.mp4")}));
    QTest::mouseClick(clearButton, Qt::LeftButton);

    // A date range, set and entered in its field: a range after the files'
    // dates shows none of them, one around them shows them all.
    auto *dates = window.findChild<QCheckBox *>(QStringLiteral("filterDates"));
    auto *firstDate = window.findChild<QDateEdit *>(QStringLiteral("filterFirstDate"));
    auto *lastDate = window.findChild<QDateEdit *>(QStringLiteral("filterLastDate"));
    ASSERT_TRUE(dates && firstDate && lastDate);
    QTest::keyClicks(nameEdit, QStringLiteral("*.dat"));
    QTest::mouseClick(dates, Qt::LeftButton, Qt::NoModifier, QPoint(5, dates->height() / 2));
    ASSERT_TRUE(firstDate->isEnabled());
    const QDate today = QDate::currentDate();
    const struct {
        QDate first, last;
        QSet<QString> shown;
    } ranges[] = {
        {today.addDays(1), today.addDays(2), {}},
        {QDate(2000, 1, 1), today.addDays(1), dat},
    };
    for (const auto &range : ranges) {
        SCOPED_TRACE(range.first.toString(Qt::ISODate).toStdString());
        lastDate->setDate(range.last);
        firstDate->setDate(range.first);
        firstDate->setFocus();
        QTest::keyClick(firstDate, Qt::Key_Return);
        EXPECT_EQ(treeFiles(tree, model).shown, range.shown);
    }
    QTest::mouseClick(clearButton, Qt::LeftButton);
    EXPECT_FALSE(firstDate->isEnabled());

    // Deleted files only: the deleted-file search runs on the volume, and
    // just its .dat files show (by name: their rows hang under the rows of
    // deleted files, their folders gone).
    auto *deletedOnly = window.findChild<QCheckBox *>(QStringLiteral("filterDeletedOnly"));
    ASSERT_TRUE(deletedOnly);
    QTest::mouseClick(deletedOnly, Qt::LeftButton, Qt::NoModifier, QPoint(5, deletedOnly->height() / 2));
    QTest::keyClicks(nameEdit, QStringLiteral("*.dat"));
    QTest::keyClick(nameEdit, Qt::Key_Return);
    QSet<QString> shownNames;
    for (const QString &path : treeFiles(tree, model).shown)
        shownNames.insert(path.section(QLatin1Char('/'), -1));
    EXPECT_EQ(shownNames,
              (QSet<QString>{QStringLiteral("lost-1.dat"), QStringLiteral("lost-2.dat"), QStringLiteral("gone-1.dat"),
                             QStringLiteral("gone-2.dat")}));
}
