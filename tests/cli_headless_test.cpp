// salvagent-cli where there is no window system: it needs no platform
// plugin and no display (scripts/check-layers.py checks that it links no
// widget library).
#include "scan_images.h"

#include <gtest/gtest.h>

// Guards: a GUI application object, or a picture or pixmap made in the
// engine, which would need a platform plugin: with none to be had and no
// display, a volume still scans and lists every row, and nothing is said
// on standard error.
TEST(CliHeadless, ScansWithoutAWindowSystem)
{
    SKIP_WITHOUT_IMAGES(kScanImages);
    const ToolResult r =
        runTool(QStringLiteral("env"),
                {QStringLiteral("-u"), QStringLiteral("DISPLAY"), QStringLiteral("-u"),
                 QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM=no-such-platform"),
                 QStringLiteral(SALVAGENT_CLI), QStringLiteral("--drive"), scanImagePath(QStringLiteral("main4k.img")),
                 QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open-all"), QStringLiteral("tree")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    // The volume row, its folders and the many files of its big folder.
    EXPECT_GT(r.out.count('\n'), 1000);
}
