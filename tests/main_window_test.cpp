#include "app/copy_file_progress.h"
#include "app/main_window.h"
#include "app/painter.h"
#include "app/qt_translation.h"
#include "app/scan_progress.h"
#include "app/window_placement.h"
#include "engine/result_tree.h"
#include "platform/drives.h"
#include "platform/mounts.h"
#include "support/test_support.h"
#include "support/tree_fixtures.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QTreeView>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Warnings of the by-name slot connection, collected while installed.
QStringList gSlotWarnings;
QtMessageHandler gPreviousHandler = nullptr;

void collectSlotWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("No matching signal"))
        || message.contains(QLatin1String("QMetaObject::connectSlotsByName")))
        gSlotWarnings << message;
    if (gPreviousHandler)
        gPreviousHandler(type, context, message);
}

// An object whose on_ slot names no child: the connection must warn.
class MisnamedSlots : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void on_NoSuchButton_clicked() {}
};

// The main window's saved place goes to a private folder, emptied for
// every test: the user's own settings are neither read nor written.
void useEmptyTestSettings()
{
    static QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings(kSettingsOrganisation, kSettingsApplication).clear();
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        useEmptyTestSettings();
        gSlotWarnings.clear();
        gPreviousHandler = qInstallMessageHandler(collectSlotWarnings);
        window = std::make_unique<MainWindow>(&drives, &mounts);
        qInstallMessageHandler(gPreviousHandler);
    }

    template <typename T>
    T *child(const char *name)
    {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    NoDrives drives; // no disks: the disk list stays empty and nothing is read
    SystemMountServices mounts;
    std::unique_ptr<MainWindow> window;
};

QImage imageOf(const QIcon &icon)
{
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage imageOf(const QString &path)
{
    return imageOf(QIcon(path));
}

} // namespace

// The warning collector itself: a slot named after no object is reported,
// so the next test really would catch a renamed widget.
TEST_F(MainWindowTest, CollectorSeesAMisnamedSlot)
{
    MisnamedSlots misnamed;
    gSlotWarnings.clear();
    gPreviousHandler = qInstallMessageHandler(collectSlotWarnings);
    QMetaObject::connectSlotsByName(&misnamed);
    qInstallMessageHandler(gPreviousHandler);
    EXPECT_FALSE(gSlotWarnings.isEmpty());
}

// A renamed widget or a mistyped slot leaves a button silently dead.
TEST_F(MainWindowTest, EveryByNameSlotFindsItsSignal)
{
    EXPECT_TRUE(gSlotWarnings.isEmpty()) << gSlotWarnings.join(QLatin1Char('\n')).toStdString();
}

// Commands are matched by name and by position in the slot table; a slot
// added, dropped or reordered breaks both.
TEST_F(MainWindowTest, SlotTableInOrder)
{
    const QStringList expected = {
        "showTip()",
        "on_ReloadButton_released()",
        "SelectedFileSize()",
        "on_ScanButton_clicked()",
        "on_listWidget_clicked(QModelIndex)",
        "on_listWidget_doubleClicked(QModelIndex)",
        "on_treeView_doubleClicked(QModelIndex)",
        "ergodicAllItemCopy()",
        "ergodicItemCopy(QStandardItem*,QString)",
        "FulScanRecovery()",
        "on_SaveFileButton_clicked()",
        "on_treeView_clicked(QModelIndex)",
        "StopFileSize()",
        "on_tabWidget_currentChanged(int)",
        "on_ButtonRecord_clicked()",
        "findDeletedFiles()",
        "on_TypeSearchButton_clicked()",
        "searchByFileType()",
    };
    const QMetaObject *meta = window->metaObject();
    QStringList slots;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Slot)
            slots << QString::fromLatin1(method.methodSignature());
    }
    EXPECT_EQ(slots, expected);
}

// The window a person meets: its title and icon, and no empty menu or
// tool bar.
TEST_F(MainWindowTest, ShowsItsTitleAndIconAndNoEmptyBars)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("岚澄数据恢复软件-Salvagent"));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(window->menuBar()->actions().isEmpty());
    auto *toolBar = child<QToolBar>("mainToolBar");
    ASSERT_TRUE(toolBar);
    EXPECT_TRUE(toolBar->actions().isEmpty());
    EXPECT_EQ(window->statusBar(), child<QStatusBar>("statusBar"));
    // The widgets sit in a scroll area when the screen is too small for
    // them, as this one may be.
    auto *central = child<QWidget>("centralWidget");
    if (auto *scrollArea = qobject_cast<QScrollArea *>(window->centralWidget()))
        EXPECT_EQ(scrollArea->widget(), central);
    else
        EXPECT_EQ(window->centralWidget(), central);
}

// Every icon is compiled into the program; a resource left out of the link
// shows buttons without pictures.
TEST_F(MainWindowTest, EveryIconIsBuiltIntoTheProgram)
{
    for (const char *path : {":/tb.ico", ":/scan.png", ":/Reload.png", ":/save.png", ":/OpenRecord.png",
                             ":/SaveRecord.png", "://OpenRecord.png", "://SaveRecord.png"}) {
        SCOPED_TRACE(path);
        QImage image(QString::fromLatin1(path));
        EXPECT_FALSE(image.isNull());
    }
    EXPECT_NE(imageOf(QStringLiteral(":/OpenRecord.png")), imageOf(QStringLiteral(":/SaveRecord.png")));
}

// Where a person finds things: the pages on the left, the buttons in a
// column on their right in their order, the filter bar above the result
// tree.
TEST_F(MainWindowTest, PagesStandBesideAColumnOfButtonsInTheirOrder)
{
    window->show();
    auto *tabs = child<QTabWidget>("tabWidget");
    ASSERT_TRUE(tabs);
    auto placed = [&](const QWidget *w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
    const char *buttons[] = {"ScanButton", "TypeSearchButton", "ReloadButton", "SaveFileButton", "ButtonRecord"};
    int below = -1;
    for (const char *name : buttons) {
        SCOPED_TRACE(name);
        const QRect button = placed(child<QPushButton>(name));
        EXPECT_GT(button.left(), placed(tabs).right());
        EXPECT_GT(button.top(), below);
        below = button.bottom();
    }
    EXPECT_TRUE(window->rect().contains(placed(tabs)));

    tabs->setCurrentWidget(child<QWidget>("tab_3"));
    QApplication::processEvents();
    auto *filterBar = child<QWidget>("filterBar");
    auto *tree = child<QTreeView>("treeView");
    ASSERT_TRUE(filterBar && tree);
    EXPECT_LE(placed(filterBar).bottom(), placed(tree).top());
    window->close();
}

TEST_F(MainWindowTest, ButtonsShowTheirTextTipsAndIcons)
{
    const QString saveTip = QStringLiteral(
        "<html><head/><body><p><span style=\" color:#ffaa00;\">软件扫描到数据后，点击保存文件，把文件保存到其它盘里"
        "</span></p></body></html>");
    struct Case {
        const char *name;
        QString text;
        QString toolTip;
        QString icon;
    };
    const Case cases[] = {
        {"ScanButton", QStringLiteral("扫描恢复"),
         QStringLiteral("<html><head/><body><p><span style=\" color:#ffaa00;\">先选择要恢复的盘（分区），再点击扫描磁盘"
                        "</span></p></body></html>"),
         QStringLiteral(":/scan.png")},
        {"TypeSearchButton", QStringLiteral("按文件类型搜索"),
         QStringLiteral(
             "<html><head/><body><p><span style=\" color:#ffaa00;\">扫描找不到文件时（MFT已损坏），按文件类型在盘上搜索"
             "图片、文档、压缩包等</span></p></body></html>"),
         QStringLiteral(":/scan.png")},
        {"ReloadButton", QStringLiteral("刷新磁盘"),
         QStringLiteral(
             "<html><head/><body><p><span style=\" color:#ffaa00;\">如果还看不到要恢复的盘，点击加载磁盘按钮，"
             "重新加载</span></p></body></html>"),
         QStringLiteral(":/Reload.png")},
        {"SaveFileButton", QStringLiteral("保存文件"), saveTip, QStringLiteral(":/save.png")},
        {"ButtonRecord", QStringLiteral("打开记录"), saveTip, QStringLiteral(":/OpenRecord.png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *button = child<QPushButton>(c.name);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), c.text);
        EXPECT_EQ(button->toolTip(), c.toolTip);
        EXPECT_EQ(button->styleSheet(), QStringLiteral("color: rgb(255, 85, 0);"));
        EXPECT_EQ(button->font().family(), QStringLiteral("楷体"));
        EXPECT_EQ(button->font().pointSize(), 12);
        EXPECT_TRUE(button->font().bold());
        EXPECT_EQ(button->iconSize(), QSize(32, 32));
        EXPECT_EQ(imageOf(button->icon()), imageOf(c.icon));
    }
}

TEST_F(MainWindowTest, PagesListAndTree)
{
    auto *tabs = child<QTabWidget>("tabWidget");
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->widget(0), child<QWidget>("tab"));
    EXPECT_EQ(tabs->widget(1), child<QWidget>("tab_3"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("第1步：选择需要恢复的盘扫描"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("第2步：选中数据复制出来"));
    EXPECT_EQ(tabs->currentIndex(), 0);

    auto *list = child<QListWidget>("listWidget");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->font().family(), QStringLiteral("楷体"));
    EXPECT_EQ(list->font().pointSize(), 20);
    EXPECT_EQ(list->styleSheet(), QStringLiteral("color: rgb(255, 85, 0);"));
    EXPECT_EQ(list->toolTip(), QStringLiteral("双击需要恢复的盘，开始恢复数据"));
    EXPECT_EQ(list->iconSize(), QSize(50, 50));

    auto *tree = child<QTreeView>("treeView");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->font().pointSize(), 11);
    EXPECT_FALSE(tree->alternatingRowColors());
    EXPECT_TRUE(tree->isSortingEnabled());
    EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(tree->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(tree->model(), window->engineState().resultModel.get());
}

// Columns 2..8 carry the numbers the commands read back; they must stay
// out of sight, and the read marker must not be dragged open.
TEST_F(MainWindowTest, ResultColumnsAfterEveryReset)
{
    auto *tree = child<QTreeView>("treeView");
    ASSERT_TRUE(tree);
    EngineState &state = window->engineState();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            // A second scan clears the model, which drops the header sections.
            tree->setColumnWidth(ColCreated, 90);
            resetResultTree(state);
        }
        ASSERT_EQ(state.resultModel->columnCount(), ResultColumnCount);
        for (int column = 0; column < ResultColumnCount; ++column) {
            SCOPED_TRACE(column);
            EXPECT_EQ(state.resultModel->headerData(column, Qt::Horizontal).toString(), resultHeaders().at(column));
            if (column == ColSize)
                EXPECT_GT(tree->columnWidth(column), 0);
            else
                EXPECT_EQ(tree->columnWidth(column), resultColumnWidth(column));
        }
        EXPECT_EQ(tree->columnWidth(ColName), 430);
        EXPECT_EQ(tree->columnWidth(ColAccessed), 200);
        EXPECT_EQ(tree->header()->sectionResizeMode(ColRead), QHeaderView::Fixed);
    }
}

TEST_F(MainWindowTest, ContextMenuActions)
{
    auto *tree = child<QTreeView>("treeView");
    ASSERT_TRUE(tree);
    const QList<QAction *> actions = tree->actions();
    ASSERT_EQ(actions.size(), 4);
    const QStringList texts = {QStringLiteral("复制勾选的文件"), QStringLiteral("计算选中文件的大小"),
                               QStringLiteral("终止计算文本大小"), QStringLiteral("查找已删除的文件")};
    using Slot = void (MainWindow::*)();
    const Slot commands[] = {&MainWindow::ergodicAllItemCopy, &MainWindow::SelectedFileSize, &MainWindow::StopFileSize,
                             &MainWindow::findDeletedFiles};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->text(), texts[i]);
        EXPECT_EQ(actions[i]->parent(), window.get());
        // Disconnecting succeeds only for a connection that was made.
        EXPECT_TRUE(QObject::disconnect(actions[i], &QAction::triggered, window.get(), commands[i]));
    }
    // The disk list's menu offers the search by file type on its row.
    auto *list = child<QListWidget>("listWidget");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_EQ(list->actions().size(), 1);
    EXPECT_EQ(list->actions()[0]->text(), QStringLiteral("按文件类型搜索"));
    EXPECT_TRUE(
        QObject::disconnect(list->actions()[0], &QAction::triggered, window.get(), &MainWindow::searchByFileType));
}

TEST_F(MainWindowTest, StatusLineGreetsAndReportsReload)
{
    auto *label = child<QLabel>("statusLabel");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->parentWidget(), child<QStatusBar>("statusBar"));
    EXPECT_EQ(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    // Its minimum is the size of an empty label, so it never shrinks away.
    QLabel probe(child<QStatusBar>("statusBar"));
    EXPECT_EQ(label->minimumSize(), probe.sizeHint());
    EXPECT_EQ(label->text(), QStringLiteral("双击需要恢复的盘,开始扫描恢复数据"));
    EXPECT_EQ(window->engineState().ui->status(), label->text());

    // The reload slot is connected by name and writes its own status line.
    child<QPushButton>("ReloadButton")->click();
    EXPECT_EQ(label->text(), QStringLiteral("   刷新磁盘成功~!"));

    // With no row selected the explicit connection says to select one
    // first (and so does a box, closed here), where a lone "s" stood.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->accept();
    });
    closer.start(5);
    child<QPushButton>("ScanButton")->click();
    EXPECT_EQ(label->text(), QStringLiteral("请先在列表中点选要恢复的盘（分区），再点击“扫描恢复”"));
}

// The record command decides between open and save by the button's text.
TEST_F(MainWindowTest, RecordButtonFollowsPage)
{
    auto *tabs = child<QTabWidget>("tabWidget");
    auto *record = child<QPushButton>("ButtonRecord");
    ASSERT_TRUE(tabs && record);
    struct Case {
        int page;
        QString text;
        QString icon;
    };
    const Case cases[] = {
        {1, QStringLiteral("保存记录"), QStringLiteral(":/SaveRecord.png")},
        {0, QStringLiteral("打开记录"), QStringLiteral(":/OpenRecord.png")},
        {1, QStringLiteral("保存记录"), QStringLiteral(":/SaveRecord.png")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        tabs->setCurrentIndex(c.page);
        EXPECT_EQ(record->text(), c.text);
        EXPECT_EQ(imageOf(record->icon()), imageOf(c.icon));
    }
}

// The engine's calls land on the widgets.
TEST_F(MainWindowTest, EngineCallsReachTheWidgets)
{
    EngineState &state = window->engineState();
    auto *list = child<QListWidget>("listWidget");
    ASSERT_TRUE(list);
    list->addItem(QStringLiteral("stale"));
    state.ui->setDiskList({QStringLiteral("disk0:(C:)本地磁盘 1.00GB"), QStringLiteral("物理盘0 1.00GB")});
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("disk0:(C:)本地磁盘 1.00GB"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("物理盘0 1.00GB"));
    EXPECT_FALSE(list->item(1)->icon().isNull());

    state.ui->setStatus(QStringLiteral("abc"));
    EXPECT_EQ(child<QLabel>("statusLabel")->text(), QStringLiteral("abc"));
    EXPECT_EQ(state.ui->status(), QStringLiteral("abc"));
    // A name on the status line is shown as it is: its controls escaped,
    // its markup not rendered.
    state.ui->setStatus(QStringLiteral("不预览：<b>x</b>\x1b[2J\n"));
    EXPECT_EQ(child<QLabel>("statusLabel")->text(), QStringLiteral("不预览：<b>x</b>\\x1b[2J\\x0a"));
    EXPECT_EQ(child<QLabel>("statusLabel")->textFormat(), Qt::PlainText);

    state.ui->showResultPage();
    EXPECT_EQ(child<QTabWidget>("tabWidget")->currentIndex(), 1);

    ScanProgress *scan = window->scanProgressWindow();
    state.ui->showScanProgress();
    EXPECT_TRUE(scan->isVisible());
    EXPECT_TRUE(scan->isModal());
    state.ui->setScanRange(5, 10);
    EXPECT_EQ(scan->progressBar_Scan->value(), 5);
    state.ui->setScanValue(7);
    EXPECT_EQ(scan->progressBar_Scan->value(), 7);
    // The scan window says what the command does, and its "取消" reaches
    // the engine.
    state.ui->setStatus(QStringLiteral("全盘查找数据中"));
    EXPECT_EQ(scan->label_Status->text(), QStringLiteral("全盘查找数据中"));
    EXPECT_FALSE(state.ui->stopRequested());
    scan->pushButton_Cancel->click();
    EXPECT_TRUE(state.ui->stopRequested());
    state.ui->clearStopRequest();
    state.ui->closeScanProgress();
    EXPECT_FALSE(scan->isVisible());

    CopyFileProgress *copy = window->copyProgressWindow();
    EXPECT_FALSE(copy->isVisible());
    state.ui->startTotal(40);
    state.ui->setSavePath(QStringLiteral("/mnt/out/"));
    state.ui->showCopyProgress();
    EXPECT_TRUE(copy->isVisible());
    EXPECT_EQ(copy->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(copy->progressBar_Total->maximum(), 40);
    EXPECT_EQ(copy->label_FileSavePath->text(), QStringLiteral("/mnt/out"));
    state.ui->setFileName(QStringLiteral("照片.jpg"));
    state.ui->setFileSize(QStringLiteral("1.00KB"));
    state.ui->setCopyFigures(QStringLiteral("已写入 3 / 9 个文件"));
    EXPECT_EQ(copy->label_Figures->text(), QStringLiteral("已写入 3 / 9 个文件"));
    copy->pushButton_Cancel->click();
    EXPECT_TRUE(state.ui->stopRequested());
    state.ui->finishCopy();
    EXPECT_FALSE(copy->isVisible());
}

// A desktop 600 to 800 pixels wide gets a window fixed at its full size;
// any other keeps the resizable 780 x 580 window.
TEST_F(MainWindowTest, DesktopSizingRule)
{
    struct Case {
        QSize desktop;
        bool fixed;
    };
    const Case cases[] = {
        {{599, 480}, false}, {{600, 450}, true}, {{800, 600}, true}, {{801, 600}, false}, {{1920, 1080}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop.width());
        QMainWindow probe;
        probe.resize(780, 580);
        applyDesktopSizing(&probe, c.desktop);
        if (c.fixed) {
            EXPECT_EQ(probe.size(), c.desktop);
            EXPECT_EQ(probe.minimumSize(), c.desktop);
            EXPECT_EQ(probe.maximumSize(), c.desktop);
        } else {
            EXPECT_EQ(probe.size(), QSize(780, 580));
            EXPECT_EQ(probe.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        }
    }

    // The window itself applies the rule to the screen it starts on, and
    // keeps its frame (as yet a guess) on the screen's available area.
    const QSize desktop = QGuiApplication::primaryScreen()->virtualSize();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const bool fixed = desktop.width() >= 600 && desktop.width() <= 800;
    EXPECT_EQ(window->maximumSize() == window->minimumSize(), fixed);
    const QSize onScreen = available.size().shrunkBy(frameMarginsOf(window.get()));
    EXPECT_EQ(window->size(), fixed ? desktop.boundedTo(onScreen) : QSize(780, 580).boundedTo(onScreen));
}

// On a screen smaller than the window's widgets need (1024 x 700 at twice
// the scale leaves 512 x 350), the window is no larger than the screen and
// every button can be scrolled into view inside it, at its own size. On a
// screen with room the widgets stay as they are, unscrolled.
TEST_F(MainWindowTest, EveryButtonCanBeReachedOnASmallScreen)
{
    const QRect large(0, 0, 1920, 1080);
    const QRect small(0, 0, 512, 350);
    // A window whose widgets fit keeps them where they are; one whose
    // widgets do not fit scrolls them.
    for (const QRect &screen : {large, small}) {
        QMainWindow plain;
        auto *widgets = new QWidget;
        widgets->setMinimumSize(700, 500);
        plain.setCentralWidget(widgets);
        plain.resize(780, 580);
        applyFrame(&plain, keptOnScreen(plain.geometry(), screen), QMargins());
        if (screen == large) {
            EXPECT_EQ(plain.centralWidget(), widgets);
            EXPECT_EQ(plain.size(), QSize(780, 580));
        } else {
            auto *scrollArea = qobject_cast<QScrollArea *>(plain.centralWidget());
            ASSERT_TRUE(scrollArea);
            EXPECT_EQ(scrollArea->widget(), widgets);
            EXPECT_EQ(plain.size(), small.size());
        }
    }

    const QMargins margins = frameMarginsOf(window.get());
    const QRect frame(window->pos(), window->size().grownBy(margins));
    applyFrame(window.get(), keptOnScreen(frame, small), margins);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(small.contains(QRect(window->pos(), window->size().grownBy(margins))))
        << window->width() << "x" << window->height();
    auto *scrollArea = qobject_cast<QScrollArea *>(window->centralWidget());
    ASSERT_TRUE(scrollArea);
    const QRect viewport(scrollArea->viewport()->mapTo(window.get(), QPoint(0, 0)), scrollArea->viewport()->size());
    for (const char *name : {"ScanButton", "TypeSearchButton", "ReloadButton", "SaveFileButton", "ButtonRecord"}) {
        SCOPED_TRACE(name);
        auto *button = child<QPushButton>(name);
        ASSERT_TRUE(button);
        EXPECT_GE(button->width(), button->minimumSizeHint().width());
        EXPECT_GE(button->height(), button->minimumSizeHint().height());
        scrollArea->ensureWidgetVisible(button, 0, 0);
        const QRect shown(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(viewport.contains(shown)) << shown.x() << "," << shown.y();
        EXPECT_TRUE(window->rect().contains(shown));
        EXPECT_TRUE(button->isVisible());
    }
}

// Where the window was closed is where it comes back, on the screen.
TEST_F(MainWindowTest, PlaceIsSavedOnCloseAndComesBack)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(screen.contains(window->frameGeometry()));
    // The screen is small enough for the fixed whole-desktop size; a few
    // pixels are left to move it by.
    window->move(screen.topLeft() + QPoint(2, 3));
    const QRect closedAt = window->geometry();
    window->close();

    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    QWidget probe;
    restoreWindowPlacement(settings, probe);
    probe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
    EXPECT_EQ(probe.geometry(), closedAt);

    // A window fixed at the whole desktop comes back at the desktop's
    // corner, wholly on it.
    MainWindow again(&drives, &mounts);
    EXPECT_TRUE(screen.contains(QRect(again.pos(), again.size())));
}

// Closing the main window closes the preview; no secondary window keeps
// the program running once the main window is gone.
TEST_F(MainWindowTest, ClosingClosesThePreview)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->engineState().ui->showPreview();
    Painter *preview = window->previewWindow();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    for (QWidget *secondary : {static_cast<QWidget *>(preview), static_cast<QWidget *>(window->scanProgressWindow()),
                               static_cast<QWidget *>(window->copyProgressWindow())}) {
        SCOPED_TRACE(secondary->objectName().toStdString());
        EXPECT_FALSE(secondary->testAttribute(Qt::WA_QuitOnClose));
    }
    window->close();
    EXPECT_FALSE(preview->isVisible());
}

// The progress windows open centred over the main window and wholly on
// the screen, the scan window (wider than this screen) made narrower.
TEST_F(MainWindowTest, ProgressWindowsOpenOverTheMainWindow)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QPoint centre = window->frameGeometry().center();
    EngineState &state = window->engineState();

    state.ui->showScanProgress();
    ScanProgress *scan = window->scanProgressWindow();
    EXPECT_TRUE(screen.contains(scan->frameGeometry()));
    EXPECT_NEAR(scan->frameGeometry().center().y(), centre.y(), 1);
    EXPECT_TRUE(scan->rect().contains(scan->progressBar_Scan->geometry()));
    state.ui->closeScanProgress();

    state.ui->startTotal(3);
    state.ui->showCopyProgress();
    CopyFileProgress *copy = window->copyProgressWindow();
    EXPECT_TRUE(screen.contains(copy->frameGeometry()));
    EXPECT_NEAR(copy->frameGeometry().center().x(), centre.x(), 1);
    EXPECT_NEAR(copy->frameGeometry().center().y(), centre.y(), 1);
    state.ui->finishCopy();
}

// The tree's tick boxes are drawn by the program: white with a dark
// border, a dark tick, a dark bar for a part ticked. The style's own boxes
// came out solid black on the tree's colours.
TEST_F(MainWindowTest, TickBoxesAreVisible)
{
    auto *tree = child<QTreeView>("treeView");
    ASSERT_TRUE(tree);
    tree->ensurePolished();
    const int side = 14;
    const auto draw = [&](QStyle::State state) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(QColor(0, 207, 255)); // the tree's colours at the bottom
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.rect = image.rect();
        option.state = QStyle::State_Enabled | state;
        tree->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &option, &painter, tree);
        return image;
    };
    const auto lightness = [](const QImage &image, int x, int y) { return image.pixelColor(x, y).lightness(); };
    const QImage unticked = draw(QStyle::State_Off);
    const QImage ticked = draw(QStyle::State_On);
    const QImage partial = draw(QStyle::State_NoChange);
    const int middle = side / 2;
    EXPECT_GT(lightness(unticked, middle, middle), 240); // a white box
    EXPECT_LT(lightness(unticked, 0, middle), 100);      // with a dark border
    EXPECT_LT(lightness(partial, middle, middle), 80);   // a dark bar across the middle
    EXPECT_GT(lightness(partial, middle, 3), 240);       // and white above it
    int darkInTick = 0;
    for (int y = 2; y < side - 2; ++y)
        for (int x = 2; x < side - 2; ++x)
            darkInTick += lightness(ticked, x, y) < 80;
    EXPECT_GT(darkInTick, 10);
    EXPECT_NE(ticked, partial);
}

// Qt's own dialogs and buttons speak Chinese like the window.
TEST(QtTranslation, StandardButtonsInChinese)
{
    QApplication *app = testApp();
    if (!QFile::exists(QLibraryInfo::location(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm")))
        GTEST_SKIP() << "qttranslations5-l10n is not installed";
    ASSERT_TRUE(installQtChineseTranslation(*app));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
    for (QTranslator *translator : app->findChildren<QTranslator *>())
        QCoreApplication::removeTranslator(translator);
}

#include "main_window_test.moc"
