// The copy must refuse a destination stored on the drive being recovered:
// checked with real mounts of an image, through a loop device (kernel file
// system and ntfs-3g over the device) and through ntfs-3g on the image
// file itself (FUSE), and through the copy command's message box.
#include "copy/copy_command.h"
#include "platform/destination_guard.h"

#include "images/recovery_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs a shell command; its standard output, trimmed, or none on failure.
std::optional<QString> shell(const QString &command)
{
    const ToolResult result = runShell(command, 120);
    if (result.exitCode != 0)
        return std::nullopt;
    return QString::fromUtf8(result.out).trimmed();
}

// A mount made for one test, undone at its end.
struct Mount {
    QString point;
    QString loopDevice;
    bool mounted = false;
    ~Mount()
    {
        if (mounted)
            runShell(QStringLiteral("umount '%1' || fusermount -u '%1'").arg(point), 60);
        if (!loopDevice.isEmpty())
            runShell(QStringLiteral("losetup -d '%1'").arg(loopDevice), 60);
    }
};

struct GuardBench {
    QTemporaryDir dir;
    QString image;
    QString otherImage;
    QString skipReason;

    GuardBench()
    {
        if (!runningAsRoot()) {
            skipReason = QStringLiteral("loop devices and mounts need root");
            return;
        }
        for (const char *tool : {"losetup", "mkfs.ext4", "mkntfs", "ntfs-3g"})
            if (!haveTool(QString::fromLatin1(tool)))
                skipReason = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
        image = dir.filePath(QStringLiteral("drive.img"));
        otherImage = dir.filePath(QStringLiteral("other.img"));
    }

    // The image formatted as ext4 or NTFS.
    bool format(const QString &path, bool ntfs)
    {
        const QString make = ntfs ? QStringLiteral("mkntfs -F -Q -q '%1'") : QStringLiteral("mkfs.ext4 -q -F '%1'");
        return shell((QStringLiteral("rm -f '%1' && truncate -s 24M '%1' && ") + make).arg(path)).has_value();
    }

    // Attaches `path` to a free loop device.
    bool attach(Mount &mount, const QString &path)
    {
        const std::optional<QString> device = shell(QStringLiteral("losetup -f --show '%1'").arg(path));
        if (!device)
            return false;
        mount.loopDevice = *device;
        return true;
    }

    bool mountAt(Mount &mount, const QString &what, const QString &command)
    {
        mount.point = dir.filePath(QStringLiteral("mnt-%1").arg(mounts++));
        QDir().mkpath(mount.point);
        mount.mounted = shell(command.arg(what, mount.point)).has_value();
        if (mount.mounted)
            QDir().mkpath(mount.point + QStringLiteral("/inside/deeper"));
        return mount.mounted;
    }
    int mounts = 0;
};

} // namespace

// A destination on a mount of the image being recovered is refused however
// the image is mounted; a folder anywhere else is accepted.
TEST(DestinationGuard, RefusesMountsOfTheRecoveredImage)
{
    GuardBench bench;
    if (!bench.skipReason.isEmpty())
        GTEST_SKIP() << bench.skipReason.toStdString();
    const QString elsewhere = bench.dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    EXPECT_FALSE(destinationOnDrive(elsewhere + QLatin1Char('/'), bench.image));
    EXPECT_FALSE(destinationOnDrive(elsewhere, QString()));

    {
        SCOPED_TRACE("ext4 through a loop device");
        ASSERT_TRUE(bench.format(bench.image, false));
        Mount mount;
        ASSERT_TRUE(bench.attach(mount, bench.image));
        if (!bench.mountAt(mount, mount.loopDevice, QStringLiteral("mount '%1' '%2'")))
            GTEST_SKIP() << "the kernel does not mount ext4 from a loop device here";
        EXPECT_TRUE(destinationOnDrive(mount.point + QStringLiteral("/inside/"), bench.image));
        // A folder that does not exist yet is judged by the one above it.
        EXPECT_TRUE(destinationOnDrive(mount.point + QStringLiteral("/inside/not-yet/"), bench.image));
        // The loop device itself as the drive.
        EXPECT_TRUE(destinationOnDrive(mount.point + QStringLiteral("/inside/deeper"), mount.loopDevice));
        EXPECT_FALSE(destinationOnDrive(elsewhere, mount.loopDevice));
        // Another image is not this drive.
        ASSERT_TRUE(bench.format(bench.otherImage, false));
        EXPECT_FALSE(destinationOnDrive(mount.point + QStringLiteral("/inside/"), bench.otherImage));
    }
    {
        SCOPED_TRACE("ntfs-3g on the image file (FUSE)");
        ASSERT_TRUE(bench.format(bench.image, true));
        Mount mount;
        ASSERT_TRUE(bench.mountAt(mount, bench.image, QStringLiteral("ntfs-3g '%1' '%2'")));
        EXPECT_TRUE(destinationOnDrive(mount.point + QStringLiteral("/inside/deeper/"), bench.image));
        EXPECT_FALSE(destinationOnDrive(mount.point + QStringLiteral("/inside/"), bench.otherImage));
    }
    {
        SCOPED_TRACE("ntfs-3g on a loop device of the image");
        Mount mount;
        ASSERT_TRUE(bench.attach(mount, bench.image));
        ASSERT_TRUE(bench.mountAt(mount, mount.loopDevice, QStringLiteral("ntfs-3g '%1' '%2'")));
        EXPECT_TRUE(destinationOnDrive(mount.point + QStringLiteral("/inside/"), bench.image));
        EXPECT_TRUE(destinationOnDrive(mount.point + QStringLiteral("/inside/"), mount.loopDevice));
    }
}

// The copy command shows the refusal and creates nothing; the same
// command with a folder elsewhere goes ahead.
TEST(DestinationGuard, CopyCommandRefusesTheRecoveredDrive)
{
    GuardBench bench;
    if (!bench.skipReason.isEmpty())
        GTEST_SKIP() << bench.skipReason.toStdString();
    testApp();
    ASSERT_TRUE(bench.format(bench.image, true));
    Mount mount;
    ASSERT_TRUE(bench.mountAt(mount, bench.image, QStringLiteral("ntfs-3g '%1' '%2'")));

    HeadlessUi ui(nullptr);
    SystemDriveTable drives(QStringList{bench.image});
    SystemMountServices mounts;
    EngineState state(&ui, &drives, &mounts);
    state.scannedDiskNumber = 0;
    state.scannedDriveLetter = QStringLiteral("  ");
    auto *volume = new QStandardItem(QStringLiteral("本地磁盘 24.00MB"));
    volume->setCheckable(true);
    volume->setUserTristate(true);
    volume->setCheckState(Qt::Checked);
    addVolumeRow(state.resultModel.get(), volume, {{ColFileSystem, QStringLiteral("NTFS")}});

    ui.dialogAnswers = QStringList{mount.point + QStringLiteral("/inside")};
    state.selectionTotal = 1; // a total already computed
    ergodicAllItemCopy(state);
    EXPECT_EQ(ui.messages,
              (QStringList{QStringLiteral("重要提示！！！: 恢复的数据不能直接保存到原盘,请将数据保存到其它盘"),
                           QStringLiteral("请换个盘保存文件: 恢复的数据不能直接保存到原盘,请将数据保存到其它盘")}));
    EXPECT_FALSE(ui.copyProgressVisible);
    EXPECT_FALSE(ui.copyFinished);
    EXPECT_EQ(QDir(mount.point + QStringLiteral("/inside")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("deeper")});

    ui.messages.clear();
    const QString elsewhere = bench.dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    ui.dialogAnswers = QStringList{elsewhere};
    ergodicAllItemCopy(state);
    EXPECT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.copyFinished);
    EXPECT_TRUE(QFileInfo(elsewhere + QStringLiteral("/本地磁盘 24.00MB")).isDir());
}
