// The main window: the disk list on the first page, the result tree on the
// second, four command buttons and the status line. It owns the program's
// state and hands every command to the engine through WidgetUi.
#pragma once

#include "app/widget_ui.h"
#include "engine/engine_state.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <memory>

class CopyFileProgress;
class FilterBar;
class Painter;
class QAction;
class QCloseEvent;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QMenuBar;
class QPushButton;
class QSpacerItem;
class QStandardItem;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QTreeView;
class QVBoxLayout;
class ScanProgress;

// The widget set; object names match the member names, which the by-name
// slot connection relies on.
struct MainWindowWidgets {
    QWidget *centralWidget = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QTabWidget *tabWidget = nullptr;
    QWidget *tab = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QListWidget *listWidget = nullptr;
    QWidget *tab_3 = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QVBoxLayout *treePageLayout = nullptr;
    FilterBar *filterBar = nullptr;
    QTreeView *treeView = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QPushButton *ScanButton = nullptr;
    QPushButton *TypeSearchButton = nullptr;
    QPushButton *ReloadButton = nullptr;
    QPushButton *SaveFileButton = nullptr;
    QPushButton *ButtonRecord = nullptr;
    QSpacerItem *verticalSpacer = nullptr;
    QSpacerItem *verticalSpacer_2 = nullptr;
    QMenuBar *menuBar = nullptr;
    QToolBar *mainToolBar = nullptr;
    QStatusBar *statusBar = nullptr;
};

// The two pages of tabWidget: the disk list and the result tree.
constexpr int kDiskListPage = 0;
constexpr int kResultTreePage = 1;

// A desktop between these widths (inclusive) gets a window fixed at the
// desktop's full size; any other keeps the initial, resizable size.
constexpr int kFullDesktopMinWidth = 600;
constexpr int kFullDesktopMaxWidth = 800;
// Applies that rule for a desktop of the given size.
void applyDesktopSizing(QWidget *window, const QSize &desktopSize);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(DriveTable *drives, MountServices *mounts, QWidget *parent = nullptr);
    ~MainWindow() override;

    EngineState &engineState() { return state; }
    ScanProgress *scanProgressWindow() const { return scanProgress.get(); }
    CopyFileProgress *copyProgressWindow() const { return copyProgress.get(); }
    Painter *previewWindow() const { return painter.get(); }
    // The screen rectangle of the command buttons, which the preview
    // window keeps clear of; empty while the window is hidden.
    QRect buttonArea() const;

    // The slot table; its order is the order of the meta-object table.
public Q_SLOTS:
    void showTip();
    void on_ReloadButton_released();
    void SelectedFileSize();
    void on_ScanButton_clicked();
    void on_listWidget_clicked(QModelIndex index);
    void on_listWidget_doubleClicked(QModelIndex index);
    void on_treeView_doubleClicked(QModelIndex index);
    void ergodicAllItemCopy();
    void ergodicItemCopy(QStandardItem *item, QString FileSavePath);
    void FulScanRecovery();
    void on_SaveFileButton_clicked();
    void on_treeView_clicked(QModelIndex index);
    void StopFileSize();
    void on_tabWidget_currentChanged(int index);
    void on_ButtonRecord_clicked();
    void findDeletedFiles();
    void on_TypeSearchButton_clicked();
    void searchByFileType();

protected:
    // Remembers where the window was and closes the preview with it.
    void closeEvent(QCloseEvent *event) override;
    // The result tree's keys and the tick state a mouse press found.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class WidgetUi;

    void setupWidgets();
    void retranslateWidgets();
    void createContextActions();
    // Lists a folder row not listed yet, as a double click does.
    void listFolder(const QModelIndex &index);
    // Whether any row of the result tree is ticked; says to tick first
    // when none is.
    bool tickedOrSaySo();

    // Preview window of a clicked picture or text file (no parent).
    std::unique_ptr<Painter> painter;
    std::unique_ptr<CopyFileProgress> copyProgress;
    std::unique_ptr<ScanProgress> scanProgress;
    std::unique_ptr<MainWindowWidgets> ui;
    QLabel *statusLabel = nullptr;
    // The tick state of the row a mouse press in the tree landed on: a
    // click that changed it was a click on the tick box.
    QPersistentModelIndex pressedRow;
    QVariant pressedTick;

    WidgetUi widgetUi;
    EngineState state;
};
