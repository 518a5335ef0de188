// Where windows open and where the main window comes back: every frame
// wholly on the screen's available area, whatever was saved.
#include "app/window_placement.h"

#include "support/test_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

const QRect kScreen(0, 0, 1024, 700);

std::string text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

TEST(WindowPlacement, RectanglesStayOnScreen)
{
    const QRect mainWindow(100, 80, 782, 605);
    const struct {
        const char *what;
        QRect placed;
        QRect expected;
    } cases[] = {
        {"inside stays", keptOnScreen(QRect(10, 20, 300, 200), kScreen), QRect(10, 20, 300, 200)},
        {"off the right and bottom moves in", keptOnScreen(QRect(900, 600, 300, 200), kScreen),
         QRect(724, 500, 300, 200)},
        {"off the left and top moves in", keptOnScreen(QRect(-50, -30, 300, 200), kScreen), QRect(0, 0, 300, 200)},
        {"larger than the screen is cut to it", keptOnScreen(QRect(-10, 5, 2000, 900), kScreen), kScreen},
        {"an area that does not start at 0", keptOnScreen(QRect(0, 0, 100, 100), QRect(1024, 30, 800, 600)),
         QRect(1024, 30, 100, 100)},
        // The copy window (742 x 300 and a frame) over the main window of
        // a 1024 x 700 screen.
        {"centred over", centredOver(QSize(744, 325), mainWindow, kScreen), QRect(119, 220, 744, 325)},
        {"centred over a window at the edge", centredOver(QSize(744, 325), QRect(700, 500, 782, 605), kScreen),
         QRect(280, 375, 744, 325)},
        {"beside, room on the right", besideOrOver(QSize(300, 200), QRect(0, 0, 600, 400), kScreen),
         QRect(600, 0, 300, 200)},
        {"over, no room on the right", besideOrOver(QSize(532, 341), mainWindow, kScreen), QRect(350, 80, 532, 341)},
        {"beside, moved up onto the screen", besideOrOver(QSize(300, 400), QRect(0, 500, 600, 200), kScreen),
         QRect(600, 300, 300, 400)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(c.placed), text(c.expected));
    }
}

// The main window's place between runs, on a plain window: a place saved
// on screen comes back as it was; any other is brought onto the screen,
// frame and all.
TEST(WindowPlacement, SavedPlaceComesBackOnScreen)
{
    testApp();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char *what;
        QRect saved;
        bool onScreen;
    } cases[] = {
        {"on screen", QRect(40, 30, 500, 400), true},
        {"off to the right", QRect(screen.right() + 200, 30, 500, 400), false},
        {"above the screen", QRect(40, -300, 500, 400), false},
        {"larger than the screen", QRect(-100, -100, screen.width() + 500, screen.height() + 300), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QSettings settings(folder.filePath(QStringLiteral("placement.conf")), QSettings::IniFormat);
        QWidget saved;
        saved.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&saved));
        saved.setGeometry(c.saved);
        const QRect savedFrame = saved.frameGeometry();
        saveWindowPlacement(settings, saved);

        QWidget restored;
        restoreWindowPlacement(settings, restored);
        restored.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&restored));
        EXPECT_EQ(text(restored.frameGeometry()), text(keptOnScreen(savedFrame, screen)));
        EXPECT_TRUE(screen.contains(restored.frameGeometry()));
        if (c.onScreen) {
            EXPECT_EQ(text(restored.geometry()), text(c.saved));
        }
    }

    // Nothing saved: centred on the screen.
    QSettings empty(folder.filePath(QStringLiteral("empty.conf")), QSettings::IniFormat);
    QWidget fresh;
    fresh.resize(400, 300);
    restoreWindowPlacement(empty, fresh);
    const QMargins frame = frameMarginsOf(&fresh);
    EXPECT_EQ(fresh.size(), QSize(400, 300));
    EXPECT_NEAR(fresh.pos().x() + (400 + frame.left() + frame.right()) / 2.0, screen.center().x(), 1);
    EXPECT_NEAR(fresh.pos().y() + (300 + frame.top() + frame.bottom()) / 2.0, screen.center().y(), 1);
}
