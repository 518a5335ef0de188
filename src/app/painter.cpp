#include "app/painter.h"

#include "app/window_placement.h"
#include "disk/size_text.h"
#include "engine/safe_names.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QStyle>
#include <QTextDocument>

#include <QVector>
#include <algorithm>

namespace {

// The window's first size, and the size it takes for small files.
constexpr int kSmallWidth = 530;
constexpr int kSmallHeight = 316;
// Smallest size: room for a line of text, so that the window fits beside
// the main window's buttons on a small screen.
constexpr int kMinimumWidth = 200;
constexpr int kMinimumHeight = 120;
// A text window grows with its lines up to this size; a longer text
// scrolls.
constexpr int kLargestTextWidth = 900;
constexpr int kLargestTextHeight = 640;
// Lines measured to size a text window (it stops growing long before).
constexpr int kMeasuredLines = 200;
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

// The first kShownTextBytes of a text file; `cutShort` says whether there
// was more. Read as bytes: text mode would drop the CR of a UTF-16 line end
// and break the text's byte pairs.
QByteArray readTextStart(const QString &path, bool &cutShort, qint64 &fileBytes)
{
    QFile file(path);
    cutShort = false;
    fileBytes = 0;
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    fileBytes = file.size();
    QByteArray bytes = file.read(kShownTextBytes);
    cutShort = fileBytes > bytes.size();
    return bytes;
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
    resize(kSmallWidth, kSmallHeight);
    // A secondary window: the program ends with the main window.
    setAttribute(Qt::WA_QuitOnClose, false);

    label_->setObjectName(QStringLiteral("label"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    // A note names the file: a name such as "<h1>x.zip" is a name, not markup.
    label_->setTextFormat(Qt::PlainText);
    QFont noteFont(kFontFamily);
    noteFont.setPointSize(kTextPointSize);
    label_->setFont(noteFont);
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
    if (!preview_.note.isEmpty()) {
        showNote(preview_.note);
        return;
    }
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
        bool cutShort = false;
        qint64 fileBytes = 0;
        const QByteArray bytes = readTextStart(previewTextPath(), cutShort, fileBytes);
        std::optional<QString> text = decodePreviewText(bytes, cutShort);
        if (!text) {
            showText(kUnsupportedEncodingText);
            break;
        }
        text->replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (cutShort)
            *text += QStringLiteral("\n……\n（文件较大，这里只显示开头的 %1，整个文件 %2）")
                         .arg(formatBytes(uint64_t(bytes.size())), formatBytes(uint64_t(fileBytes)));
        showText(*text);
        break;
    }
    case PreviewKind::None:
        showPicture(loadPicture(previewFallbackPath()));
        break;
    }
}

QSize Painter::fittingSize() const
{
    const QSize small(kSmallWidth, kSmallHeight);
    if (!picture_.isNull())
        return picture_.size().expandedTo(small);
    if (text_->isHidden())
        return small;
    // The text's widest and its number of lines, with the view's frame,
    // margins and a scroll bar around them.
    const QFontMetrics metrics(text_->font());
    const QString text = text_->toPlainText();
    int widest = 0;
    int lines = 0;
    for (const QStringRef &line : text.splitRef(QLatin1Char('\n'))) {
        if (++lines > kMeasuredLines)
            break;
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    }
    const int around = 2 * (text_->frameWidth() + int(text_->document()->documentMargin()))
        + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + metrics.averageCharWidth();
    const QSize wanted(widest + around, lines * metrics.lineSpacing() + around);
    return wanted.boundedTo(QSize(kLargestTextWidth, kLargestTextHeight)).expandedTo(small);
}

void Painter::showPreview(const QWidget *anchor, const QRect &keepClear)
{
    loadPreview();
    if (!isMaximized() && !isFullScreen()) {
        const bool opening = !isVisible();
        const QMargins margins = frameMarginsOf(this, anchor);
        const QRect available = availableAreaOf(opening && anchor ? anchor : this);
        // Each file gets the window it needs: a larger picture whole where
        // the screen has room, a small file a small window.
        const QSize frameSize = fittingSize().grownBy(margins);
        QRect frame;
        if (opening) {
            const QRect anchorFrame = anchor && anchor->isVisible() ? anchor->frameGeometry() : available;
            frame = besideOrOver(frameSize, anchorFrame, available);
        } else {
            frame = keptOnScreen(QRect(frameGeometry().topLeft(), frameSize), available);
        }
        applyFrame(this, clearOf(frame, keepClear, available), margins);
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
    note_.clear();
    picture_ = picture;
    text_->hide();
    text_->clear();
    label_->show();
    fitPicture();
}

void Painter::showText(const QString &text)
{
    note_.clear();
    picture_ = QPixmap();
    label_->clear();
    label_->hide();
    text_->setPlainText(text);
    text_->show();
}

void Painter::showNote(const QString &note)
{
    note_ = note;
    picture_ = QPixmap();
    text_->hide();
    text_->clear();
    label_->setText(visibleLines(note));
    label_->show();
}

void Painter::fitPicture()
{
    if (picture_.isNull()) {
        if (note_.isEmpty())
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
