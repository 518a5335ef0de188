#include "platform/destination_guard.h"

#include "platform/sysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Device stacks (a partition of a loop device under a device-mapper
// target under md ...) are a few levels deep; the walk through
// /sys/dev/block stops here whatever sysfs says.
constexpr int kMaxStackDepth = 8;
// /proc/self/mountinfo: the device field, and the separator before the
// file system type and the mount source.
constexpr int kMountInfoDeviceField = 2;
const QString kMountInfoSeparator = QStringLiteral("-");
// The kernel appends this to a loop device's backing file name once the
// file was deleted.
const QString kDeletedMark = QStringLiteral(" (deleted)");

// What the destination must not be stored on.
struct DriveIdentity {
    bool blockDevice = false;
    dev_t device = 0;     // the block device (st_rdev)
    dev_t fileDevice = 0; // the image file (st_dev, st_ino)
    ino_t fileInode = 0;
};

bool statPath(const QString &path, struct stat &info)
{
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &info) == 0;
}

bool isImageFile(const struct stat &info, const DriveIdentity &drive)
{
    return !drive.blockDevice && S_ISREG(info.st_mode) && info.st_dev == drive.fileDevice
        && info.st_ino == drive.fileInode;
}

// A "MAJOR:MINOR" text as a device number.
std::optional<dev_t> parseDeviceNumber(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okMajor = false;
    bool okMinor = false;
    const unsigned majorNumber = parts.at(0).toUInt(&okMajor);
    const unsigned minorNumber = parts.at(1).toUInt(&okMinor);
    if (!okMajor || !okMinor)
        return std::nullopt;
    return makedev(majorNumber, minorNumber);
}

QString deviceNumberText(dev_t device)
{
    return QStringLiteral("%1:%2").arg(major(device)).arg(minor(device));
}

// The sysfs folder of a block device, resolved (empty when there is none:
// a file system without a block device has an anonymous device number).
QString sysBlockFolder(dev_t device)
{
    return QFileInfo(QStringLiteral("/sys/dev/block/") + deviceNumberText(device)).canonicalFilePath();
}

// A loop device whose backing file is the image.
bool loopBackedByImage(const QString &sysFolder, const DriveIdentity &drive)
{
    QString backing = readSysText(sysFolder + QStringLiteral("/loop/backing_file"));
    if (backing.isEmpty())
        return false;
    if (backing.endsWith(kDeletedMark))
        backing.chop(kDeletedMark.size());
    struct stat info {};
    return statPath(backing, info) && isImageFile(info, drive);
}

// Whether block device `device` is stored on the drive: it is the drive,
// a partition of it, or stacked on one of those.
bool deviceOnDrive(dev_t device, const DriveIdentity &drive, int depth)
{
    if (depth > kMaxStackDepth)
        return false;
    if (drive.blockDevice && device == drive.device)
        return true;
    const QString folder = sysBlockFolder(device);
    if (folder.isEmpty())
        return false;
    if (!drive.blockDevice && loopBackedByImage(folder, drive))
        return true;
    // A partition's folder sits inside its disk's folder.
    if (QFile::exists(folder + QStringLiteral("/partition"))) {
        const std::optional<dev_t> disk = parseDeviceNumber(readSysText(folder + QStringLiteral("/../dev")));
        if (disk && deviceOnDrive(*disk, drive, depth + 1))
            return true;
    }
    const QStringList slaves = QDir(folder + QStringLiteral("/slaves")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &slave : slaves) {
        const std::optional<dev_t> below =
            parseDeviceNumber(readSysText(folder + QStringLiteral("/slaves/") + slave + QStringLiteral("/dev")));
        if (below && deviceOnDrive(*below, drive, depth + 1))
            return true;
    }
    return false;
}

// Mount sources escape blanks, tabs, newlines and backslashes as \ooo.
QString unescapeMountField(const QString &field)
{
    QByteArray raw = field.toUtf8();
    QByteArray out;
    for (int i = 0; i < raw.size(); ++i) {
        if (raw.at(i) == '\\' && i + 3 < raw.size()) {
            bool ok = false;
            const int value = raw.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(raw.at(i));
    }
    return QFile::decodeName(out);
}

// The sources of the mounts whose device number is `device` (a FUSE file
// system names the file or device it was mounted from).
QStringList mountSources(dev_t device)
{
    QStringList sources;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return sources;
    const QString wanted = deviceNumberText(device);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() <= kMountInfoDeviceField || fields.at(kMountInfoDeviceField) != wanted)
            continue;
        const int separator = fields.indexOf(kMountInfoSeparator, kMountInfoDeviceField + 1);
        if (separator < 0 || separator + 2 >= fields.size())
            continue;
        sources.append(unescapeMountField(fields.at(separator + 2)));
    }
    return sources;
}

} // namespace

bool destinationOnDrive(const QString &destinationFolder, const QString &drivePath)
{
    if (drivePath.isEmpty() || destinationFolder.isEmpty())
        return false;
    struct stat driveInfo {};
    if (!statPath(drivePath, driveInfo))
        return false;
    DriveIdentity drive;
    if (S_ISBLK(driveInfo.st_mode)) {
        drive.blockDevice = true;
        drive.device = driveInfo.st_rdev;
    } else if (S_ISREG(driveInfo.st_mode)) {
        drive.fileDevice = driveInfo.st_dev;
        drive.fileInode = driveInfo.st_ino;
    } else {
        return false;
    }

    // The destination, or the nearest folder above it that exists.
    QString path = QDir::cleanPath(QDir(destinationFolder).absolutePath());
    struct stat destination {};
    while (!statPath(path, destination)) {
        const QString up = QFileInfo(path).path();
        if (up == path)
            return false;
        path = up;
    }

    if (deviceOnDrive(destination.st_dev, drive, 0))
        return true;
    for (const QString &source : mountSources(destination.st_dev)) {
        struct stat info {};
        if (!statPath(source, info))
            continue;
        if (isImageFile(info, drive))
            return true;
        if (S_ISBLK(info.st_mode) && deviceOnDrive(info.st_rdev, drive, 0))
            return true;
    }
    return false;
}
