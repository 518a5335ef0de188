/*
 * Builds the main window and passes what the person does in it to the free functions that scan,
 * preview, copy and save. The constructor makes the preview painter and the progress windows, then
 * the widgets, then the result model, and loads the disk list last. Slots hand over the shared
 * engine state, which reaches the window again through widgetUi; slots named on_OBJECT_SIGNAL are
 * connected by their names alone. The event filter and the tree's click slot work as a pair: the
 * press is noted first, so that the click can tell the tick box from the name.
 */
#include "app/main_window.h"

#include "app/copy_file_progress.h"
#include "app/filter_bar.h"
#include "app/painter.h"
#include "app/scan_progress.h"
#include "app/tick_boxes.h"
#include "app/window_placement.h"
#include "carve/type_search.h"
#include "copy/copy_command.h"
#include "deleted/deleted_files.h"
#include "disk/disk_list.h"
#include "engine/preview_files.h"
#include "engine/result_tree.h"
#include "engine/safe_names.h"
#include "preview/preview_click.h"
#include "preview/tree_clicks.h"
#include "saved_scan/scan_record.h"
#include "scan/disk_list_reload.h"
#include "scan/scan_driver.h"
#include "selection/selection_size.h"
#include "selection/ticks.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Shows the tree's texts with their control characters (C0, C1, DEL, the
// line and paragraph separators) as visible escapes, as the status line
// and the boxes do: a name from the disk cannot draw blank boxes, break a
// row in two or pass for another name. The rows keep the names as they
// are; only what is drawn changes.
class VisibleTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Strings go straight to visibleText(); other values, such as numbers, are first written out
    // by the base class in the view's locale and then treated the same way.
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        // The base class would turn a line break into U+2028 first.
        if (value.userType() == QMetaType::QString)
            return visibleText(value.toString());
        return visibleText(QStyledItemDelegate::displayText(value, locale));
    }
};

const QString kNothingSelectedTitle = QStringLiteral("请先选择要恢复的盘");
const QString kSelectDiskFirst = QStringLiteral("请先在列表中点选要恢复的盘（分区），再点击“扫描恢复”");
const QString kNothingTickedTitle = QStringLiteral("还没有勾选文件");
const QString kTickFirst =
    QStringLiteral("请先在结果中勾选要保存的文件或文件夹（点击名字前的小方框），再点击“保存文件”");

// In pixels. The same two numbers stand in for the desktop's size when there is no screen to ask.
constexpr int kInitialWidth = 780;
constexpr int kInitialHeight = 580;
constexpr int kMenuBarHeight = 23;
constexpr int kLayoutSpacing = 6;
constexpr int kLayoutMargin = 11;
constexpr int kButtonIconPixels = 32;
constexpr int kDiskIconPixels = 50;
constexpr int kButtonFontPoints = 12;
constexpr int kDiskListFontPoints = 20;
constexpr int kTreeFontPoints = 11;

// Looks the text up under "MainWindow", the context that tr() uses in this class, and gives the
// text itself back when no translation is found. The literal must be UTF-8.
QString translated(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

QHBoxLayout *makeRowLayout(QWidget *owner, const char *name)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setSpacing(kLayoutSpacing);
    layout->setContentsMargins(kLayoutMargin, kLayoutMargin, kLayoutMargin, kLayoutMargin);
    layout->setObjectName(QString::fromLatin1(name));
    return layout;
}

// The button has no text yet, as retranslateWidgets() sets it. The object name is more than a
// label: connectSlotsByName() finds the button's slots by it.
QPushButton *makeButton(QWidget *parent, const char *name, const QFont &font, const QString &iconPath)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("color: rgb(255, 85, 0);"));
    button->setIcon(QIcon(iconPath));
    button->setIconSize(QSize(kButtonIconPixels, kButtonIconPixels));
    return button;
}

} // namespace

// Fills a desktop whose width lies between the two limits, both included, and fixes the window at
// that size, so that it cannot be resized. On any other width the window is left as it was.
void applyDesktopSizing(QWidget *window, const QSize &desktopSize)
{
    const int width = desktopSize.width();
    if (width >= kFullDesktopMinWidth && width <= kFullDesktopMaxWidth)
        window->setFixedSize(width, desktopSize.height());
}

// drives and mounts stay the caller's and must outlive the window; main() declares them before it,
// so they are destroyed after it. The steps below keep an order: ui is empty until setupWidgets()
// has run, and the code after that call reads it.
MainWindow::MainWindow(DriveTable *drives, MountServices *mounts, QWidget *parent)
    : QMainWindow(parent), widgetUi(this), state(&widgetUi, drives, mounts)
{
    // The icons live in a static library; pull them in explicitly.
    Q_INIT_RESOURCE(resources);

    painter = std::make_unique<Painter>(state.preview);
    // The preview folder and its fallback picture are ready before the
    // first click.
    previewDataFolder();
    // Made without a parent, so both are windows of their own and are deleted by their unique_ptr,
    // not by Qt's parent tree.
    copyProgress = std::make_unique<CopyFileProgress>();
    scanProgress = std::make_unique<ScanProgress>();
    // "取消" on either progress window, or closing it, stops the running
    // command at its next event pump.
    connect(copyProgress.get(), &CopyFileProgress::stopRequested, this, [this] { widgetUi.requestStop(); });
    connect(scanProgress.get(), &ScanProgress::stopRequested, this, [this] { widgetUi.requestStop(); });
    setupWidgets();

    QSize desktopSize(kInitialWidth, kInitialHeight);
    // virtualSize() spans all the screens that form one desktop: two screens 1920 wide, side by
    // side, count as 3840.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        desktopSize = screen->virtualSize();
    applyDesktopSizing(this, desktopSize);
    // Back where it was last closed, wholly on the screen; the fixed size
    // of a small desktop stays unless its frame would not fit.
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    restoreWindowPlacement(settings, *this);
    keepOnScreenWhenShown(this);

    // Anything but 0 means that no command is running. It is set before the disk list is loaded
    // below and before the first click can arrive.
    state.idle = 1;
    state.sizeMode = 0;
    ui->listWidget->setIconSize(QSize(kDiskIconPixels, kDiskIconPixels));

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    statusLabel->setMinimumSize(statusLabel->sizeHint());
    ui->statusBar->addWidget(statusLabel);

    // setupWidgets() left the result page in front, so this is a change of page and
    // on_tabWidget_currentChanged() runs, which gives the record button the text and icon for this
    // page.
    ui->tabWidget->setCurrentIndex(kDiskListPage);

    // Comes before the connection below, which is made to the model object that the state holds at
    // that moment.
    resetResultTree(state);
    // Items of a standard model can be edited by default; a double click would then open an editor
    // on the name as well as list the folder.
    ui->treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // itemChanged comes for any change to an item's data, its text as well as its tick, so the
    // handler is also called for changes that are not clicks.
    connect(state.resultModel.get(), &QStandardItemModel::itemChanged, this,
            [this](QStandardItem *item) { onResultItemChanged(state, item); });

    createContextActions();
    ui->treeView->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A folder not listed yet shows an expand arrow; the arrow, Right and
    // Enter list it as a double click does.
    connect(ui->treeView, &QTreeView::expanded, this, &MainWindow::listFolder);
    // Two filters are needed: a scrolling view gets its key events itself, but its mouse events go
    // to the viewport. eventFilter() tells the two apart by the watched object.
    ui->treeView->installEventFilter(this);
    ui->treeView->viewport()->installEventFilter(this);

    // Loads the first disk list just as the button does. The hint is set after it, so that the
    // hint is what the status line shows at the start.
    on_ReloadButton_released();
    statusLabel->setText(tr("双击需要恢复的盘,开始扫描恢复数据"));
}

// Defaulted here, where the headers of the painter and the progress windows are included: a
// unique_ptr can delete only a type that is complete at that point.
MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The placement is saved while the window still stands where the person left it; the
    // constructor reads it back through the same settings names.
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    saveWindowPlacement(settings, *this);
    painter->close();
    QMainWindow::closeEvent(event);
}

// Makes the widgets, names them, gives them their texts and connects them, in that order. The
// object names are part of the wiring: if one is changed without its on_OBJECT_SIGNAL slot, the
// code still compiles but the signal no longer reaches the slot.
void MainWindow::setupWidgets()
{
    ui = std::make_unique<MainWindowWidgets>();
    MainWindowWidgets &w = *ui;

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindow"));
    resize(kInitialWidth, kInitialHeight);
    setCursor(QCursor(Qt::ArrowCursor));
    setWindowIcon(QIcon(QStringLiteral(":/tb.ico")));
    // A rule without a selector holds for the child widgets as well as for the window, so a child
    // that needs another look must set its own colours.
    setStyleSheet(
        QStringLiteral("background-color: qlineargradient(spread:pad, x1:0.517, y1:1, x2:0.222, y2:0.0113636, "
                       "stop:0 rgba(0, 207, 255, 255), stop:1 rgba(255, 255, 255, 255));\n"
                       "color: rgb(170, 0, 255)"));

    w.centralWidget = new QWidget(this);
    w.centralWidget->setObjectName(QStringLiteral("centralWidget"));
    w.horizontalLayout_2 = makeRowLayout(w.centralWidget, "horizontalLayout_2");

    w.tabWidget = new QTabWidget(w.centralWidget);
    w.tabWidget->setObjectName(QStringLiteral("tabWidget"));

    // Made without a parent; addTab() below puts the page into the tab widget, which owns it from
    // then on.
    w.tab = new QWidget();
    w.tab->setObjectName(QStringLiteral("tab"));
    w.horizontalLayout = makeRowLayout(w.tab, "horizontalLayout");
    w.listWidget = new QListWidget(w.tab);
    w.listWidget->setObjectName(QStringLiteral("listWidget"));
    QFont diskListFont;
    diskListFont.setFamily(QStringLiteral("楷体"));
    diskListFont.setPointSize(kDiskListFontPoints);
    w.listWidget->setFont(diskListFont);
    w.listWidget->setStyleSheet(QStringLiteral("color: rgb(255, 85, 0);"));
    w.listWidget->setIconSize(QSize(kDiskIconPixels, kDiskIconPixels));
    w.horizontalLayout->addWidget(w.listWidget);
    // The title stays empty until retranslateWidgets() sets it.
    w.tabWidget->addTab(w.tab, QString());

    w.tab_3 = new QWidget();
    w.tab_3->setObjectName(QStringLiteral("tab_3"));
    w.horizontalLayout_3 = makeRowLayout(w.tab_3, "horizontalLayout_3");
    w.treeView = new QTreeView(w.tab_3);
    w.treeView->setObjectName(QStringLiteral("treeView"));
    QFont treeFont;
    treeFont.setPointSize(kTreeFontPoints);
    w.treeView->setFont(treeFont);
    w.treeView->setAlternatingRowColors(false);
    // A click on a header can now move rows, so a row that must be found again after other work is
    // held as a persistent index, not as a row number.
    w.treeView->setSortingEnabled(true);
    w.treeView->setStyleSheet(tickBoxStyleSheet());
    // The view does not take ownership of a delegate; having the tree as its parent is what gets
    // it deleted.
    w.treeView->setItemDelegate(new VisibleTextDelegate(w.treeView));
    // A widget with a style sheet of its own passes its font on to no
    // child: the header is given the tree's font itself.
    w.treeView->header()->setFont(treeFont);
    // The filter bar above the tree.
    w.treePageLayout = new QVBoxLayout();
    w.treePageLayout->setObjectName(QStringLiteral("treePageLayout"));
    w.treePageLayout->setSpacing(kLayoutSpacing);
    // The bar is given the tree before the tree has its model, so its constructor must not read
    // the model.
    w.filterBar = new FilterBar(state, w.treeView, w.tab_3);
    w.treePageLayout->addWidget(w.filterBar);
    w.treePageLayout->addWidget(w.treeView);
    w.horizontalLayout_3->addLayout(w.treePageLayout);
    w.tabWidget->addTab(w.tab_3, QString());

    w.horizontalLayout_2->addWidget(w.tabWidget);

    w.verticalLayout = new QVBoxLayout();
    w.verticalLayout->setSpacing(kLayoutSpacing);
    w.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    QFont buttonFont;
    buttonFont.setFamily(QStringLiteral("楷体"));
    buttonFont.setPointSize(kButtonFontPoints);
    buttonFont.setBold(true);
    w.ScanButton = makeButton(w.centralWidget, "ScanButton", buttonFont, QStringLiteral(":/scan.png"));
    w.verticalLayout->addWidget(w.ScanButton);
    w.TypeSearchButton = makeButton(w.centralWidget, "TypeSearchButton", buttonFont, QStringLiteral(":/scan.png"));
    w.verticalLayout->addWidget(w.TypeSearchButton);
    w.ReloadButton = makeButton(w.centralWidget, "ReloadButton", buttonFont, QStringLiteral(":/Reload.png"));
    w.verticalLayout->addWidget(w.ReloadButton);
    w.SaveFileButton = makeButton(w.centralWidget, "SaveFileButton", buttonFont, QStringLiteral(":/save.png"));
    w.verticalLayout->addWidget(w.SaveFileButton);
    w.ButtonRecord = makeButton(w.centralWidget, "ButtonRecord", buttonFont, QStringLiteral(":/OpenRecord.png"));
    w.verticalLayout->addWidget(w.ButtonRecord);
    w.verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    w.verticalLayout->addItem(w.verticalSpacer);
    w.verticalSpacer_2 = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    w.verticalLayout->addItem(w.verticalSpacer_2);
    w.horizontalLayout_2->addLayout(w.verticalLayout);

    setCentralWidget(w.centralWidget);
    w.menuBar = new QMenuBar(this);
    w.menuBar->setObjectName(QStringLiteral("menuBar"));
    w.menuBar->setGeometry(QRect(0, 0, kInitialWidth, kMenuBarHeight));
    setMenuBar(w.menuBar);
    w.mainToolBar = new QToolBar(this);
    w.mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    addToolBar(Qt::TopToolBarArea, w.mainToolBar);
    w.statusBar = new QStatusBar(this);
    w.statusBar->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(w.statusBar);

    retranslateWidgets();
    // Set before the slots are connected by name, so this change of page does not run
    // on_tabWidget_currentChanged().
    w.tabWidget->setCurrentIndex(kResultTreePage);

    // "s" must be on the status line before the scan command writes its
    // own messages, so this connection comes before the by-name ones.
    connect(w.ScanButton, &QPushButton::clicked, this, &MainWindow::showTip);
    // Searches the window's children by object name, so it must come after all of them are made
    // and named. A slot with such a name must not be connected by hand too, or it would run twice
    // for one signal.
    QMetaObject::connectSlotsByName(this);
}

void MainWindow::retranslateWidgets()
{
    MainWindowWidgets &w = *ui;
    setWindowTitle(translated("岚澄数据恢复软件-Salvagent"));
    w.listWidget->setToolTip(translated("双击需要恢复的盘，开始恢复数据"));
    // indexOf() finds the tab by its page, so each title stays with its page even if the tabs are
    // added in another order.
    w.tabWidget->setTabText(w.tabWidget->indexOf(w.tab), translated("第1步：选择需要恢复的盘扫描"));
    w.tabWidget->setTabText(w.tabWidget->indexOf(w.tab_3), translated("第2步：选中数据复制出来"));
    w.ScanButton->setToolTip(translated(
        "<html><head/><body><p><span style=\" color:#ffaa00;\">先选择要恢复的盘（分区），再点击扫描磁盘</span></p></body></html>"));
    w.ScanButton->setText(translated("扫描恢复"));
    w.TypeSearchButton->setToolTip(translated(
        "<html><head/><body><p><span style=\" color:#ffaa00;\">扫描找不到文件时（MFT已损坏），按文件类型在盘上搜索图片、文档、压缩包等</span></p></body></html>"));
    w.TypeSearchButton->setText(translated("按文件类型搜索"));
    w.ReloadButton->setToolTip(translated(
        "<html><head/><body><p><span style=\" color:#ffaa00;\">如果还看不到要恢复的盘，点击加载磁盘按钮，重新加载</span></p></body></html>"));
    w.ReloadButton->setText(translated("刷新磁盘"));
    const QString saveTip = translated(
        "<html><head/><body><p><span style=\" color:#ffaa00;\">软件扫描到数据后，点击保存文件，把文件保存到其它盘里</span></p></body></html>");
    w.SaveFileButton->setToolTip(saveTip);
    w.SaveFileButton->setText(translated("保存文件"));
    w.ButtonRecord->setToolTip(saveTip);
    w.ButtonRecord->setText(translated("打开记录"));
}

// With the ActionsContextMenu policy Qt builds the menu from the widget's own actions, in the
// order they are added. The actions belong to the window, and the tree and the list only show
// them.
void MainWindow::createContextActions()
{
    auto *copyAction = new QAction(tr("复制勾选的文件"), this);
    connect(copyAction, &QAction::triggered, this, &MainWindow::ergodicAllItemCopy);
    auto *sizeAction = new QAction(tr("计算选中文件的大小"), this);
    connect(sizeAction, &QAction::triggered, this, &MainWindow::SelectedFileSize);
    auto *stopAction = new QAction(tr("终止计算文本大小"), this);
    connect(stopAction, &QAction::triggered, this, &MainWindow::StopFileSize);
    auto *deletedAction = new QAction(tr("查找已删除的文件"), this);
    connect(deletedAction, &QAction::triggered, this, &MainWindow::findDeletedFiles);
    ui->treeView->addAction(copyAction);
    ui->treeView->addAction(sizeAction);
    ui->treeView->addAction(stopAction);
    ui->treeView->addAction(deletedAction);

    auto *typeSearchAction = new QAction(tr("按文件类型搜索"), this);
    connect(typeSearchAction, &QAction::triggered, this, &MainWindow::searchByFileType);
    ui->listWidget->addAction(typeSearchAction);
    ui->listWidget->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void MainWindow::on_TypeSearchButton_clicked()
{
    searchByFileType();
}

// The search by file type on the disk list's current row.
void MainWindow::searchByFileType()
{
    const int row = ui->listWidget->currentRow();
    // currentRow() is -1 when no disk is chosen; the search then does not start.
    if (row >= 0)
        ::carveDiskRow(state, row);
}

// The deleted files of the volume of the row the menu was opened on.
void MainWindow::findDeletedFiles()
{
    // A right click makes the row under it current before the menu opens, so the current index
    // stands for that row. partitionRowIndex() goes from there to the volume's row, and without a
    // valid one nothing is searched.
    const QModelIndex top = partitionRowIndex(ui->treeView->currentIndex());
    if (top.isValid())
        ::findDeletedFiles(state, top.row());
}

// Runs ahead of on_ScanButton_clicked() for the same click. Without a chosen disk it leaves the
// hint on the status line, and the later slot shows the same text in a box.
void MainWindow::showTip()
{
    if (ui->listWidget->currentRow() < 0) {
        statusLabel->setText(kSelectDiskFirst);
        return;
    }
    statusLabel->setText(QStringLiteral("s"));
}

// The smallest rectangle around the five buttons, in screen coordinates; an empty one while the
// window is not visible. Uniting with an empty rectangle gives the other one, so area needs no
// first value. Buttons of 100 by 40 at (700, 100) and (700, 150) give 100 by 90 at (700, 100).
QRect MainWindow::buttonArea() const
{
    if (!isVisible())
        return QRect();
    QRect area;
    for (const QPushButton *button :
         {ui->ScanButton, ui->TypeSearchButton, ui->ReloadButton, ui->SaveFileButton, ui->ButtonRecord})
        area |= QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    return area;
}

// Watches the tree without getting in its way: a mouse press is only noted and then passed on, and
// just Enter on a valid row is kept from the view.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->treeView->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QModelIndex at = ui->treeView->indexAt(press->pos());
        // The tick belongs to the first column, so the row is noted there whichever column was
        // pressed. A press on empty space notes an invalid index. The tick is read now, because
        // the view changes it on release, before it sends clicked.
        pressedRow = at.sibling(at.row(), 0);
        pressedTick = pressedRow.data(Qt::CheckStateRole);
    } else if (watched == ui->treeView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = ui->treeView->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid()) {
            const QModelIndex name = current.sibling(current.row(), 0);
            // The model is asked, not the item, so a folder that is not listed yet but shows an
            // arrow counts too. Opening it sends expanded, and listFolder() does the listing.
            if (ui->treeView->model()->hasChildren(name)) {
                // A folder: listed and opened, or closed again.
                ui->treeView->setExpanded(name, !ui->treeView->isExpanded(name));
            } else {
                ::on_treeView_clicked(state, name);
            }
            // Enter is used up here, so the view does not act on the same key a second time.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Runs each time a row is opened, by the arrow, by a key or by the filter bar, so it must return
// quickly for folders that are already listed.
void MainWindow::listFolder(const QModelIndex &index)
{
    // Listing adds rows and may move others. A persistent index follows its row or turns invalid,
    // where a plain one could point to a different row afterwards.
    const QPersistentModelIndex name = index.sibling(index.row(), 0);
    // Only a row with "N" in this column is listed; without the check, opening a folder again
    // would list it again.
    if (rowText(state.resultModel->itemFromIndex(name), ColRead) != QLatin1String("N"))
        return;
    ::on_treeView_doubleClicked(state, name);
    // A listing that found nothing leaves no arrow to close.
    if (name.isValid() && !state.resultModel->hasChildren(name))
        ui->treeView->collapse(name);
}

// Looks at the top rows only. A partly ticked row is not Qt::Unchecked and so counts, which means
// a tick deep in the tree is seen here only if it shows in the state of its top row.
bool MainWindow::tickedOrSaySo()
{
    const QStandardItemModel *model = state.resultModel.get();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QStandardItem *row = model->item(i, 0);
        if (row && row->isCheckable() && row->checkState() != Qt::Unchecked)
            return true;
    }
    statusLabel->setText(kTickFirst);
    widgetUi.information(kNothingTickedTitle, kTickFirst);
    return false;
}

// The leading :: picks the free function of the same name. The slots of this kind below add only
// the state and, where needed, a row, so the work itself is changed in those functions.
void MainWindow::on_ReloadButton_released()
{
    ::on_ReloadButton_released(state);
}

void MainWindow::SelectedFileSize()
{
    ::SelectedFileSize(state);
}

void MainWindow::on_ScanButton_clicked()
{
    // A click with no disk chosen ends here, before the scan command could be given row -1.
    if (ui->listWidget->currentRow() < 0) {
        widgetUi.information(kNothingSelectedTitle, kSelectDiskFirst);
        return;
    }
    ::on_ScanButton_clicked(state, ui->listWidget->currentRow());
}

void MainWindow::on_listWidget_clicked(QModelIndex index)
{
    (void)index;
}

void MainWindow::on_listWidget_doubleClicked(QModelIndex index)
{
    ::on_listWidget_doubleClicked(state, index.row());
}

void MainWindow::on_treeView_doubleClicked(QModelIndex index)
{
    ::on_treeView_doubleClicked(state, index);
}

void MainWindow::ergodicAllItemCopy()
{
    // The tick check, with its box, is made only when no command is running. While one runs, the
    // call goes straight to the copy command.
    if (state.idle != 0 && !tickedOrSaySo())
        return;
    ::ergodicAllItemCopy(state);
}

void MainWindow::ergodicItemCopy(QStandardItem *item, QString FileSavePath)
{
    ::ergodicItemCopy(state, item, FileSavePath);
}

void MainWindow::FulScanRecovery() {}

void MainWindow::on_SaveFileButton_clicked()
{
    // Goes through the slot of the context menu, so the button makes the same tick check.
    ergodicAllItemCopy();
}

void MainWindow::on_treeView_clicked(QModelIndex index)
{
    // Only a click on the name previews: not one on the tick box (which
    // changed the tick) nor one on another column.
    const QModelIndex name = index.sibling(index.row(), 0);
    // Compares the tick at the press with the tick now. Pressed unticked and now ticked means the
    // click was on the box; unticked both times means it was on the name. A press noted on another
    // row does not count.
    const bool onTickBox = name == pressedRow && name.data(Qt::CheckStateRole) != pressedTick;
    // The note serves one click only, so a later click that comes without a noted press is not
    // compared with an old one.
    pressedRow = QPersistentModelIndex();
    if (index.column() != 0 || onTickBox)
        return;
    ::on_treeView_clicked(state, index);
}

void MainWindow::StopFileSize()
{
    ::StopFileSize(state);
}

// One button serves both pages: it opens a record on the disk page and saves one on the result
// page. The text set here is also what on_ButtonRecord_clicked() passes on.
void MainWindow::on_tabWidget_currentChanged(int index)
{
    if (index == kDiskListPage) {
        ui->ButtonRecord->setText(tr("打开记录"));
        ui->ButtonRecord->setIcon(QIcon(QStringLiteral("://OpenRecord.png")));
    } else if (index == kResultTreePage) {
        ui->ButtonRecord->setText(tr("保存记录"));
        ui->ButtonRecord->setIcon(QIcon(QStringLiteral("://SaveRecord.png")));
    }
}

// The command is given the button's current text, so the two texts are input to it as well as
// labels. Change them in retranslateWidgets() and on_tabWidget_currentChanged() only together with
// what the command expects.
void MainWindow::on_ButtonRecord_clicked()
{
    ::on_ButtonRecord_clicked(state, ui->ButtonRecord->text());
}
