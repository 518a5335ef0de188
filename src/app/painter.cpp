#include "app/painter.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTextCodec>

namespace {

constexpr int kInitialWidth = 530;
constexpr int kInitialHeight = 316;
constexpr int kLabelWidth = 530;
constexpr int kLabelHeight = 310;
// A picture that cannot be loaded turns the window this large while the
// fallback picture takes its place.
constexpr int kFallbackWidth = 800;
constexpr int kFallbackHeight = 600;
constexpr int kTitlePointSize = 22;
constexpr int kTextPointSize = 12;

const QString kFontFamily = QStringLiteral("黑体");
const QString kUnsupportedEncodingText = QStringLiteral("此文件编码不支持预览");

// Byte-order marks of UTF-16 (both orders) and UTF-8: such texts are not
// GBK and are not shown.
bool startsWithByteOrderMark(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xEF\xBB\xBF");
}

// A picture file, decoded afresh at every call: the pixmap cache keys files
// by name, size and modification second, and the preview files are
// rewritten under the same names.
QPixmap loadPicture(const QString &path)
{
    return QPixmap::fromImage(QImage(path));
}

} // namespace

Painter::Painter(const PreviewState &preview, QWidget *parent)
    : QWidget(parent), preview_(preview), label_(new QLabel(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Painter"));
    resize(kInitialWidth, kInitialHeight);
    setWindowTitle(QStringLiteral("预览"));
    label_->setObjectName(QStringLiteral("label"));
    label_->setGeometry(0, 0, kLabelWidth, kLabelHeight);
    label_->setText(QStringLiteral("TextLabel"));
}

void Painter::paintEvent(QPaintEvent *)
{
    setWindowTitle(preview_.name);
    QPainter painter(this);
    QFont font(kFontFamily);
    font.setPointSize(kTitlePointSize);
    switch (previewKind(preview_.suffix)) {
    case PreviewKind::Picture:
        paintPicture(painter, font);
        break;
    case PreviewKind::Text:
        paintText(painter, font);
        break;
    case PreviewKind::None:
        paintFallback(painter, font);
        break;
    }
}

void Painter::paintPicture(QPainter &painter, QFont &font)
{
    const QString picturePath = previewPicturePath();
    // No format given: the readers recognise the picture by its contents.
    const QPixmap picture = loadPicture(picturePath);
    label_->setPixmap(picture);
    label_->resize(picture.width(), picture.height());
    if (picture.width() == 0) {
        // Not a picture the readers know: show the fallback from the next
        // paint on.
        QFile::remove(picturePath);
        QFile::copy(previewFallbackPath(), picturePath);
        resize(kFallbackWidth, kFallbackHeight);
        return;
    }
    resize(picture.size());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, picture);
    label_->setFont(font);
}

void Painter::paintText(QPainter &painter, QFont &font)
{
    font.setPointSize(kTextPointSize);
    const QPixmap background = loadPicture(previewFallbackPath());
    label_->setPixmap(background);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, background);

    QFile text(previewTextPath());
    QByteArray bytes;
    if (text.open(QIODevice::ReadOnly | QIODevice::Text))
        bytes = text.readAll();
    if (startsWithByteOrderMark(bytes)) {
        label_->setText(kUnsupportedEncodingText);
    } else {
        label_->setFont(font);
        QTextCodec *gbk = QTextCodec::codecForName("GBK");
        label_->setText(gbk ? gbk->toUnicode(bytes) : QString::fromLatin1(bytes));
    }
    text.close();
}

void Painter::paintFallback(QPainter &painter, QFont &font)
{
    const QPixmap picture = loadPicture(previewFallbackPath());
    label_->setPixmap(picture);
    label_->resize(picture.width(), picture.height());
    resize(picture.size());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, picture);
    label_->setFont(font);
    label_->setText(QString());
}
