// The preview window under the offscreen platform: what its label shows
// and how large the window gets for a picture, a text in GBK, a text with
// a byte-order mark, a "picture" that is none, and any other file.
#include "app/painter.h"
#include "engine/preview_files.h"

#include "support/test_support.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextCodec>
#include <gtest/gtest.h>

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile::remove(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray pictureBytes(int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QSize labelPixmapSize(const Painter &painter)
{
    return painter.label()->pixmap(Qt::ReturnByValue).size();
}

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        fallbackSize = QImage(previewFallbackPath()).size();
        ASSERT_FALSE(fallbackSize.isEmpty());
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    void paint(Painter &painter)
    {
        painter.show();
        painter.grab();
    }

    QTemporaryDir home;
    QSize fallbackSize;
    PreviewState preview;
};

} // namespace

// The window as it is made, before anything is previewed.
TEST_F(PreviewWindow, StartsAsDesigned)
{
    Painter painter(preview);
    EXPECT_EQ(painter.windowTitle(), QStringLiteral("预览"));
    EXPECT_EQ(painter.size(), QSize(530, 316));
    EXPECT_EQ(painter.parent(), nullptr);
    QLabel *label = painter.findChild<QLabel *>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), QRect(0, 0, 530, 310));
    EXPECT_EQ(label->text(), QStringLiteral("TextLabel"));
}

// Pictures are recognised by their contents (the preview file has no
// suffix) and the window takes the picture's size.
TEST_F(PreviewWindow, ShowsPicturesAtTheirSize)
{
    const struct {
        const char *format;
        QString suffix;
        QSize size;
    } cases[] = {
        {"PNG", QStringLiteral("png"), QSize(64, 48)},
        {"JPEG", QStringLiteral("jpg"), QSize(80, 60)},
        {"BMP", QStringLiteral("bmp"), QSize(33, 21)},
        {"TIFF", QStringLiteral("tiff"), QSize(40, 30)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        writeBytes(previewPicturePath(), pictureBytes(c.size.width(), c.size.height(), c.format));
        preview.suffix = c.suffix;
        preview.name = QStringLiteral("Photo.") + c.suffix.toUpper();
        Painter painter(preview);
        paint(painter);
        EXPECT_EQ(labelPixmapSize(painter), c.size);
        EXPECT_EQ(painter.size(), c.size);
        EXPECT_EQ(painter.windowTitle(), preview.name);
    }
}

// A ".jpg" that is no picture: the window turns 800 x 600 and the next
// paint shows the fallback picture in its place.
TEST_F(PreviewWindow, FallsBackForAPictureItCannotRead)
{
    writeBytes(previewPicturePath(), QByteArray("this is not a picture\n"));
    preview.suffix = QStringLiteral("jpg");
    Painter painter(preview);
    paint(painter);
    EXPECT_EQ(painter.size(), QSize(800, 600));
    paint(painter);
    EXPECT_EQ(labelPixmapSize(painter), fallbackSize);
    EXPECT_EQ(painter.size(), fallbackSize);
}

// Texts are decoded as GBK over the fallback picture; a byte-order mark
// means an encoding that is not shown.
TEST_F(PreviewWindow, ShowsGbkTextAndRefusesByteOrderMarks)
{
    const QString chinese = QStringLiteral("GBK 中文预览\n第二行");
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    ASSERT_NE(gbk, nullptr);
    writeBytes(previewTextPath(), gbk->fromUnicode(chinese));
    preview.suffix = QStringLiteral("txt");
    Painter painter(preview);
    paint(painter);
    EXPECT_EQ(painter.label()->text(), chinese);
    EXPECT_EQ(painter.size(), QSize(530, 316)); // the window keeps its size

    for (const QByteArray &mark : {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE"), QByteArray("\xFE\xFF")}) {
        writeBytes(previewTextPath(), mark + QByteArray("text"));
        paint(painter);
        EXPECT_EQ(painter.label()->text(), QStringLiteral("此文件编码不支持预览"));
    }
    // UTF-8 without a mark is shown, mis-decoded outside ASCII.
    writeBytes(previewTextPath(), QStringLiteral("ascii 中").toUtf8());
    paint(painter);
    EXPECT_TRUE(painter.label()->text().startsWith(QStringLiteral("ascii ")));
    EXPECT_NE(painter.label()->text(), QStringLiteral("ascii 中"));
}

// Any other suffix shows the fallback picture with an empty label.
TEST_F(PreviewWindow, OtherFilesShowTheFallback)
{
    preview.suffix = QStringLiteral("zip");
    Painter painter(preview);
    paint(painter);
    EXPECT_TRUE(painter.label()->text().isEmpty());
    EXPECT_EQ(labelPixmapSize(painter), fallbackSize);
    EXPECT_EQ(painter.size(), fallbackSize);
}
