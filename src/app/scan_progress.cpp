#include "app/scan_progress.h"

#include "app/window_hints.h"

#include <QCoreApplication>
#include <QProgressBar>

namespace {

constexpr int kWindowWidth = 813;
constexpr int kWindowHeight = 300;
// The bar's value before any command sets a range (range 0..100).
constexpr int kInitialValue = 24;

} // namespace

ScanProgress::ScanProgress(QWidget *parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ScanProgress"));
    setFixedSize(kWindowWidth, kWindowHeight);
    setStyleSheet(QStringLiteral("background-color: rgb(58, 213, 255);"));
    progressBar_Scan = new QProgressBar(this);
    progressBar_Scan->setObjectName(QStringLiteral("progressBar_Scan"));
    progressBar_Scan->setGeometry(QRect(20, 120, 781, 23));
    progressBar_Scan->setValue(kInitialValue);
    setWindowTitle(QCoreApplication::translate("ScanProgress", "扫描进度"));

    // No close button: a scan ends by itself. While the window is shown
    // the main window takes no input, so no second command can start.
    setWindowFlags(kProgressWindowHints);
    setWindowModality(Qt::ApplicationModal);
}

void ScanProgress::setScanRange(int minimum, int maximum)
{
    progressBar_Scan->setRange(minimum, maximum);
    progressBar_Scan->setValue(minimum);
}

void ScanProgress::setScanValue(int value)
{
    progressBar_Scan->setValue(value);
}
