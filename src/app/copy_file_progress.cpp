#include "app/copy_file_progress.h"

#include "app/window_hints.h"
#include "app/window_placement.h"
#include "engine/safe_names.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>

namespace {

constexpr int kWindowWidth = 742;
constexpr int kWindowHeight = 300;
constexpr int kFullBar = 100;
// Weight of the completion line on the toolkit's 0..99 scale: lighter
// than normal (50).
constexpr int kCompleteFontWeight = 9;
constexpr int kCompleteFontPoints = 13;
// Distances of the right ends from the window's right edge: the texts of
// the destination and the file name, the line of figures, the bars and the
// button, the completion line.
constexpr int kNameRightMargin = 51;
constexpr int kFiguresRightMargin = 21;
constexpr int kBarRightMargin = 21;
constexpr int kCompleteRightMargin = 68;
constexpr int kButtonWidth = 100;

QString translated(const char *text)
{
    return QCoreApplication::translate("CopyFileProgress", text);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &text)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setText(text);
    return label;
}

// A label whose width `layOut` sets.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    return makeLabel(parent, name, QRect(), text);
}

QProgressBar *makeBar(QWidget *parent, const char *name, int value)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setValue(value);
    return bar;
}

} // namespace

CopyFileProgress::CopyFileProgress(QWidget *parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CopyFileProgress"));
    setFixedSize(kWindowWidth, kWindowHeight);
    setStyleSheet(QStringLiteral(" \n"
                                 "background-color: rgb(70, 231, 255);\n"
                                 "font: 75 13pt \"楷体\";\n"
                                 "color: rgb(255, 0, 0);"));

    label_3 = makeLabel(this, "label_3", QRect(20, 30, 71, 16), translated("保存路径"));
    // The texts stay empty until a copy names its destination and files.
    label_FileSavePath = makeLabel(this, "label_FileSavePath", QString());
    label_4 = makeLabel(this, "label_4", QRect(20, 60, 71, 16), translated("文 件 名"));
    label_FileName = makeLabel(this, "label_FileName", QString());
    label_5 = makeLabel(this, "label_5", QRect(20, 90, 71, 16), translated("文件大小"));
    label_FileSize = makeLabel(this, "label_FileSize", QRect(110, 87, 131, 21), QString());
    label_Figures = makeLabel(this, "label_Figures", QString());
    label = makeLabel(this, "label", QRect(20, 150, 71, 16), translated("文件进度"));
    progressBar_File = makeBar(this, "progressBar_File", kFullBar);
    label_2 = makeLabel(this, "label_2", QRect(20, 200, 81, 16), translated("总 进 度"));
    progressBar_Total = makeBar(this, "progressBar_Total", 0);
    label_complete = makeLabel(this, "label_complete", QString());
    QFont completeFont;
    completeFont.setFamily(QStringLiteral("楷体"));
    completeFont.setPointSize(kCompleteFontPoints);
    completeFont.setItalic(false);
    completeFont.setWeight(kCompleteFontWeight);
    label_complete->setFont(completeFont);
    pushButton_Cancel = new QPushButton(translated("取消"), this);
    pushButton_Cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    pushButton_Cancel->hide();
    connect(pushButton_Cancel, &QPushButton::clicked, this, &CopyFileProgress::askToStop);

    setWindowTitle(translated("复制文件进度窗口"));
    // No close button until the copy has finished.
    setWindowFlags(kProgressWindowHints);
    // A secondary window: the program ends with the main window.
    setAttribute(Qt::WA_QuitOnClose, false);
    layOut(kWindowWidth);
    keepOnScreenWhenShown(this);
}

void CopyFileProgress::layOut(int width)
{
    label_FileSavePath->setGeometry(QRect(110, 27, width - 110 - kNameRightMargin, 21));
    label_FileName->setGeometry(QRect(110, 57, width - 110 - kNameRightMargin, 21));
    label_Figures->setGeometry(QRect(110, 116, width - 110 - kFiguresRightMargin, 21));
    progressBar_File->setGeometry(QRect(100, 146, width - 100 - kBarRightMargin, 23));
    progressBar_Total->setGeometry(QRect(100, 196, width - 100 - kBarRightMargin, 23));
    label_complete->setGeometry(QRect(103, 250, width - 103 - kCompleteRightMargin, 31));
    pushButton_Cancel->setGeometry(QRect(width - kBarRightMargin - kButtonWidth, 246, kButtonWidth, 36));
}

void CopyFileProgress::resizeEvent(QResizeEvent *event)
{
    layOut(event->size().width());
    QWidget::resizeEvent(event);
}

void CopyFileProgress::startTotal(int maximum)
{
    running_ = true;
    label_FileName->clear();
    label_FileSize->clear();
    label_Figures->clear();
    pushButton_Cancel->setText(translated("取消"));
    pushButton_Cancel->setEnabled(true);
    pushButton_Cancel->show();
    label_complete->setText(QString());
    progressBar_Total->setRange(0, maximum);
    progressBar_Total->setValue(0);
}

void CopyFileProgress::setTotalValue(int value)
{
    progressBar_Total->setValue(value);
}

void CopyFileProgress::startFile(int maximum)
{
    progressBar_File->setRange(0, maximum);
    progressBar_File->setValue(0);
}

void CopyFileProgress::setFileValue(int value)
{
    progressBar_File->setValue(value);
}

void CopyFileProgress::setSavePath(const QString &path)
{
    QString shown = path;
    if (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    // Paths and names are shown as plain text with their control
    // characters escaped: a name such as "<h1>x" is a name, not markup.
    label_FileSavePath->setTextFormat(Qt::PlainText);
    label_FileSavePath->setText(visibleText(shown));
}

void CopyFileProgress::setFileName(const QString &name)
{
    label_FileName->setTextFormat(Qt::PlainText);
    label_FileName->setText(visibleText(name));
}

void CopyFileProgress::setFileSize(const QString &size)
{
    label_FileSize->setText(size);
}

void CopyFileProgress::setCopyFigures(const QString &text)
{
    label_Figures->setText(text);
}

void CopyFileProgress::askToStop()
{
    if (!running_)
        return;
    pushButton_Cancel->setText(translated("正在取消…"));
    pushButton_Cancel->setEnabled(false);
    Q_EMIT stopRequested();
}

void CopyFileProgress::closeEvent(QCloseEvent *event)
{
    // The person closing the window of a running copy: the copy stops at
    // its next event pump and then closes the window itself.
    if (running_ && event->spontaneous()) {
        askToStop();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void CopyFileProgress::finishCopy()
{
    running_ = false;
    pushButton_Cancel->hide();
    label_complete->setText(translated("数据已完全复制完毕，请检查恢复出的数据！！！"));
    progressBar_File->setRange(0, kFullBar);
    progressBar_File->setValue(kFullBar);
    progressBar_Total->setRange(0, kFullBar);
    progressBar_Total->setValue(kFullBar);
    setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint);
    close();
}
