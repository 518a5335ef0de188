#include "app/copy_file_progress.h"
#include "app/scan_progress.h"
#include "app/window_placement.h"
#include "extract/copy_figures.h"
#include "support/test_support.h"

#include <QWindow>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <vector>
#include <gtest/gtest.h>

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

TEST(ScanProgress, StartsAsBuilt)
{
    testApp();
    ScanProgress window;
    EXPECT_EQ(window.objectName(), QStringLiteral("ScanProgress"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("扫描进度"));
    EXPECT_EQ(window.styleSheet(), QStringLiteral("background-color: rgb(58, 213, 255);"));
    EXPECT_EQ(window.minimumSize(), QSize(813, 300));
    EXPECT_EQ(window.maximumSize(), QSize(813, 300));
    EXPECT_FALSE(window.isVisible());
    expectProgressHints(window, false);
    // No second command may start while a scan shows its progress.
    EXPECT_EQ(window.windowModality(), Qt::ApplicationModal);
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("progressBar_Scan"));
    ASSERT_EQ(bar, window.progressBar_Scan);
    EXPECT_EQ(bar->geometry(), QRect(20, 120, 781, 23));
    expectBar(bar, 0, 100, 24);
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

TEST(CopyFileProgress, StartsAsBuilt)
{
    testApp();
    CopyFileProgress window;
    EXPECT_EQ(window.objectName(), QStringLiteral("CopyFileProgress"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("复制文件进度窗口"));
    EXPECT_EQ(window.styleSheet(), QStringLiteral(" \nbackground-color: rgb(70, 231, 255);\nfont: 75 13pt "
                                                  "\"楷体\";\ncolor: rgb(255, 0, 0);"));
    EXPECT_EQ(window.minimumSize(), QSize(742, 300));
    EXPECT_EQ(window.maximumSize(), QSize(742, 300));
    EXPECT_FALSE(window.isVisible());
    expectProgressHints(window, false);

    struct LabelCase {
        const char *name;
        QRect geometry;
        QString text;
    };
    const LabelCase labels[] = {
        {"label_3", {20, 30, 71, 16}, QStringLiteral("保存路径")},
        // No placeholder text ever shows: empty until a copy sets them.
        {"label_FileSavePath", {110, 27, 581, 21}, QString()},
        {"label_4", {20, 60, 71, 16}, QStringLiteral("文 件 名")},
        {"label_FileName", {110, 57, 581, 21}, QString()},
        {"label_5", {20, 90, 71, 16}, QStringLiteral("文件大小")},
        {"label_FileSize", {110, 87, 131, 21}, QString()},
        {"label_Figures", {110, 116, 611, 21}, QString()},
        {"label", {20, 150, 71, 16}, QStringLiteral("文件进度")},
        {"label_2", {20, 200, 81, 16}, QStringLiteral("总 进 度")},
        {"label_complete", {103, 250, 571, 31}, QString()},
    };
    for (const LabelCase &c : labels) {
        SCOPED_TRACE(c.name);
        auto *label = window.findChild<QLabel *>(QString::fromLatin1(c.name));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->geometry(), c.geometry);
        EXPECT_EQ(label->text(), c.text);
    }
    const QFont complete = window.label_complete->font();
    EXPECT_EQ(complete.family(), QStringLiteral("楷体"));
    EXPECT_EQ(complete.pointSize(), 13);
    EXPECT_FALSE(complete.italic());
    EXPECT_EQ(complete.weight(), 9);

    auto *fileBar = window.findChild<QProgressBar *>(QStringLiteral("progressBar_File"));
    auto *totalBar = window.findChild<QProgressBar *>(QStringLiteral("progressBar_Total"));
    ASSERT_TRUE(fileBar && totalBar);
    EXPECT_EQ(fileBar->geometry(), QRect(100, 146, 621, 23));
    EXPECT_EQ(totalBar->geometry(), QRect(100, 196, 621, 23));
    expectBar(fileBar, 0, 100, 100);
    expectBar(totalBar, 0, 100, 0);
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

TEST(CopyFileProgress, SettersDriveTheirWidgets)
{
    testApp();
    CopyFileProgress window;
    window.setFileName(QStringLiteral("照片.jpg"));
    window.setFileSize(QStringLiteral("1.00KB"));
    EXPECT_EQ(window.label_FileName->text(), QStringLiteral("照片.jpg"));
    EXPECT_EQ(window.label_FileSize->text(), QStringLiteral("1.00KB"));

    window.startFile(300);
    expectBar(window.progressBar_File, 0, 300, 0);
    window.setFileValue(120);
    expectBar(window.progressBar_File, 0, 300, 120);

    window.startTotal(7);
    expectBar(window.progressBar_Total, 0, 7, 0);
    window.setTotalValue(3);
    expectBar(window.progressBar_Total, 0, 7, 3);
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
        {50, 100, 10 * MiB, 10000 * MiB, 1000, QStringLiteral("已写入 50 / 100 个文件   速度 10.00MB/s   剩余约 16 分 39 秒")},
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
