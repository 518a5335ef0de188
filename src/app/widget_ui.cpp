#include "app/widget_ui.h"

#include "app/copy_file_progress.h"
#include "app/failure_texts.h"
#include "app/main_window.h"
#include "app/painter.h"
#include "app/scan_progress.h"
#include "app/window_placement.h"
#include "engine/result_tree.h"
#include "engine/safe_names.h"
#include "platform/sysfs.h"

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

namespace {

// A physical-disk row begins with this word and the disk's number.
const QString kPhysicalDiskWord = QStringLiteral("物理盘");

// What a physical-disk row stands for: the image file or the device, and
// a device's maker and model as the kernel reports them.
QString physicalDiskToolTip(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    if (!path.startsWith(QLatin1String("/dev/")) || info.isFile())
        return QStringLiteral("磁盘映像：%1").arg(path);
    const QString device = QFileInfo(info.canonicalFilePath()).fileName();
    const QString sysDevice = QStringLiteral("/sys/class/block/%1/device/").arg(device);
    const QString model = (readSysText(sysDevice + QStringLiteral("vendor")) + QLatin1Char(' ')
                           + readSysText(sysDevice + QStringLiteral("model")))
                              .trimmed();
    QString tip = QStringLiteral("设备：%1").arg(path);
    if (!model.isEmpty())
        tip += QStringLiteral("\n型号：%1").arg(model);
    return tip;
}

} // namespace

void WidgetUi::setDiskList(const QStringList &rows)
{
    QListWidget *list = window_->ui->listWidget;
    const QIcon drive = driveIcon();
    list->clear();
    for (const QString &row : rows) {
        // A label from the disk shows its control characters as escapes.
        auto *item = new QListWidgetItem(drive, visibleText(row));
        if (row.startsWith(kPhysicalDiskWord) && window_->state.drives) {
            const int diskNumber = row.mid(kPhysicalDiskWord.size(), 2).trimmed().toInt();
            item->setToolTip(physicalDiskToolTip(window_->state.drives->path(diskNumber)));
        }
        list->addItem(item);
    }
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
    // The reasons inside are the system's and the engine's, in English.
    QMessageBox box(QMessageBox::Information, title, visibleLines(failureTextInChinese(text)), QMessageBox::Ok,
                    window_);
    // A file name such as "<b>x</b>" is a name, not markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

namespace {

// Runs a file dialog made to fit the screen of `window`: its smallest and
// first size within the screen's room (a large scale factor makes the
// dialog's own sizes larger than a small screen), centred over the window.
// The first file chosen, or empty text when cancelled.
QString runFileDialog(QFileDialog &dialog, const QWidget *window)
{
    const QSize room = availableAreaOf(window).size().shrunkBy(frameMarginsOf(&dialog, window));
    dialog.setMinimumSize(dialog.minimumSizeHint().boundedTo(room));
    dialog.resize(dialog.sizeHint().boundedTo(room));
    placeCentredOver(&dialog, window);
    keepOnScreenWhenShown(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

// The ".dscn" of a scan record's name.
const QString kRecordSuffix = QStringLiteral("dscn");

} // namespace

QString WidgetUi::existingDirectory(const QString &caption)
{
    QFileDialog dialog(window_, caption);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return runFileDialog(dialog, window_);
}

QString WidgetUi::openFileName(const QString &caption, const QString &filter)
{
    QFileDialog dialog(window_, caption, QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return runFileDialog(dialog, window_);
}

QString WidgetUi::saveFileName(const QString &caption, const QString &filter)
{
    QFileDialog dialog(window_, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without it gets the suffix, so that the open dialog's
    // filter shows the record again.
    if (filter.contains(QStringLiteral("*.") + kRecordSuffix))
        dialog.setDefaultSuffix(kRecordSuffix);
    return runFileDialog(dialog, window_);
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
    window_->painter->showPreview(window_, window_->buttonArea());
}

void WidgetUi::hidePreview()
{
    window_->painter->hide();
}
