// The preview window under the offscreen platform: what it shows for a
// picture, a text, a "picture" that is none and any other file; how it
// decodes texts; that it paints only when something changed; where it
// opens.
#include "app/painter.h"
#include "engine/preview_files.h"

#include "support/test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

const QSize kSmallest(530, 316);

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

QByteArray gbk(const QString &text)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(text);
}

QString fromGbk(const QByteArray &bytes)
{
    return QTextCodec::codecForName("GBK")->toUnicode(bytes);
}

QSize shownPictureSize(const Painter &painter)
{
    return painter.label()->pixmap(Qt::ReturnByValue).size();
}

// Counts the paint events of a window and of everything in it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == window_ || window_->isAncestorOf(widget))
                ++count;
        }
        return false;
    }

private:
    QWidget *window_;
};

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

    void previewPicture(const QByteArray &bytes, const QString &name)
    {
        writeBytes(previewPicturePath(), bytes);
        preview.name = name;
        preview.suffix = name.section(QLatin1Char('.'), -1).toLower();
    }
    void previewText(const QByteArray &bytes, const QString &name = QStringLiteral("说明.txt"))
    {
        writeBytes(previewTextPath(), bytes);
        preview.name = name;
        preview.suffix = QStringLiteral("txt");
    }

    QTemporaryDir home;
    QSize fallbackSize;
    PreviewState preview;
};

} // namespace

// Before anything is previewed the window is a small one titled "预览"
// that stands on its own; closing it never ends the program (the main
// window does), and a previewed text can be read, not edited.
TEST_F(PreviewWindow, StandsAloneAndClosingItLeavesTheProgramRunning)
{
    Painter painter(preview);
    EXPECT_EQ(painter.windowTitle(), QStringLiteral("预览"));
    EXPECT_EQ(painter.size(), kSmallest);
    EXPECT_EQ(painter.parent(), nullptr);
    EXPECT_FALSE(painter.testAttribute(Qt::WA_QuitOnClose));
    ASSERT_TRUE(painter.textView());
    EXPECT_TRUE(painter.textView()->isReadOnly());
}

// Pictures are recognised by their contents (the preview file has no
// suffix) and shown at their own size, never enlarged; the window keeps
// its smallest size around a small picture.
TEST_F(PreviewWindow, ShowsSmallPicturesAtTheirSize)
{
    const struct {
        const char *format;
        QString name;
        QSize size;
    } cases[] = {
        {"PNG", QStringLiteral("Photo.PNG"), QSize(64, 48)},
        {"JPEG", QStringLiteral("photo.jpg"), QSize(80, 60)},
        {"BMP", QStringLiteral("图.bmp"), QSize(33, 21)},
        {"TIFF", QStringLiteral("scan.tiff"), QSize(40, 30)},
    };
    Painter painter(preview);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        previewPicture(pictureBytes(c.size.width(), c.size.height(), c.format), c.name);
        painter.showPreview(nullptr);
        EXPECT_EQ(painter.picture().size(), c.size);
        EXPECT_EQ(shownPictureSize(painter), c.size);
        EXPECT_EQ(painter.size(), kSmallest);
        EXPECT_EQ(painter.windowTitle(), c.name);
        EXPECT_TRUE(painter.label()->isVisible());
        EXPECT_FALSE(painter.textView()->isVisible());
    }
}

// A picture larger than the screen: the window grows only as far as the
// screen lets it, and the picture is scaled down into it with its
// proportions kept — also when the window is made smaller by hand.
TEST_F(PreviewWindow, ScalesLargePicturesDownToTheWindow)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize large(screen.width() * 2, screen.width()); // 2:1
    previewPicture(pictureBytes(large.width(), large.height(), "PNG"), QStringLiteral("panorama.png"));
    Painter painter(preview);
    painter.showPreview(nullptr);
    EXPECT_TRUE(screen.contains(painter.frameGeometry()));
    EXPECT_EQ(painter.picture().size(), large);

    for (const QSize &windowSize : {painter.size(), QSize(600, 400), kSmallest}) {
        SCOPED_TRACE(windowSize.width());
        painter.resize(windowSize);
        const QSize shown = shownPictureSize(painter);
        EXPECT_TRUE(shown.width() == painter.width() || shown.height() == painter.height());
        EXPECT_LE(shown.width(), painter.width());
        EXPECT_LE(shown.height(), painter.height());
        EXPECT_NEAR(double(shown.width()) / shown.height(), 2.0, 0.02);
    }
}

// A ".jpg" that is no picture shows the fallback picture at once; the
// preview file is left as it was.
TEST_F(PreviewWindow, FallsBackForAPictureItCannotRead)
{
    const QByteArray notAPicture("this is not a picture\n");
    previewPicture(notAPicture, QStringLiteral("broken.jpg"));
    Painter painter(preview);
    painter.showPreview(nullptr);
    EXPECT_EQ(shownPictureSize(painter), fallbackSize);
    EXPECT_EQ(painter.size(), kSmallest);
    QFile file(previewPicturePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), notAPicture);
}

// A text after a picture fills the window whole: it was once cut to the
// picture's size ("这是GBK编码的文本。" showed as "这是GBI").
TEST_F(PreviewWindow, TextAfterAPictureIsShownWhole)
{
    Painter painter(preview);
    previewPicture(pictureBytes(40, 12, "PNG"), QStringLiteral("tiny.png"));
    painter.showPreview(nullptr);

    const QString text = QStringLiteral("这是GBK编码的文本。\n第二行");
    previewText(gbk(text));
    painter.showPreview(nullptr);
    EXPECT_EQ(painter.textView()->toPlainText(), text);
    EXPECT_TRUE(painter.textView()->isVisible());
    EXPECT_FALSE(painter.label()->isVisible());
    EXPECT_EQ(painter.textView()->geometry(), painter.rect());
    EXPECT_TRUE(painter.picture().isNull());
    EXPECT_EQ(painter.windowTitle(), QStringLiteral("说明.txt"));

    // A text the encodings do not take.
    previewText(QByteArray("\xFF\xFE\x00\x00", 4) + QByteArray("t\0\0\0", 4));
    painter.showPreview(nullptr);
    EXPECT_EQ(painter.textView()->toPlainText(), QStringLiteral("此文件编码不支持预览"));
}

// A note in place of the file (too large, a type not previewed) is said in
// the window, not only on the status line; the next file takes its place.
TEST_F(PreviewWindow, ShowsWhyAFileIsNotShown)
{
    Painter painter(preview);
    previewText(QByteArray("text\n"));
    preview.note = previewTooLargeNote(QStringLiteral("huge.txt"));
    painter.showPreview(nullptr);
    EXPECT_TRUE(painter.label()->isVisible());
    EXPECT_FALSE(painter.textView()->isVisible());
    EXPECT_EQ(painter.label()->text(), QStringLiteral("文件太大（超过256MB），不预览：huge.txt"));
    preview.note.clear();
    painter.showPreview(nullptr);
    EXPECT_EQ(painter.textView()->toPlainText(), QStringLiteral("text\n"));

    // A name from the disk in the note is shown as it is, never as markup,
    // its control characters escaped.
    preview.note = previewUnsupportedNote(QStringLiteral("<h1>big</h1>\x1b.zip"));
    painter.showPreview(nullptr);
    EXPECT_EQ(painter.label()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(painter.label()->text().contains(QStringLiteral("<h1>big</h1>\\x1b.zip")))
        << painter.label()->text().toStdString();
    preview.note.clear();
}

// Which bytes read as which text.
TEST(PreviewText, DecodesByTheMarkOrAsUtf8OrGbk)
{
    testApp();
    const QString chinese = QStringLiteral("这是GBK编码的文本。");
    const struct {
        const char *what;
        QByteArray bytes;
        std::optional<QString> text;
        bool cutShort = false;
    } cases[] = {
        {"plain ASCII", QByteArray("plain text\nline 2\n"), QStringLiteral("plain text\nline 2\n")},
        {"empty", QByteArray(), QString()},
        {"UTF-8 without a mark", QStringLiteral("UTF-8 文本：你好").toUtf8(), QStringLiteral("UTF-8 文本：你好")},
        {"GBK, which is not UTF-8", gbk(chinese), chinese},
        {"GBK with ASCII around it", gbk(QStringLiteral("abc 中文 def")), QStringLiteral("abc 中文 def")},
        {"UTF-8 cut inside a character reads as GBK", QByteArray("ok \xE4\xBD"), fromGbk("ok \xE4\xBD")},
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBF") + QStringLiteral("文本").toUtf8(), QStringLiteral("文本")},
        {"UTF-8 mark on bytes that are not UTF-8", QByteArray("\xEF\xBB\xBF") + gbk(chinese), std::nullopt},
        {"UTF-16 little-endian mark", QByteArray("\xFF\xFEt\0e\0\x2D\x4E", 8), QStringLiteral("te中")},
        {"UTF-16 big-endian mark", QByteArray("\xFE\xFF\0t\0e\x4E\x2D", 8), QStringLiteral("te中")},
        {"UTF-16 of an odd length", QByteArray("\xFF\xFEt\0e", 5), std::nullopt},
        {"UTF-16 half a surrogate pair", QByteArray("\xFF\xFEt\0\x3D\xD8", 6), std::nullopt},
        {"UTF-32 mark", QByteArray("\xFF\xFE\0\0t\0\0\0", 8), std::nullopt},
        // The first part of a longer file: a character cut at its end is
        // dropped, not taken for another encoding.
        {"UTF-8 cut short inside a character", QByteArray("\xE4\xB8\xAD\xE4\xBD"), QStringLiteral("中"), true},
        {"UTF-16 cut short inside a unit", QByteArray("\xFF\xFEt\0e", 5), QStringLiteral("t"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodePreviewText(c.bytes, c.cutShort), c.text);
    }
}

// Any other suffix shows the fallback picture.
TEST_F(PreviewWindow, OtherFilesShowTheFallback)
{
    preview.name = QStringLiteral("archive.zip");
    preview.suffix = QStringLiteral("zip");
    Painter painter(preview);
    painter.showPreview(nullptr);
    EXPECT_EQ(shownPictureSize(painter), fallbackSize);
    EXPECT_FALSE(painter.textView()->isVisible());
}

// An open preview that nothing changes paints nothing: painting once set
// the picture, the text and the sizes, each of which asked for the next
// paint (about 90% of a core while the window was open).
TEST_F(PreviewWindow, IdleWindowDoesNotRepaint)
{
    const struct {
        const char *what;
        bool picture;
    } cases[] = {{"picture", true}, {"text", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.picture)
            previewPicture(pictureBytes(64, 48, "PNG"), QStringLiteral("p.png"));
        else
            previewText(QByteArray("some text\n"));
        Painter painter(preview);
        painter.showPreview(nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&painter));
        QTest::qWait(100); // the first paints after showing
        PaintCounter paints(&painter);
        QTest::qWait(1000);
        EXPECT_LT(paints.count, 5);
    }
}

// The window opens to the right of the main window when there is room on
// the screen, else over it; at least its smallest size, wholly on screen,
// raised and active; a second click leaves it where it is.
TEST_F(PreviewWindow, OpensBesideTheMainWindowOnScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char *what;
        QRect main;
        bool beside;
    } cases[] = {
        {"room on the right", QRect(screen.topLeft(), QSize(200, 300)), true},
        {"main window fills the screen", screen, false},
        {"main window at the right edge", QRect(screen.right() - 399, screen.top() + 50, 400, 300), false},
        {"main window partly below the screen", QRect(screen.left() + 10, screen.bottom() - 100, 250, 400), true},
    };
    previewText(QByteArray("text\n"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget mainWindow;
        mainWindow.setGeometry(c.main);
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
        Painter painter(preview);
        painter.showPreview(&mainWindow);
        const QRect frame = painter.frameGeometry();
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_GE(painter.width(), kSmallest.width());
        EXPECT_GE(painter.height(), kSmallest.height());
        const QRect mainFrame = mainWindow.frameGeometry();
        EXPECT_EQ(frame.left() > mainFrame.right(), c.beside);
        EXPECT_TRUE(painter.isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowActive(&painter));

        const QPoint placed = painter.pos();
        painter.showPreview(&mainWindow);
        EXPECT_EQ(painter.pos(), placed);
    }
}

// The title is the file's name as written.
TEST(PreviewTitle, ShowsTheNameAsWritten)
{
    testApp();
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("photo.jpg"), QStringLiteral("photo.jpg")},
        {QStringLiteral("报告 2024.txt"), QStringLiteral("报告 2024.txt")},
        {QString(), QStringLiteral("预览")},
        // Qt's "modified" placeholder, and control characters from the disk.
        {QStringLiteral("a[*].txt"), QStringLiteral("a[*].txt")},
        {QStringLiteral("two\nlines.txt"), QStringLiteral("two lines.txt")},
        {QStringLiteral("bell\a.txt"), QStringLiteral("bell\uFFFD.txt")},
    };
    PreviewState preview;
    Painter painter(preview);
    painter.show();
    ASSERT_TRUE(painter.windowHandle());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        painter.setWindowTitle(previewWindowTitle(c.name));
        EXPECT_EQ(painter.windowHandle()->title(), c.shown);
    }
}
