// salvagent-cli's tick, size, copy and preview steps on a real volume.
#include "disk/disk_list.h"
#include "disk/size_text.h"
#include "images/recovery_fixtures.h"
#include "support/cli_run.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace recovery;

namespace {

CliRun cli(const QStringList &arguments)
{
    return runCli(QStringList{QStringLiteral("--drive"), imagePath(4096)} + arguments);
}

QString lastLine(const QByteArray &out)
{
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

class CliRecovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kImages);
        for (const ManifestEntry &entry : manifest(4096)) {
            total += entry.size;
            ++records;
        }
    }
    uint64_t total = 0;
    int records = 1; // the root directory
};

} // namespace

// A tick that does not reach the engine's handler, or a size step that does
// not run the size command, prints another line.
TEST_F(CliRecovery, SizeOfATickedVolume)
{
    const CliRun run = cli({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), QStringLiteral("#0"),
                            QStringLiteral("size")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(lastLine(run.out),
              QStringLiteral("计算完毕,选中的文件大小：") + formatBytes(total) + QStringLiteral(" 文件个数:")
                  + QString::number(records));

    // Unticked again: the total is recomputed, and nothing is ticked.
    const CliRun again = cli({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), QStringLiteral("#0"),
                              QStringLiteral("untick"), QStringLiteral("#0"), QStringLiteral("size")});
    EXPECT_EQ(lastLine(again.out),
              QStringLiteral("计算完毕,选中的文件大小：") + formatBytes(0) + QStringLiteral(" 文件个数:0"));
}

// The copy step answers the folder dialog; its message boxes go to
// standard error; the files arrive.
TEST_F(CliRecovery, CopyOfATickedVolume)
{
    QTemporaryDir out;
    const CliRun run = cli({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), QStringLiteral("#0"),
                            QStringLiteral("copy"), out.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("重要提示！！！: 恢复的数据不能直接保存到原盘,请将数据保存到其它盘"));
    uint64_t copied = 0;
    for (const auto &entry : filesBelow(out.path(), Below::FilesAndFolders))
        if (entry.second != QStringLiteral("d"))
            copied += uint64_t(QFileInfo(entry.second).size());
    EXPECT_EQ(copied, total);
}

// A copy with no row ticked wrote nothing and exited 0, as if it had
// copied: it fails and says to tick first, and the destination is untouched
// (a filter that matched nothing ticks nothing either).
TEST_F(CliRecovery, CopyWithNothingTickedFails)
{
    const QStringList none = {QStringLiteral("scan"), QStringLiteral("0")};
    const QStringList noMatch = {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("filter"),
                                 QStringLiteral("no-such-name-*"), QStringLiteral("tick-matches")};
    for (const QStringList &steps : {none, noMatch}) {
        SCOPED_TRACE(steps.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir out;
        const CliRun run = cli(steps + QStringList{QStringLiteral("copy"), out.path()});
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("no row is ticked")) << run.err.toStdString();
        EXPECT_TRUE(filesBelow(out.path()).empty());
    }
}

// The preview step prints the preview file of a picture, and nothing for a
// file of another type.
TEST_F(CliRecovery, PreviewPrintsThePreviewFile)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const CliRun picture =
        cli({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open"), QStringLiteral("#0/preview"),
             QStringLiteral("preview"), QStringLiteral("#0/preview/picture.png")});
    EXPECT_TRUE(lastLine(picture.out).startsWith(home.path())) << picture.out.toStdString();
    EXPECT_TRUE(lastLine(picture.out).endsWith(QStringLiteral("/data/temp")));
    const CliRun other =
        cli({QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("preview"), QStringLiteral("#0/sparse.bin")});
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_TRUE(other.out.trimmed().isEmpty()) << other.out.toStdString();
    qunsetenv("XDG_DATA_HOME");
}

// The status line said that a file was too large to preview and went on
// saying so after another file was previewed: the note named the file
// clicked before.
TEST(CliPreview, TooLargeNoteLastsOnlyForItsFile)
{
    if (!runningAsRoot() || !haveTool(QStringLiteral("mkntfs")) || !haveTool(QStringLiteral("ntfs-3g"))
        || !haveTool(QStringLiteral("sfdisk")))
        GTEST_SKIP() << "needs root, mkntfs, ntfs-3g and sfdisk";
    QTemporaryDir dir;
    QTemporaryDir home;
    // A volume with a sparse 300 MiB text (larger than a preview takes)
    // and a small one.
    const ToolResult built = runShell(
        QStringLiteral("set -e; cd '%1'; truncate -s 16M vol; mkntfs -F -Q -q -c 4096 -L SP vol >/dev/null 2>&1;"
                       "mkdir m; ntfs-3g vol m; truncate -s 300M m/huge.txt; echo small > m/small.txt; sync;"
                       "umount m; truncate -s 20M disk.img;"
                       "printf 'label: dos\\nstart=2048, size=32768, type=7\\n' | sfdisk -q disk.img;"
                       "dd if=vol of=disk.img bs=1M seek=1 conv=notrunc status=none")
            .arg(dir.path()));
    ASSERT_EQ(built.exitCode, 0) << built.err.toStdString();
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const ToolResult run = runTool(QStringLiteral(SALVAGENT_CLI),
                                   {QStringLiteral("--drive"), dir.filePath(QStringLiteral("disk.img")),
                                    QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("preview"),
                                    QStringLiteral("#0/huge.txt"), QStringLiteral("status"), QStringLiteral("preview"),
                                    QStringLiteral("#0/small.txt"), QStringLiteral("status")});
    qunsetenv("XDG_DATA_HOME");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3) << run.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("文件太大（超过256MB），不预览：huge.txt"));
    EXPECT_TRUE(lines[1].startsWith(home.path())) << run.out.toStdString();
    EXPECT_FALSE(lines[2].contains(QStringLiteral("huge.txt"))) << run.out.toStdString();
}
