#include "platform/destination_writer.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

// Opens folder `name` in `parentFd`, refusing a link in its place.
int openFolderAt(int parentFd, const QByteArray &name)
{
    return ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

DestinationWriter::~DestinationWriter() { close(); }

bool DestinationWriter::open(const QString &rootFolder, QString *reason)
{
    close();
    QString root = rootFolder;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        setReason(reason, errorText(errno));
        return false;
    }
    rootFd_ = fd;
    root_ = root;
    return true;
}

void DestinationWriter::close()
{
    closeChainFrom(0);
    if (rootFd_ >= 0)
        ::close(rootFd_);
    rootFd_ = -1;
    root_.clear();
}

void DestinationWriter::closeChainFrom(size_t depth)
{
    while (chain_.size() > depth) {
        ::close(chain_.back().fd);
        chain_.pop_back();
    }
}

bool DestinationWriter::holds(const QString &path) const
{
    if (!isOpen())
        return false;
    if (root_ == QLatin1String("/"))
        return path.startsWith(root_);
    return path == root_ || path.startsWith(root_ + QLatin1Char('/'));
}

bool DestinationWriter::split(const QString &path, std::vector<QString> &components, QString *reason) const
{
    if (!holds(path)) {
        setReason(reason, QStringLiteral("not below the destination folder"));
        return false;
    }
    components.clear();
    const QString relative = path.mid(root_.size());
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // "." names the folder itself (a whole volume copied into the
        // destination); ".." would leave it.
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            setReason(reason, QStringLiteral("a name \"..\" would leave the destination folder"));
            return false;
        }
        components.push_back(part);
    }
    return true;
}

int DestinationWriter::parentFolder(const std::vector<QString> &components, QString *reason)
{
    const size_t depth = components.empty() ? 0 : components.size() - 1;
    size_t kept = 0;
    while (kept < chain_.size() && kept < depth && chain_[kept].name == components[kept])
        ++kept;
    closeChainFrom(kept);
    for (size_t i = kept; i < depth; ++i) {
        const int parentFd = i == 0 ? rootFd_ : chain_[i - 1].fd;
        const int fd = openFolderAt(parentFd, QFile::encodeName(components[i]));
        if (fd < 0) {
            const int error = errno;
            setReason(reason, error == ELOOP || error == ENOTDIR
                                  ? QStringLiteral("%1 is not a folder (a link or a file is in its place)")
                                        .arg(components[i])
                                  : errorText(error));
            return -1;
        }
        chain_.push_back(OpenFolder{components[i], fd});
    }
    return depth == 0 ? rootFd_ : chain_[depth - 1].fd;
}

bool DestinationWriter::makeFolder(const QString &path, QString *reason)
{
    std::vector<QString> components;
    if (!split(path, components, reason))
        return false;
    if (components.empty())
        return true; // the destination itself
    const int parentFd = parentFolder(components, reason);
    if (parentFd < 0)
        return false;
    const QByteArray name = QFile::encodeName(components.back());
    if (::mkdirat(parentFd, name.constData(), 0777) != 0 && errno != EEXIST) {
        setReason(reason, errorText(errno));
        return false;
    }
    struct stat st {};
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        setReason(reason, errorText(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        setReason(reason, QStringLiteral("%1 is not a folder (a link or a file is in its place)")
                              .arg(components.back()));
        return false;
    }
    return true;
}

int DestinationWriter::createFile(const QString &path, QString *reason, bool *existingFile)
{
    if (existingFile)
        *existingFile = false;
    std::vector<QString> components;
    if (!split(path, components, reason))
        return -1;
    if (components.empty()) {
        setReason(reason, QStringLiteral("no file name"));
        return -1;
    }
    const int parentFd = parentFolder(components, reason);
    if (parentFd < 0)
        return -1;
    // O_EXCL with O_CREAT never follows a link in the last place either.
    const QByteArray name = QFile::encodeName(components.back());
    const int fd = ::openat(parentFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0)
        return fd;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && ::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(st.st_mode)) {
            if (existingFile)
                *existingFile = true;
            setReason(reason, QStringLiteral("a file of this name is already there"));
            return -1;
        }
        setReason(reason, QStringLiteral("%1 is a link or not a file").arg(components.back()));
        return -1;
    }
    setReason(reason, errorText(error));
    return -1;
}
