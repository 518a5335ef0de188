// The main window driven as a person drives it — mouse clicks and keys on
// its widgets, the dialogs answered as they come up — on a real NTFS
// volume: previews, folders opened from the keyboard, the messages that
// say what to do, records, tooltips and the names a copy writes.
#include "app/copy_file_progress.h"
#include "app/failure_texts.h"
#include "app/main_window.h"
#include "app/painter.h"
#include "app/window_placement.h"
#include "engine/safe_names.h"
#include "images/disk_fixtures.h"
#include "images/recovery_fixtures.h"
#include "platform/mounts.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include <sys/stat.h>

using namespace recovery;

namespace {

// Answers the application's dialogs in turn as each comes up (boxes, file
// dialogs; not the progress windows), and keeps what each box said.
class DialogAnswers : public QObject {
public:
    using Answer = std::function<void(QDialog *)>;

    DialogAnswers()
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &DialogAnswers::poll);
        timer_.start();
    }
    void add(Answer answer) { answers_.push_back(std::move(answer)); }
    // The next box is read and taken with its default button.
    void addBox() { add({}); }

    QStringList boxes;  // "TITLE: TEXT" of each box answered
    int unanswered = 0; // dialogs that came with no answer left (closed)

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog == last_)
            return;
        last_ = dialog;
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
        if (answers_.empty()) {
            ++unanswered;
            dialog->reject();
            return;
        }
        Answer answer = std::move(answers_.front());
        answers_.pop_front();
        if (answer)
            answer(dialog);
        else
            dialog->accept();
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    QPointer<QDialog> last_;
};

// A file dialog answered with `path`.
DialogAnswers::Answer choose(const QString &path)
{
    return [path](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        ASSERT_TRUE(files) << "not a file dialog";
        files->selectFile(path);
        static_cast<QDialog *>(files)->accept();
    };
}

class WindowInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kImages);
        testApp();
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        QSettings(kSettingsOrganisation, kSettingsApplication).clear();
        // A second drive with no volume on it, and no table: a disk that
        // a person may scan by mistake.
        QFile blank(home.filePath(QStringLiteral("blank.img")));
        ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
        blank.resize(4 << 20);
        blank.close();
        drives = std::make_unique<SystemDriveTable>(QStringList{imagePath(4096), blank.fileName()});
        window = std::make_unique<MainWindow>(drives.get(), &mounts);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        list = window->findChild<QListWidget *>(QStringLiteral("listWidget"));
        tree = window->findChild<QTreeView *>(QStringLiteral("treeView"));
        tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        ASSERT_TRUE(list && tree && tabs);
    }
    void TearDown() override
    {
        if (window)
            window->previewWindow()->close();
        window.reset();
        qunsetenv("XDG_DATA_HOME");
    }

    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QString::fromLatin1(name)); }
    QStandardItemModel *model() { return window->engineState().resultModel.get(); }
    Painter *preview() { return window->previewWindow(); }

    // Double-clicks disk-list row `row` and waits for the scan.
    void scanRow(int row)
    {
        tabs->setCurrentIndex(0);
        const QRect at = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at.center());
    }

    void scanVolume()
    {
        scanRow(0);
        ASSERT_EQ(tabs->currentIndex(), 1);
        ASSERT_EQ(model()->rowCount(), 1);
        tree->expand(model()->index(0, 0));
    }

    // The row named `name` under `parent` (the volume row when invalid).
    QModelIndex row(const QString &name, QModelIndex parent = {})
    {
        if (!parent.isValid())
            parent = model()->index(0, 0);
        for (int r = 0; r < model()->rowCount(parent); ++r)
            if (model()->index(r, 0, parent).data().toString() == name)
                return model()->index(r, 0, parent);
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }

    // A folder row opened (as a double click opens it) and expanded.
    QModelIndex openFolder(const QString &name)
    {
        const QModelIndex folder = row(name);
        tree->scrollTo(folder);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(folder).center());
        tree->expand(folder);
        return folder;
    }

    // Where the row's tick box is drawn.
    QPoint tickBoxOf(const QModelIndex &index)
    {
        tree->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.rect = tree->visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay
            | QStyleOptionViewItem::HasDecoration;
        option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(16, 16);
        return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree).center();
    }

    // A click on the row's name: its text, right of the box and the icon.
    void clickName(const QModelIndex &index)
    {
        tree->scrollTo(index);
        const QRect cell = tree->visualRect(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 60, cell.center().y()));
    }

    QTemporaryDir home;
    FakeMounts mounts;
    std::unique_ptr<SystemDriveTable> drives;
    std::unique_ptr<MainWindow> window;
    QListWidget *list = nullptr;
    QTreeView *tree = nullptr;
    QTabWidget *tabs = nullptr;
};

} // namespace

// A folder not listed yet shows an arrow; the arrow, Right and Enter list
// it as a double click does. Before, only a double click did, and nothing
// showed that a folder could be opened.
TEST_F(WindowInput, KeysAndArrowOpenAFolder)
{
    scanVolume();
    const struct {
        const char *what;
        const char *folder;
        std::function<void(const QModelIndex &)> open;
    } cases[] = {
        {"the arrow", "deep",
         [&](const QModelIndex &folder) {
             const QRect cell = tree->visualRect(folder);
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                               QPoint(cell.left() - tree->indentation() / 2, cell.center().y()));
         }},
        {"Right", "sizes", [&](const QModelIndex &) { QTest::keyClick(tree, Qt::Key_Right); }},
        {"Enter", "中文目录", [&](const QModelIndex &) { QTest::keyClick(tree, Qt::Key_Return); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QModelIndex folder = row(QString::fromUtf8(c.folder));
        ASSERT_EQ(model()->rowCount(folder), 0);
        EXPECT_TRUE(model()->hasChildren(folder)); // the arrow is drawn
        tree->setCurrentIndex(folder);
        tree->setFocus();
        c.open(folder);
        EXPECT_GT(model()->rowCount(folder), 0);
        EXPECT_TRUE(tree->isExpanded(folder));
        EXPECT_EQ(folder.siblingAtColumn(ColRead).data().toString(), QStringLiteral("Y"));
    }

    // Enter on a file previews it.
    const QModelIndex file = row(QStringLiteral("说明.txt"), row(QStringLiteral("中文目录")));
    tree->setCurrentIndex(file);
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(preview()->isVisible());
    EXPECT_EQ(preview()->textView()->toPlainText(), QStringLiteral("这是一个中文说明文件。\n"));
}

// A click on a row's tick box ticks it and previews nothing; a click on
// its name previews. Each file gets a window of its own size, also
// smaller than the one before, and the window stays off the buttons.
TEST_F(WindowInput, PreviewOpensOnTheNameAndFitsEachFile)
{
    window->showMaximized();
    scanVolume();
    const QModelIndex folder = openFolder(QStringLiteral("preview"));
    const QModelIndex large = row(QStringLiteral("large.png"), folder);

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tickBoxOf(large));
    EXPECT_EQ(large.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(preview()->isVisible());

    clickName(large);
    ASSERT_TRUE(preview()->isVisible());
    const QRect available = availableAreaOf(window.get());
    const QSize largeWindow = preview()->size();
    // As high as the picture where the screen allows; as wide as the room
    // beside the buttons of the maximised window.
    EXPECT_EQ(largeWindow.height(),
              std::min(700, available.height() - frameMarginsOf(preview()).top() - frameMarginsOf(preview()).bottom()));
    EXPECT_GT(largeWindow.width(), 530);
    EXPECT_FALSE(preview()->frameGeometry().intersects(window->buttonArea()));

    const struct {
        const char *name;
        QSize size;
    } smaller[] = {{"picture.png", {530, 316}}, {"data.json", {530, 316}}};
    for (const auto &c : smaller) {
        SCOPED_TRACE(c.name);
        clickName(row(QString::fromUtf8(c.name), folder));
        EXPECT_EQ(preview()->size(), c.size);
        EXPECT_FALSE(preview()->frameGeometry().intersects(window->buttonArea()));
    }
}

// What the preview window says for each kind of text, and for a type it
// does not show: UTF-16 and UTF-8 with their marks decoded, a long log
// shown by its first part, the other everyday text types shown as text.
TEST_F(WindowInput, PreviewSaysWhatEachFileHolds)
{
    scanVolume();
    const QModelIndex folder = openFolder(QStringLiteral("preview"));
    const struct {
        const char *name;
        QString text;  // the text view's text; empty: the label speaks
        QString label; // what the label's text starts with
    } cases[] = {
        {"unicode.txt", QStringLiteral("Unicode 文本\n第二行\n"), {}},
        {"bigendian.txt", QStringLiteral("大端文本\n"), {}},
        {"bom.txt", QStringLiteral("UTF-8 text with a mark\n"), {}},
        {"gbk.txt", QStringLiteral("GBK text 中文预览\nsecond line\n"), {}},
        {"data.json", QStringLiteral("{\"名字\": \"值\"}\n"), {}},
        {"archive.zip", {}, QStringLiteral("这种类型的文件不能预览：archive.zip")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clickName(row(QString::fromUtf8(c.name), folder));
        ASSERT_TRUE(preview()->isVisible());
        EXPECT_EQ(preview()->windowTitle(), QString::fromUtf8(c.name));
        if (c.label.isEmpty()) {
            EXPECT_EQ(preview()->textView()->toPlainText(), c.text);
        } else {
            EXPECT_FALSE(preview()->textView()->isVisible());
            EXPECT_TRUE(preview()->label()->text().startsWith(c.label)) << preview()->label()->text().toStdString();
        }
    }

    // 700,000 bytes of log: the first 512 KiB at once, and a word that the
    // rest is not shown.
    clickName(row(QStringLiteral("long.log"), folder));
    const QString shown = preview()->textView()->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("log line 000001 of a long log file\n")));
    EXPECT_FALSE(shown.contains(QStringLiteral("log line 020000")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("（文件较大，这里只显示开头的 512.00KB，整个文件 683.59KB）")))
        << shown.right(80).toStdString();
}

// The buttons say what to do instead of nothing: "扫描恢复" with no disk
// chosen, "保存文件" with nothing ticked.
TEST_F(WindowInput, ButtonsSayWhatToDoFirst)
{
    const struct {
        const char *button;
        const char *box;
        bool afterScan;
    } cases[] = {
        {"ScanButton", "请先选择要恢复的盘: 请先在列表中点选要恢复的盘（分区），再点击“扫描恢复”", false},
        {"SaveFileButton",
         "还没有勾选文件: 请先在结果中勾选要保存的文件或文件夹（点击名字前的小方框），再点击“保存文件”", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        if (c.afterScan)
            scanVolume();
        else
            list->setCurrentRow(-1);
        DialogAnswers answers;
        answers.addBox();
        QTest::mouseClick(button(c.button), Qt::LeftButton);
        EXPECT_EQ(answers.boxes, QStringList{QString::fromUtf8(c.box)});
        EXPECT_EQ(answers.unanswered, 0);
    }
}

// A scan that finds nothing leaves the disk list shown and the results
// before it in place, still readable: they were replaced by an empty tree.
TEST_F(WindowInput, ScanThatFindsNothingKeepsTheResults)
{
    scanVolume();
    const int listed = model()->rowCount(model()->index(0, 0));
    DialogAnswers answers;
    answers.addBox();
    scanRow(list->count() - 1); // the blank disk's row
    EXPECT_EQ(answers.boxes.value(0).section(QLatin1Char(':'), 0, 0), QStringLiteral("没有找到NTFS分区"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    ASSERT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(model()->rowCount(model()->index(0, 0)), listed);
    // The drive of these results is read again.
    tabs->setCurrentIndex(1);
    tree->expand(model()->index(0, 0));
    const QModelIndex folder = openFolder(QStringLiteral("preview"));
    EXPECT_GT(model()->rowCount(folder), 0);
}

// Records: a name typed without ".dscn" is saved with it and said to be
// saved; a record that is none, or that names a disk not there, says so in
// a box.
TEST_F(WindowInput, RecordsAreSavedAndRefusedAloud)
{
    scanVolume();
    {
        DialogAnswers answers;
        answers.add(choose(home.filePath(QStringLiteral("记录"))));
        QTest::mouseClick(button("ButtonRecord"), Qt::LeftButton);
    }
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("记录.dscn"))));
    EXPECT_EQ(window->engineState().ui->status(),
              QStringLiteral("记录已保存：") + home.filePath(QStringLiteral("记录.dscn")));

    QFile garbage(home.filePath(QStringLiteral("garbage.dscn")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a record\n");
    garbage.close();
    QFile other(home.filePath(QStringLiteral("other-disk.dscn")));
    QFile saved(home.filePath(QStringLiteral("记录.dscn")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly) && other.open(QIODevice::WriteOnly));
    other.write(QByteArray("7") + saved.readAll().mid(1)); // disk 7 is not there
    other.close();
    const struct {
        const char *file;
        const char *starts;
    } cases[] = {{"garbage.dscn", "打开文件失败！: "}, {"other-disk.dscn", "打开文件失败！: "}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        tabs->setCurrentIndex(0);
        DialogAnswers open;
        open.add(choose(home.filePath(QString::fromUtf8(c.file))));
        open.addBox();
        QTest::mouseClick(button("ButtonRecord"), Qt::LeftButton);
        ASSERT_EQ(open.boxes.size(), 1);
        EXPECT_TRUE(open.boxes[0].startsWith(QString::fromUtf8(c.starts))) << open.boxes[0].toStdString();
    }
}

// A "物理盘N" row says which image or device it stands for.
TEST_F(WindowInput, DiskRowsNameTheirDrive)
{
    QStringList tips;
    for (int r = 0; r < list->count(); ++r)
        if (list->item(r)->text().startsWith(QStringLiteral("物理盘")))
            tips << list->item(r)->toolTip();
    EXPECT_EQ(tips,
              (QStringList{QStringLiteral("磁盘映像：") + imagePath(4096),
                           QStringLiteral("磁盘映像：") + home.filePath(QStringLiteral("blank.img"))}));
}

// A copy started from the buttons writes no name that ends in a space:
// the volume's folder is named from its row, whose text ends in one where
// the label is shorter than its column ("新卷 6.00GB ").
TEST_F(WindowInput, CopyWritesNoNameEndingInASpace)
{
    scanVolume();
    model()->item(0)->setText(QStringLiteral("新卷 6.00GB "));
    const QModelIndex file = row(QStringLiteral("empty.txt"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tickBoxOf(file));
    ASSERT_EQ(file.data(Qt::CheckStateRole).toInt(), Qt::Checked);

    const QString destination = home.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(destination));
    DialogAnswers answers;
    answers.addBox(); // copy to another drive
    answers.add(choose(destination));
    QTest::mouseClick(button("SaveFileButton"), Qt::LeftButton);
    window->copyProgressWindow()->close();
    const QStringList written = QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0], QStringLiteral("新卷 6.00GB"));
    EXPECT_TRUE(QFile::exists(destination + QLatin1Char('/') + written[0] + QStringLiteral("/empty.txt")));
}

// A pipe planted in the destination where a file goes is named as such in
// Chinese ("empty.txt is a link or not a file" stayed English).
TEST_F(WindowInput, PlantedPipeInTheDestinationIsSaidInChinese)
{
    scanVolume();
    model()->item(0)->setText(QStringLiteral("卷"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tickBoxOf(row(QStringLiteral("empty.txt"))));
    const QString destination = home.filePath(QStringLiteral("planted"));
    ASSERT_TRUE(QDir().mkpath(destination + QStringLiteral("/卷")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(destination + QStringLiteral("/卷/empty.txt")).constData(), 0600), 0);
    DialogAnswers answers;
    answers.addBox(); // copy to another drive
    answers.add(choose(destination));
    answers.addBox(); // what was not written
    QTest::mouseClick(button("SaveFileButton"), Qt::LeftButton);
    window->copyProgressWindow()->close();
    ASSERT_EQ(answers.boxes.size(), 2);
    EXPECT_TRUE(answers.boxes[1].contains(QStringLiteral("empty.txt：这里已有链接或其它非普通文件，没有写入")))
        << answers.boxes[1].toStdString();
    EXPECT_FALSE(answers.boxes[1].contains(QStringLiteral(" is a link"))) << answers.boxes[1].toStdString();
}

// A destination that fills up is named as full, in Chinese like every
// reason in the window's boxes ("a write to the file was cut short").
TEST_F(WindowInput, FullDestinationIsSaidSo)
{
    if (!haveTool(QStringLiteral("mount")))
        GTEST_SKIP() << "mount is not installed";
    const QString destination = home.filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(destination));
    // 1 MiB of room for "sizes" (4 MiB and more).
    ASSERT_EQ(runTool(QStringLiteral("mount"),
                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=1m"),
                       QStringLiteral("tmpfs"), destination})
                  .exitCode,
              0);
    scanVolume();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tickBoxOf(row(QStringLiteral("sizes"))));
    DialogAnswers answers;
    answers.addBox(); // copy to another drive
    answers.add(choose(destination));
    answers.addBox(); // what was not written
    QTest::mouseClick(button("SaveFileButton"), Qt::LeftButton);
    window->copyProgressWindow()->close();
    runTool(QStringLiteral("umount"), {destination});
    ASSERT_EQ(answers.boxes.size(), 2);
    EXPECT_TRUE(answers.boxes[1].contains(QStringLiteral(": 目标盘空间不足"))) << answers.boxes[1].toStdString();
    EXPECT_FALSE(answers.boxes[1].contains(QStringLiteral("No space"))) << answers.boxes[1].toStdString();
}

namespace {

// Whether `text` holds a character that the window must show escaped.
bool holdsRawControl(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const ushort u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
    });
}

} // namespace

// Labels and names from the disk with control characters (a terminal
// title sequence, an 8-bit CSI, a line break that forges a "failed:"
// line, U+2028) were drawn raw in the disk list and the tree: blank boxes,
// a row broken in two. They show as the escapes the command line prints;
// the copy window shows a name as plain text, never as markup.
TEST(WindowNames, ControlCharactersShowAsEscapes)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "building the image needs root (ntfs-3g mounts)";
    for (const char *tool : {"mkntfs", "ntfs-3g", "sfdisk", "python3", "flock"})
        if (!haveTool(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    const QString folder = buildPath(QStringLiteral("test-images/hostile-records"));
    const ToolResult built =
        runTool(QStringLiteral("bash"), {sourcePath(QStringLiteral("tests/images/make-hostile-records.sh")), folder});
    ASSERT_EQ(built.exitCode, 0) << built.err.toStdString();
    testApp();
    QTemporaryDir home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    SystemDriveTable drives(QStringList{folder + QStringLiteral("/names.img")});
    FakeMounts mounts;
    MainWindow window(&drives, &mounts);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("listWidget"));
    auto *tree = window.findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_TRUE(list && tree && list->count() > 0);
    EXPECT_TRUE(list->item(0)->text().contains(QStringLiteral("Backup!|\\x1b]2;t\\x07\\x1b[2J")))
        << list->item(0)->text().toStdString();
    for (int r = 0; r < list->count(); ++r)
        EXPECT_FALSE(holdsRawControl(list->item(r)->text())) << r;

    const QRect at = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at.center());
    QStandardItemModel *model = window.engineState().resultModel.get();
    ASSERT_GE(model->rowCount(), 1);
    const QModelIndex volume = model->index(0, 0);
    tree->expand(volume);
    QStringList shown;
    for (int r = 0; r < model->rowCount(volume); ++r) {
        const QModelIndex name = model->index(r, 0, volume);
        // What the tree draws for the row, and the name the row keeps.
        QStyleOptionViewItem option;
        option.initFrom(tree);
        const auto *delegate = qobject_cast<const QStyledItemDelegate *>(tree->itemDelegate(name));
        ASSERT_TRUE(delegate);
        const QString drawn = delegate->displayText(name.data(), option.locale);
        EXPECT_FALSE(holdsRawControl(drawn)) << drawn.toStdString();
        shown << drawn;
        EXPECT_EQ(unescapeVisibleText(drawn), name.data().toString());
    }
    EXPECT_TRUE(shown.join(QLatin1Char('\n')).contains(QStringLiteral("\\x0afailed: ")))
        << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown.join(QLatin1Char('\n')).contains(QStringLiteral("\\x9b31m\\u2028")));

    CopyFileProgress *copy = window.copyProgressWindow();
    copy->setFileName(QStringLiteral("<h1>big</h1>\nfailed: x.txt"));
    const auto *label = copy->findChild<QLabel *>(QStringLiteral("label_FileName"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<h1>big</h1>\\x0afailed: x.txt"));
}

// A drive that cannot be opened is named in a box at start-up, its reason
// in Chinese like every reason the window gives ("not a disk image or
// block device" stayed English).
TEST(WindowDrives, UnopenedDrivesAreNamedInChinese)
{
    testApp();
    QTemporaryDir home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    const QString missing = home.filePath(QStringLiteral("missing.img"));
    SystemDriveTable drives(QStringList{missing, home.path()});
    FakeMounts mounts;
    DialogAnswers answers;
    answers.addBox();
    MainWindow window(&drives, &mounts);
    ASSERT_EQ(answers.boxes.size(), 1);
    const QString box = answers.boxes[0];
    EXPECT_TRUE(box.contains(missing + QStringLiteral(": 文件或文件夹不存在"))) << box.toStdString();
    EXPECT_TRUE(box.contains(home.path() + QStringLiteral(": 不是磁盘映像文件或块设备"))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("not a disk"))) << box.toStdString();
}

// The reasons of a box are said in Chinese, the names in it are not: a
// file named "No space left on device.txt" was shown as "目标盘空间不足.txt".
TEST(FailureTexts, ReasonsAreSaidInChineseNamesStayAsTheyAre)
{
    const struct {
        QString box;
        QString shown;
    } cases[] = {
        {QStringLiteral("/out/No space left on device.txt: Permission denied"),
         QStringLiteral("/out/No space left on device.txt: 没有写入的权限")},
        {QStringLiteral("复制未完成: 已完整写入 1 个文件，2 项未能写入:\n/out/a: No space left on device\n"
                        "/out/b: 12 bytes could not be read and are zeros"),
         QStringLiteral("复制未完成: 已完整写入 1 个文件，2 项未能写入:\n/out/a: 目标盘空间不足\n"
                        "/out/b: 有 12 字节读不出来，以零填充")},
        {QStringLiteral("/out/x: x is a link or not a file"),
         QStringLiteral("/out/x: x：这里已有链接或其它非普通文件，没有写入")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureTextInChinese(c.box), c.shown) << c.box.toStdString();
}
