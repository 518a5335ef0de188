// A click on a result-tree row of a real volume: pictures and texts are
// written to their preview file and shown by the preview window as it
// should show them; other rows, other volumes and a busy engine preview
// nothing.
#include "preview/preview_click.h"

#include "app/painter.h"
#include "images/recovery_fixtures.h"

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recovery;

namespace {

// Counts the preview window's appearances.
class PreviewUi : public HeadlessUi {
public:
    PreviewUi() : HeadlessUi(nullptr) {}
    void showPreview() override { ++shown; }
    int shown = 0;
};

class PreviewClick : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kImages);
        testApp();
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        session = std::make_unique<VolumeSession>(4096);
        window = std::make_unique<Painter>(session->state.preview);
        session->state.ui = &ui;
        records = recordNumbers(4096);
        volume = addVolume(*session, QStringLiteral("Recovery"));
        folder = addRow(volume, QStringLiteral("preview"), records.at(QStringLiteral("preview")), true);
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    // Clicks a row named `shownName` for the file `path` of the volume.
    void click(const QString &shownName, const QString &path)
    {
        QStandardItem *row = addRow(folder, shownName, records.at(path), false);
        preview().lastWritten.clear();
        on_treeView_clicked(session->state, row->index());
    }

    PreviewState &preview() { return session->state.preview; }

    // The window as the click shows it.
    void paint() { window->showPreview(nullptr); }

    QTemporaryDir home;
    PreviewUi ui;
    std::unique_ptr<VolumeSession> session;
    std::map<QString, uint32_t> records;
    QStandardItem *volume = nullptr;
    QStandardItem *folder = nullptr;
    std::unique_ptr<Painter> window;
};

} // namespace

// Pictures: the file's bytes in the picture preview file, the window at
// the picture's size; the suffix is compared in lower case.
TEST_F(PreviewClick, PicturesAreWrittenAndShown)
{
    click(QStringLiteral("PICTURE.PNG"), QStringLiteral("preview/picture.png"));
    EXPECT_EQ(preview().suffix, QStringLiteral("png"));
    EXPECT_EQ(preview().lastWritten, previewPicturePath());
    for (const ManifestEntry &entry : manifest(4096)) {
        if (entry.path == QStringLiteral("preview/picture.png")) {
            EXPECT_EQ(sha256Of(previewPicturePath()), entry.sha256);
        }
    }
    EXPECT_EQ(ui.shown, 1);
    paint();
    EXPECT_EQ(window->label()->pixmap(Qt::ReturnByValue).size(), QSize(64, 48));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("PICTURE.PNG"));

    click(QStringLiteral("photo.jpg"), QStringLiteral("preview/photo.jpg"));
    paint();
    EXPECT_EQ(window->label()->pixmap(Qt::ReturnByValue).size(), QSize(80, 60));
    EXPECT_EQ(window->size(), QSize(530, 316)); // a small picture in the smallest window
}

// Texts: GBK shown decoded, UTF-8 with its byte-order mark too.
TEST_F(PreviewClick, TextsAreWrittenAndShown)
{
    click(QStringLiteral("gbk.txt"), QStringLiteral("preview/gbk.txt"));
    EXPECT_EQ(preview().lastWritten, previewTextPath());
    paint();
    EXPECT_EQ(window->textView()->toPlainText(), QStringLiteral("GBK text 中文预览\nsecond line\n"));

    click(QStringLiteral("bom.txt"), QStringLiteral("preview/bom.txt"));
    paint();
    EXPECT_EQ(window->textView()->toPlainText(), QStringLiteral("UTF-8 text with a mark\n"));
}

// Rows that preview nothing: a type that is not previewed (the window says
// so), a one-character name, a volume that is not NTFS, and a click while
// a command runs.
TEST_F(PreviewClick, OtherRowsPreviewNothing)
{
    click(QStringLiteral("readme"), QStringLiteral("preview/gbk.txt"));
    EXPECT_EQ(preview().suffix, QStringLiteral("readme"));
    EXPECT_TRUE(preview().lastWritten.isEmpty());
    EXPECT_EQ(preview().note, previewUnsupportedNote(QStringLiteral("readme")));
    EXPECT_EQ(ui.shown, 1);
    ui.shown = 0;

    click(QStringLiteral("x"), QStringLiteral("preview/gbk.txt"));
    EXPECT_EQ(preview().name, QStringLiteral("x"));
    EXPECT_EQ(preview().suffix, QStringLiteral("readme")); // kept from before
    EXPECT_EQ(ui.shown, 0);

    setRowText(volume, ColFileSystem, QStringLiteral("FAT32"));
    click(QStringLiteral("gbk.txt"), QStringLiteral("preview/gbk.txt"));
    EXPECT_EQ(preview().suffix, QStringLiteral("txt"));
    EXPECT_TRUE(preview().lastWritten.isEmpty());
    EXPECT_EQ(ui.shown, 0);
    setRowText(volume, ColFileSystem, QStringLiteral("NTFS"));

    session->state.idle = 0;
    click(QStringLiteral("other.txt"), QStringLiteral("preview/gbk.txt"));
    EXPECT_EQ(preview().name, QStringLiteral("gbk.txt"));
    EXPECT_EQ(ui.shown, 0);
    session->state.idle = 1;
}
