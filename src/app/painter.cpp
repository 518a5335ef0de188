#include "app/painter.h"

#include "app/window_placement.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QVector>

namespace {

// The window's first and smallest size.
constexpr int kMinimumWidth = 530;
constexpr int kMinimumHeight = 316;
constexpr int kTextPointSize = 12;

const QString kFontFamily = QStringLiteral("黑体");
const QString kUnsupportedEncodingText = QStringLiteral("此文件编码不支持预览");
const QString kUntitled = QStringLiteral("预览");

// A picture file, decoded afresh at every call: the pixmap cache keys files
// by name, size and modification second, and the preview files are
// rewritten under the same names. No format given: the readers recognise
// the picture by its contents.
QPixmap loadPicture(const QString &path)
{
    return QPixmap::fromImage(QImage(path));
}

QByteArray readTextFile(const QString &path)
{
    QFile file(path);
    // Text mode: CR LF line ends read as LF.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QByteArray();
    return file.readAll();
}

} // namespace

QString previewWindowTitle(const QString &name)
{
    if (name.isEmpty())
        return kUntitled;
    // A name comes from the disk: line breaks and tabs read as spaces, other
    // control characters as the replacement character.
    QVector<uint> characters = name.toUcs4();
    for (uint &c : characters) {
        if (QChar::isSpace(c))
            c = ' ';
        else if (!QChar::isPrint(c))
            c = QChar::ReplacementCharacter;
    }
    QString title = QString::fromUcs4(characters.constData(), characters.size());
    // Doubled, Qt shows "[*]" as written rather than as its placeholder.
    title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return title;
}

Painter::Painter(const PreviewState &preview, QWidget *parent)
    : QWidget(parent), preview_(preview), label_(new QLabel(this)), text_(new QPlainTextEdit(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Painter"));
    setWindowTitle(kUntitled);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth, kMinimumHeight);
    // A secondary window: the program ends with the main window.
    setAttribute(Qt::WA_QuitOnClose, false);

    label_->setObjectName(QStringLiteral("label"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setGeometry(rect());

    text_->setObjectName(QStringLiteral("textView"));
    text_->setReadOnly(true);
    QFont textFont(kFontFamily);
    textFont.setPointSize(kTextPointSize);
    text_->setFont(textFont);
    text_->setGeometry(rect());
    text_->hide();

    keepOnScreenWhenShown(this);
}

void Painter::loadPreview()
{
    setWindowTitle(previewWindowTitle(preview_.name));
    switch (previewKind(preview_.suffix)) {
    case PreviewKind::Picture: {
        QPixmap picture = loadPicture(previewPicturePath());
        // Not a picture the readers know: the fallback picture instead.
        if (picture.isNull())
            picture = loadPicture(previewFallbackPath());
        showPicture(picture);
        break;
    }
    case PreviewKind::Text: {
        const std::optional<QString> text = decodePreviewText(readTextFile(previewTextPath()));
        showText(text ? *text : kUnsupportedEncodingText);
        break;
    }
    case PreviewKind::None:
        showPicture(loadPicture(previewFallbackPath()));
        break;
    }
}

void Painter::showPreview(const QWidget *anchor)
{
    loadPreview();
    if (!isMaximized() && !isFullScreen()) {
        const bool opening = !isVisible();
        const QMargins margins = frameMarginsOf(this, anchor);
        const QRect available = availableAreaOf(opening && anchor ? anchor : this);
        // A larger picture is shown whole where the screen has room; the
        // window never shrinks by itself.
        QSize client = size().expandedTo(minimumSize());
        if (!picture_.isNull())
            client = client.expandedTo(picture_.size());
        QRect frame;
        if (opening) {
            const QRect anchorFrame = anchor && anchor->isVisible() ? anchor->frameGeometry() : available;
            frame = besideOrOver(client.grownBy(margins), anchorFrame, available);
        } else {
            frame = keptOnScreen(QRect(frameGeometry().topLeft(), client.grownBy(margins)), available);
        }
        applyFrame(this, frame, margins);
    }
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Painter::resizeEvent(QResizeEvent *event)
{
    label_->setGeometry(rect());
    text_->setGeometry(rect());
    fitPicture();
    QWidget::resizeEvent(event);
}

void Painter::showPicture(const QPixmap &picture)
{
    picture_ = picture;
    text_->hide();
    text_->clear();
    label_->show();
    fitPicture();
}

void Painter::showText(const QString &text)
{
    picture_ = QPixmap();
    label_->clear();
    label_->hide();
    text_->setPlainText(text);
    text_->show();
}

void Painter::fitPicture()
{
    if (picture_.isNull()) {
        label_->clear();
        return;
    }
    const QSize area = label_->size();
    // Scaled down to fit, never up; the proportions kept.
    if (picture_.width() <= area.width() && picture_.height() <= area.height())
        label_->setPixmap(picture_);
    else
        label_->setPixmap(picture_.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
