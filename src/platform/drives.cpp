#include "platform/drives.h"

#include "platform/sysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kTracksPerCylinder = 255;
constexpr uint32_t kSectorsPerTrack = 63;

// A file or block device opened with O_RDONLY; only pread touches it.
class FileSource : public BlockSource {
public:
    FileSource(int fd, uint64_t size, uint32_t sectorBytes) : fd_(fd), size_(size), sectorBytes_(sectorBytes) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    size_t readAt(uint64_t byteOffset, void *buffer, size_t size) override
    {
        size_t done = 0;
        while (done < size) {
            if (byteOffset + done > uint64_t(INT64_MAX))
                break;
            ssize_t n = ::pread(fd_, static_cast<char *>(buffer) + done, size - done, off_t(byteOffset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        return done;
    }
    uint64_t byteSize() const override { return size_; }
    uint32_t sectorBytes() const override { return sectorBytes_; }

private:
    int fd_;
    uint64_t size_;
    uint32_t sectorBytes_; // 0 for an image file
};

} // namespace

DriveGeometry geometryFromByteSize(uint64_t byteSize)
{
    DriveGeometry g;
    g.tracksPerCylinder = kTracksPerCylinder;
    g.sectorsPerTrack = kSectorsPerTrack;
    g.bytesPerSector = 512;
    g.cylinders = int64_t(byteSize / (uint64_t(kTracksPerCylinder) * kSectorsPerTrack * 512));
    return g;
}

std::unique_ptr<BlockSource> openReadOnly(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // A named pipe is no drive, and opening one would wait until something
    // writes to it: only files and block devices are opened.
    struct stat named {};
    if (::stat(native.constData(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISBLK(named.st_mode)) {
        if (error)
            *error = QStringLiteral("not a disk image or block device");
        return nullptr;
    }
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    uint64_t size = 0;
    uint32_t sectorBytes = 0;
    if (S_ISBLK(st.st_mode)) {
        unsigned long long bytes = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0)
            size = bytes;
        int logical = 0;
        if (::ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 0)
            sectorBytes = uint32_t(logical);
    } else if (S_ISREG(st.st_mode)) {
        size = uint64_t(st.st_size);
    } else {
        if (error)
            *error = QStringLiteral("not a disk image or block device");
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, size, sectorBytes);
}

SystemDriveTable::SystemDriveTable(const QStringList &named)
{
    // A drive that does not open keeps its number, so the disk numbers
    // match the order the drives were named in; the disk list says why it
    // is missing.
    paths_ = named.isEmpty() ? wholeDiskDevices() : named;
    listedBySystem_ = named.isEmpty();
    for (int i = 0; i < paths_.size(); ++i)
        openFailures_.append(QString());
}

std::unique_ptr<BlockSource> SystemDriveTable::open(int diskNumber)
{
    if (diskNumber < 0 || diskNumber >= paths_.size())
        return nullptr;
    QString error;
    std::unique_ptr<BlockSource> source = openReadOnly(paths_.at(diskNumber), &error);
    // A removable drive of the machine without a medium in it (an empty
    // card reader or optical drive) has nothing to open, which is no
    // failure; one named on the command line is reported all the same.
    const bool noMedium = !source && error == QString::fromLocal8Bit(std::strerror(ENOMEDIUM));
    openFailures_[diskNumber] = source || (noMedium && listedBySystem_) ? QString() : error;
    return source;
}

QString SystemDriveTable::path(int diskNumber) const
{
    return diskNumber >= 0 && diskNumber < paths_.size() ? paths_.at(diskNumber) : QString();
}

QString SystemDriveTable::openFailure(int diskNumber) const
{
    return diskNumber >= 0 && diskNumber < openFailures_.size() ? openFailures_.at(diskNumber) : QString();
}

QStringList SystemDriveTable::wholeDiskDevices(const QString &sysBlock)
{
    QStringList devices;
    const QStringList names = QDir(sysBlock).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String("ram")) || name.startsWith(QLatin1String("zram")))
            continue;
        if (name.startsWith(QLatin1String("loop"))
            && readSysText(sysBlock + QLatin1Char('/') + name + QLatin1String("/loop/backing_file")).isEmpty())
            continue;
        devices.append(QStringLiteral("/dev/") + name);
    }
    devices.sort();
    while (devices.size() > kMaxDrives)
        devices.removeLast();
    return devices;
}
