#include "app/copy_file_progress.h"
#include "app/scan_progress.h"
#include "app/window_placement.h"
#include "copy/copy_figures.h"
#include "support/test_support.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A title bar with minimise and maximise buttons; the close button only
// when asked for.
void expectProgressHints(const QWidget &window, bool closeButton)
{
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(window.isWindow());
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), closeButton);
}

void expectBar(const QProgressBar *bar, int minimum, int maximum, int value)
{
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->minimum(), minimum);
    EXPECT_EQ(bar->maximum(), maximum);
    EXPECT_EQ(bar->value(), value);
}

// The close a window manager asks for, as a person closing the window.
void closeByHand(QWidget &window)
{
    ASSERT_TRUE(window.windowHandle());
    window.windowHandle()->close();
}

} // namespace

// What a person sees of the scan window: its title and bar, minimise and
// maximise but no close button, and no second command while it shows.
TEST(ScanProgress, ShowsItsBarAndBlocksOtherCommandsWithoutAClose)
{
    testApp();
    ScanProgress window;
    EXPECT_FALSE(window.isVisible());
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("扫描进度"));
    expectProgressHints(window, false);
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    for (const QWidget *part :
         {static_cast<QWidget *>(window.progressBar_Scan), static_cast<QWidget *>(window.label_Status)}) {
        SCOPED_TRACE(part->objectName().toStdString());
        EXPECT_TRUE(part->isVisible());
        EXPECT_TRUE(window.rect().contains(part->geometry()));
    }
    window.close();
}

// A new range starts the bar at its minimum, not at the last scan's value.
TEST(ScanProgress, RangeStartsAtMinimum)
{
    testApp();
    ScanProgress window;
    window.setScanValue(80);
    window.setScanRange(5, 10);
    expectBar(window.progressBar_Scan, 5, 10, 5);
    window.setScanValue(9);
    expectBar(window.progressBar_Scan, 5, 10, 9);
}

// Before a copy the window shows its captions, each whole and apart from
// the others, and no file or completion text left from anything; nothing
// copied yet on the total bar, and no close button.
TEST(CopyFileProgress, ShowsItsCaptionsAndNothingStaleBeforeACopy)
{
    testApp();
    CopyFileProgress window;
    EXPECT_FALSE(window.isVisible());
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("复制文件进度窗口"));
    expectProgressHints(window, false);

    struct LabelCase {
        QLabel *label;
        QString text;
    };
    const LabelCase labels[] = {
        {window.label_3, QStringLiteral("保存路径")},
        {window.label_FileSavePath, QString()},
        {window.label_4, QStringLiteral("文 件 名")},
        {window.label_FileName, QString()},
        {window.label_5, QStringLiteral("文件大小")},
        {window.label_FileSize, QString()},
        {window.label_Figures, QString()},
        {window.label, QStringLiteral("文件进度")},
        {window.label_2, QStringLiteral("总 进 度")},
        {window.label_complete, QString()},
    };
    std::vector<const QWidget *> parts;
    for (const LabelCase &c : labels) {
        SCOPED_TRACE(c.label->objectName().toStdString());
        EXPECT_EQ(c.label->text(), c.text);
        parts.push_back(c.label);
    }
    parts.push_back(window.progressBar_File);
    parts.push_back(window.progressBar_Total);
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i]->objectName().toStdString());
        EXPECT_TRUE(window.rect().contains(parts[i]->geometry()));
        // Neighbours may share an edge, not more.
        const QRect inner = parts[i]->geometry().adjusted(0, 0, -1, -1);
        for (size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(inner.intersects(parts[j]->geometry().adjusted(0, 0, -1, -1)))
                << parts[j]->objectName().toStdString();
    }
    EXPECT_EQ(window.progressBar_Total->value(), 0);
    window.close();
}

// Exactly one trailing slash is dropped from the destination shown.
TEST(CopyFileProgress, SavePathDropsOneTrailingSlash)
{
    testApp();
    CopyFileProgress window;
    struct Case {
        QString path;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("E:/恢复/"), QStringLiteral("E:/恢复")},
        {QStringLiteral("E:/恢复//"), QStringLiteral("E:/恢复/")},
        {QStringLiteral("E:/恢复"), QStringLiteral("E:/恢复")},
        {QStringLiteral("/"), QString()},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        window.setSavePath(c.path);
        EXPECT_EQ(window.label_FileSavePath->text(), c.shown);
    }
}

// While a copy runs the window names the file being copied and its size
// and shows how far the file and the whole copy are; the next copy starts
// without the last one's file name and size.
TEST(CopyFileProgress, ShowsTheFileBeingCopiedAndHowFar)
{
    testApp();
    CopyFileProgress window;
    window.startTotal(7);
    window.show();
    window.setFileName(QStringLiteral("照片.jpg"));
    window.setFileSize(QStringLiteral("1.00KB"));
    EXPECT_EQ(window.label_FileName->text(), QStringLiteral("照片.jpg"));
    EXPECT_EQ(window.label_FileSize->text(), QStringLiteral("1.00KB"));

    window.startFile(300);
    expectBar(window.progressBar_File, 0, 300, 0);
    window.setFileValue(120);
    expectBar(window.progressBar_File, 0, 300, 120);
    expectBar(window.progressBar_Total, 0, 7, 0);
    window.setTotalValue(3);
    expectBar(window.progressBar_Total, 0, 7, 3);

    window.startTotal(5);
    EXPECT_TRUE(window.label_FileName->text().isEmpty());
    EXPECT_TRUE(window.label_FileSize->text().isEmpty());
    expectBar(window.progressBar_Total, 0, 5, 0);
    window.close();
}

// After a copy the window is hidden; shown again it keeps both bars full,
// the completion line and a close button, until the next copy starts.
TEST(CopyFileProgress, FinishThenShowAgainThenNextCopy)
{
    testApp();
    CopyFileProgress window;
    window.setWindowModality(Qt::ApplicationModal);
    window.startTotal(50);
    window.startFile(10);
    window.setFileValue(4);
    window.show();
    ASSERT_TRUE(window.isVisible());

    window.finishCopy();
    EXPECT_FALSE(window.isVisible());
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.label_complete->text(), QStringLiteral("数据已完全复制完毕，请检查恢复出的数据！！！"));
    expectBar(window.progressBar_File, 0, 100, 100);
    expectBar(window.progressBar_Total, 0, 100, 100);
    expectProgressHints(window, true);

    window.startTotal(9);
    EXPECT_TRUE(window.label_complete->text().isEmpty());
    expectBar(window.progressBar_Total, 0, 9, 0);
    window.close();
}

// "取消", or closing the window by hand, asks the running command to stop
// (once: the button then says it is stopping); the window stays until the
// command closes it. A close by the command itself is no stop.
TEST(ScanProgress, CancelAndCloseAskTheCommandToStop)
{
    testApp();
    ScanProgress window;
    QSignalSpy stops(&window, &ScanProgress::stopRequested);
    window.show();
    EXPECT_TRUE(window.pushButton_Cancel->isVisible());
    window.pushButton_Cancel->click();
    EXPECT_EQ(stops.count(), 1);
    EXPECT_FALSE(window.pushButton_Cancel->isEnabled());

    closeByHand(window);
    EXPECT_EQ(stops.count(), 2);
    EXPECT_TRUE(window.isVisible());

    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(stops.count(), 2);
    // The next command gets its own button back.
    window.show();
    EXPECT_TRUE(window.pushButton_Cancel->isEnabled());
    window.setStatusText(QStringLiteral("全盘查找数据中"));
    EXPECT_EQ(window.label_Status->text(), QStringLiteral("全盘查找数据中"));
    window.close();
}

TEST(CopyFileProgress, CancelOnlyWhileACopyRuns)
{
    testApp();
    CopyFileProgress window;
    QSignalSpy stops(&window, &CopyFileProgress::stopRequested);
    EXPECT_FALSE(window.pushButton_Cancel->isVisibleTo(&window));
    window.startTotal(10);
    window.show();
    EXPECT_TRUE(window.pushButton_Cancel->isVisible());
    closeByHand(window);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_TRUE(window.isVisible());

    // Finished: the close button closes the window and stops nothing.
    window.finishCopy();
    window.show();
    EXPECT_FALSE(window.pushButton_Cancel->isVisible());
    closeByHand(window);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_FALSE(window.isVisible());
}

// On a screen narrower than a progress window (a 1280-pixel screen at
// twice the scale, say) the window is made narrower, and what reached its
// right edge still does, inside it.
TEST(ProgressWindows, FitANarrowScreen)
{
    testApp();
    ScanProgress scan;
    CopyFileProgress copy;
    const struct {
        QWidget *window;
        std::vector<QWidget *> reachingRight;
        int margin;
    } cases[] = {
        {&scan, {scan.progressBar_Scan, scan.label_Status}, 12},
        {&copy, {copy.progressBar_File, copy.progressBar_Total, copy.pushButton_Cancel}, 21},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window->objectName().toStdString());
        EXPECT_FALSE(c.window->testAttribute(Qt::WA_QuitOnClose));
        const int height = c.window->height();
        applyFrame(c.window, QRect(0, 0, 600, 400), QMargins(1, 20, 1, 5));
        c.window->show();
        EXPECT_EQ(c.window->size(), QSize(598, height));
        EXPECT_EQ(c.window->minimumSize(), c.window->maximumSize());
        for (const QWidget *child : c.reachingRight) {
            SCOPED_TRACE(child->objectName().toStdString());
            EXPECT_EQ(child->geometry().right(), 598 - c.margin - 1);
        }
        for (const QWidget *child : c.window->findChildren<QWidget *>())
            EXPECT_TRUE(c.window->rect().contains(child->geometry())) << child->objectName().toStdString();
        c.window->hide();
    }
}

// The copy window's line of figures: the count (of a total when known),
// the speed once a second has gone by, the time left when bytes remain.
TEST(CopyFigures, CountSpeedAndTimeLeft)
{
    struct Case {
        uint64_t filesDone, filesTotal, bytesDone, bytesTotal;
        int64_t elapsedMs;
        QString text;
    };
    const uint64_t MiB = 1 << 20;
    const Case cases[] = {
        {0, 100, 0, 100 * MiB, 0, QStringLiteral("已写入 0 / 100 个文件")},
        {3, 0, 3 * MiB, 0, 500, QStringLiteral("已写入 3 个文件")},
        {12, 100, 10 * MiB, 100 * MiB, 2000, QStringLiteral("已写入 12 / 100 个文件   速度 5.00MB/s   剩余约 18 秒")},
        {50, 100, 10 * MiB, 10000 * MiB, 1000,
         QStringLiteral("已写入 50 / 100 个文件   速度 10.00MB/s   剩余约 16 分 39 秒")},
        {1, 2, MiB, 100000 * MiB, 1000, QStringLiteral("已写入 1 / 2 个文件   速度 1.00MB/s   剩余约 27 小时 46 分")},
        // More files than the size command counted (a folder that changed
        // between the two): no total then; all bytes done: no time left.
        {7, 5, 4 * MiB, 4 * MiB, 2000, QStringLiteral("已写入 7 个文件   速度 2.00MB/s")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(copyFiguresText(c.filesDone, c.filesTotal, c.bytesDone, c.bytesTotal, c.elapsedMs), c.text);
    }
}
