#include "app/scan_progress.h"

#include "app/window_hints.h"
#include "app/window_placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>

namespace {

constexpr int kWindowWidth = 813;
constexpr int kWindowHeight = 300;
// The bar's value before any command sets a range (range 0..100).
constexpr int kInitialValue = 24;
// The bar and the status text run from this left edge to as far from the
// right edge; the button is centred below.
constexpr int kSideMargin = 20;
constexpr int kRightMargin = 12;
constexpr int kButtonWidth = 100;

} // namespace

ScanProgress::ScanProgress(QWidget *parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ScanProgress"));
    setFixedSize(kWindowWidth, kWindowHeight);
    setStyleSheet(QStringLiteral("background-color: rgb(58, 213, 255);"));
    progressBar_Scan = new QProgressBar(this);
    progressBar_Scan->setObjectName(QStringLiteral("progressBar_Scan"));
    progressBar_Scan->setValue(kInitialValue);
    label_Status = new QLabel(this);
    label_Status->setObjectName(QStringLiteral("label_Status"));
    label_Status->setAlignment(Qt::AlignCenter);
    QFont statusFont = label_Status->font();
    statusFont.setPointSize(12);
    label_Status->setFont(statusFont);
    pushButton_Cancel = new QPushButton(QCoreApplication::translate("ScanProgress", "取消"), this);
    pushButton_Cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    connect(pushButton_Cancel, &QPushButton::clicked, this, &ScanProgress::askToStop);
    setWindowTitle(QCoreApplication::translate("ScanProgress", "扫描进度"));

    // No close button: a scan ends by itself. While the window is shown
    // the main window takes no input, so no second command can start.
    setWindowFlags(kProgressWindowHints);
    setWindowModality(Qt::ApplicationModal);
    // A secondary window: the program ends with the main window.
    setAttribute(Qt::WA_QuitOnClose, false);
    layOut(kWindowWidth);
    keepOnScreenWhenShown(this);
}

void ScanProgress::layOut(int width)
{
    const int span = width - kSideMargin - kRightMargin;
    progressBar_Scan->setGeometry(QRect(kSideMargin, 120, span, 23));
    label_Status->setGeometry(QRect(kSideMargin, 70, span, 31));
    pushButton_Cancel->setGeometry(QRect((width - kButtonWidth) / 2, 190, kButtonWidth, 36));
}

void ScanProgress::resizeEvent(QResizeEvent *event)
{
    layOut(event->size().width());
    QWidget::resizeEvent(event);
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

void ScanProgress::setStatusText(const QString &text)
{
    label_Status->setText(text);
}

void ScanProgress::askToStop()
{
    pushButton_Cancel->setText(QCoreApplication::translate("ScanProgress", "正在取消…"));
    pushButton_Cancel->setEnabled(false);
    Q_EMIT stopRequested();
}

void ScanProgress::showEvent(QShowEvent *event)
{
    // Each command starts with its own "取消".
    pushButton_Cancel->setText(QCoreApplication::translate("ScanProgress", "取消"));
    pushButton_Cancel->setEnabled(true);
    QWidget::showEvent(event);
}

void ScanProgress::closeEvent(QCloseEvent *event)
{
    // Closed by the person, not by the command at its end: the command
    // stops at its next event pump and then closes the window itself.
    if (event->spontaneous()) {
        askToStop();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
