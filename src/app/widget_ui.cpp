#include "app/widget_ui.h"

#include "app/copy_file_progress.h"
#include "app/main_window.h"
#include "app/painter.h"
#include "app/scan_progress.h"
#include "app/window_placement.h"
#include "engine/result_tree.h"
#include "engine/safe_names.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTabWidget>
#include <QTreeView>

void WidgetUi::setStatus(const QString &text)
{
    // Names on the status line are shown, never taken as markup or layout.
    const QString shown = visibleText(text);
    if (window_->statusLabel) {
        window_->statusLabel->setTextFormat(Qt::PlainText);
        window_->statusLabel->setText(shown);
    } else {
        UserInterface::setStatus(shown);
    }
    // The scan window says what the command is doing.
    if (window_->scanProgress)
        window_->scanProgress->setStatusText(shown);
}

QString WidgetUi::status() const
{
    return window_->statusLabel ? window_->statusLabel->text() : UserInterface::status();
}

void WidgetUi::processEvents()
{
    QApplication::processEvents();
}

void WidgetUi::setDiskList(const QStringList &rows)
{
    QListWidget *list = window_->ui->listWidget;
    const QIcon drive = driveIcon();
    list->clear();
    for (const QString &row : rows)
        list->addItem(new QListWidgetItem(drive, row));
}

void WidgetUi::showResultPage()
{
    window_->ui->tabWidget->setCurrentIndex(kResultTreePage);
}

void WidgetUi::resultTreeReset()
{
    QTreeView *view = window_->ui->treeView;
    view->setModel(window_->state.resultModel.get());
    // Columns 2..8 are hidden by a width of 0, below the style's usual
    // minimum section size.
    view->header()->setMinimumSectionSize(0);
    for (int column = 0; column < ResultColumnCount; ++column) {
        const int width = resultColumnWidth(column);
        if (width >= 0)
            view->setColumnWidth(column, width);
    }
    // The read marker must stay out of sight: the user cannot drag it open.
    view->header()->setSectionResizeMode(ColRead, QHeaderView::Fixed);
}

// A progress window opens centred over the main window, wholly on screen.
static void showOver(QWidget *progress, const QWidget *mainWindow)
{
    if (!progress->isVisible())
        placeCentredOver(progress, mainWindow);
    progress->show();
}

void WidgetUi::showScanProgress()
{
    showOver(window_->scanProgress.get(), window_);
}

void WidgetUi::closeScanProgress()
{
    window_->scanProgress->close();
}

void WidgetUi::setScanRange(int minimum, int maximum)
{
    window_->scanProgress->setScanRange(minimum, maximum);
}

void WidgetUi::setScanValue(int value)
{
    window_->scanProgress->setScanValue(value);
}

void WidgetUi::showCopyProgress()
{
    // Modal for the whole copy, so no other command starts in the middle.
    window_->copyProgress->setWindowModality(Qt::ApplicationModal);
    showOver(window_->copyProgress.get(), window_);
}

void WidgetUi::startTotal(int maximum)
{
    window_->copyProgress->startTotal(maximum);
}

void WidgetUi::setTotalValue(int value)
{
    window_->copyProgress->setTotalValue(value);
}

void WidgetUi::startFile(int maximum)
{
    window_->copyProgress->startFile(maximum);
}

void WidgetUi::setFileValue(int value)
{
    window_->copyProgress->setFileValue(value);
}

void WidgetUi::setSavePath(const QString &path)
{
    window_->copyProgress->setSavePath(path);
}

void WidgetUi::setFileName(const QString &name)
{
    window_->copyProgress->setFileName(name);
}

void WidgetUi::setFileSize(const QString &size)
{
    window_->copyProgress->setFileSize(size);
}

void WidgetUi::setCopyFigures(const QString &text)
{
    window_->copyProgress->setCopyFigures(text);
}

void WidgetUi::finishCopy()
{
    window_->copyProgress->finishCopy();
}

void WidgetUi::information(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, visibleLines(text), QMessageBox::Ok, window_);
    // A file name such as "<b>x</b>" is a name, not markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString WidgetUi::existingDirectory(const QString &caption)
{
    return QFileDialog::getExistingDirectory(window_, caption);
}

QString WidgetUi::openFileName(const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileName(window_, caption, QString(), filter);
}

QString WidgetUi::saveFileName(const QString &caption, const QString &filter)
{
    return QFileDialog::getSaveFileName(window_, caption, QString(), filter);
}

QIcon WidgetUi::driveIcon() const
{
    return iconProvider_.icon(QFileIconProvider::Drive);
}

QIcon WidgetUi::folderIcon() const
{
    return iconProvider_.icon(QFileIconProvider::Folder);
}

QIcon WidgetUi::fileIcon(const QString &path) const
{
    return iconProvider_.icon(QFileInfo(path));
}

void WidgetUi::showPreview()
{
    window_->painter->showPreview(window_);
}

void WidgetUi::hidePreview()
{
    window_->painter->hide();
}
