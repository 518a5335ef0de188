#include "platform/drives.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A directory entry of a fake /sys/block; real entries are symlinks to the
// device's directory, which a directory listing must follow.
void addBlockDevice(const QString &sysBlock, const QString &name, const QByteArray &backingFile = {},
                    bool withLoopDir = false)
{
    QDir root(sysBlock);
    const QString target = root.filePath(QStringLiteral("../devices/") + name);
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/queue")));
    if (withLoopDir) {
        ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/loop")));
        QFile file(target + QStringLiteral("/loop/backing_file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(backingFile);
    }
    ASSERT_TRUE(QFile::link(target, root.filePath(name)));
}

} // namespace

// Only whole disks that may hold a recoverable volume are offered: RAM
// disks, compressed swap and unused loop devices are not.
TEST(WholeDiskDevices, FiltersAndSorts)
{
    QTemporaryDir dir;
    const QString sysBlock = dir.filePath(QStringLiteral("block"));
    ASSERT_TRUE(QDir().mkpath(sysBlock));
    addBlockDevice(sysBlock, QStringLiteral("sdb"));
    addBlockDevice(sysBlock, QStringLiteral("ram0"));
    addBlockDevice(sysBlock, QStringLiteral("zram0"));
    addBlockDevice(sysBlock, QStringLiteral("loop0"), "/srv/disk.img\n", true);
    addBlockDevice(sysBlock, QStringLiteral("loop1"), {}, true); // detached: empty backing file
    addBlockDevice(sysBlock, QStringLiteral("loop2"));           // never set up
    addBlockDevice(sysBlock, QStringLiteral("nvme0n1"));
    addBlockDevice(sysBlock, QStringLiteral("sda"));
    EXPECT_EQ(SystemDriveTable::wholeDiskDevices(sysBlock),
              QStringList({QStringLiteral("/dev/loop0"), QStringLiteral("/dev/nvme0n1"), QStringLiteral("/dev/sda"),
                           QStringLiteral("/dev/sdb")}));
}

// The disk list tries numbers 0..19 only: further devices are left out.
TEST(WholeDiskDevices, AtMostTwenty)
{
    QTemporaryDir dir;
    const QString sysBlock = dir.filePath(QStringLiteral("block"));
    ASSERT_TRUE(QDir().mkpath(sysBlock));
    for (int i = 0; i < 25; ++i)
        addBlockDevice(sysBlock, QStringLiteral("vd%1").arg(QChar('a' + i)));
    const QStringList devices = SystemDriveTable::wholeDiskDevices(sysBlock);
    ASSERT_EQ(devices.size(), kMaxDrives);
    EXPECT_EQ(devices.first(), QStringLiteral("/dev/vda"));
    EXPECT_EQ(devices.last(), QStringLiteral("/dev/vdt"));
    EXPECT_TRUE(SystemDriveTable::wholeDiskDevices(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

// Named drives keep their numbers even when one cannot be opened, so the
// disk numbers in the list match the order on the command line.
TEST(SystemDriveTable, NamedDrivesKeepTheirNumbers)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(image).constData(), 0444), 0);

    SystemDriveTable drives({dir.filePath(QStringLiteral("absent.img")), image});
    EXPECT_EQ(drives.open(0), nullptr);
    const std::unique_ptr<BlockSource> source = drives.open(1);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->byteSize(), 4096u);
    EXPECT_EQ(drives.open(2), nullptr);
    EXPECT_EQ(drives.path(1), image);
}

// Opening a directory or a missing file fails with a reason to report.
TEST(OpenReadOnly, ReasonsForFailure)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_EQ(openReadOnly(dir.path(), &error), nullptr);
    EXPECT_EQ(error, QStringLiteral("not a disk image or block device"));
    EXPECT_EQ(openReadOnly(dir.filePath(QStringLiteral("absent")), &error), nullptr);
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
    // A named pipe that nothing writes to: refused at once, not waited on.
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(openReadOnly(pipe, &error), nullptr);
    EXPECT_EQ(error, QStringLiteral("not a disk image or block device"));
}
