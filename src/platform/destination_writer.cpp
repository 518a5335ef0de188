#include "platform/destination_writer.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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

const char kTemporaryPrefix[] = ".salvagent-partial-";

// How many numbered names an item tries before its name counts as
// unavailable: far more items than any folder gives one output name.
constexpr int kMaxNumberedNames = 10000;

// Errors by which a file system says it has no unnamed files or no
// no-replace rename, as opposed to a real failure.
bool unsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS || error == EPERM;
}

timespec toTimespec(const DestinationTime &time)
{
    timespec t{};
    t.tv_sec = time_t(time.seconds);
    t.tv_nsec = long(time.nanoseconds);
    return t;
}

} // namespace

struct HeldFolder {
    HeldFolder(int descriptor, bool rootDevice) : fd(descriptor), onRootDevice(rootDevice) {}
    ~HeldFolder() { ::close(fd); }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;
    const int fd;
    // On the file system of the destination itself (not one mounted on a
    // folder below it): what that file system was seen to do holds here.
    const bool onRootDevice;
};

// The writer thread: files handed over whole (and folder times) done in
// order, away from the thread that reads the drive. The reader hands work
// over without waking the writer while it is busy, and the writer takes
// all that waits at once, so a volume of small files costs a wake-up per
// run of files, not per file.
class DestinationQueue {
public:
    struct Job {
        std::shared_ptr<HeldFolder> folder;
        QByteArray name;
        QByteArray bytes;
        bool timed = false;
        timespec times[2] = {};
        QString path;             // for the report
        bool folderTimes = false; // the times of the folder `name`, nothing written
    };

    DestinationQueue() : thread_([this] { run(); }) {}
    ~DestinationQueue()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    DestinationQueue(const DestinationQueue &) = delete;
    DestinationQueue &operator=(const DestinationQueue &) = delete;

    void push(Job job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A bound on what waits: the reader never gets far ahead.
        room_.wait(lock, [this] { return jobs_.size() < kMaxWaiting && waitingBytes_ < kMaxWaitingBytes; });
        waitingBytes_ += size_t(job.bytes.size());
        jobs_.push_back(std::move(job));
        unfinished_.fetch_add(1, std::memory_order_relaxed);
        const bool wake = idle_;
        idle_ = false;
        lock.unlock();
        if (wake)
            wake_.notify_one();
    }

    // Whether the writer has enough to do for now: the reader then writes
    // the next file itself rather than wait, so both stay busy whichever
    // is the slower.
    bool busy() const { return unfinished_.load(std::memory_order_relaxed) >= kBusyJobs; }

    std::vector<QueuedFailure> settle()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return jobs_.empty() && idle_; });
        std::vector<QueuedFailure> failures;
        failures.swap(failures_);
        return failures;
    }

private:
    // Files waiting at most, and their bytes: a few hundred small files,
    // a few MiB.
    static constexpr size_t kMaxWaiting = 512;
    static constexpr size_t kMaxWaitingBytes = size_t(4) << 20;
    // Files handed over and not yet written that keep the writer busy
    // through a folder change of the reader's.
    static constexpr size_t kBusyJobs = 128;

    void run()
    {
        std::vector<Job> batch;
        std::vector<QueuedFailure> failures;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                idle_ = true;
                done_.notify_all();
                wake_.wait(lock, [this] { return !jobs_.empty() || quit_; });
                if (jobs_.empty())
                    return;
                idle_ = false;
            }
            batch.swap(jobs_);
            waitingBytes_ = 0;
            lock.unlock();
            room_.notify_one();
            for (Job &job : batch) {
                write(job, failures);
                unfinished_.fetch_sub(1, std::memory_order_relaxed);
            }
            batch.clear();
            lock.lock();
            for (QueuedFailure &failure : failures)
                failures_.push_back(std::move(failure));
            failures.clear();
        }
    }

    static void write(Job &job, std::vector<QueuedFailure> &failures)
    {
        const int parentFd = job.folder->fd;
        if (job.folderTimes) {
            ::utimensat(parentFd, job.name.constData(), job.times, AT_SYMLINK_NOFOLLOW);
            return;
        }
        const auto fail = [&](const QString &reason, bool existing = false) {
            failures.push_back({job.path, reason, existing});
        };
        const int fd = ::openat(parentFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            fail(errorText(errno));
            return;
        }
        qint64 done = 0;
        while (done < job.bytes.size()) {
            const ssize_t n = ::write(fd, job.bytes.constData() + done, size_t(job.bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                fail(n < 0 ? errorText(errno) : shortWriteReason(fd));
                ::close(fd);
                return;
            }
        }
        if (job.timed)
            ::futimens(fd, job.times);
        if (!linkUnnamed(fd, parentFd, job.name)) {
            const int error = errno;
            fail(error == EEXIST ? QStringLiteral("a file of this name is already there") : errorText(error),
                 error == EEXIST);
            ::close(fd);
            return;
        }
        if (::close(fd) != 0) {
            fail(errorText(errno));
            ::unlinkat(parentFd, job.name.constData(), 0);
        }
    }

    // Links the unnamed file fd as `name` in parentFd, never replacing:
    // by its descriptor, or through /proc where the kernel refuses that
    // (see namePending). False with errno set when it fails.
    static bool linkUnnamed(int fd, int parentFd, const QByteArray &name)
    {
        if (::linkat(fd, "", parentFd, name.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT && errno != EACCES && errno != EPERM && !unsupported(errno))
            return false;
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
        return ::linkat(AT_FDCWD, procPath, parentFd, name.constData(), AT_SYMLINK_FOLLOW) == 0;
    }

    std::mutex mutex_;
    std::condition_variable wake_; // work for the writer, or the end
    std::condition_variable room_; // room for more work
    std::condition_variable done_; // all work done
    std::vector<Job> jobs_;
    std::vector<QueuedFailure> failures_;
    size_t waitingBytes_ = 0;
    std::atomic<size_t> unfinished_{0};
    bool idle_ = false;
    bool quit_ = false;
    std::thread thread_; // last: it starts once the rest is there
};

const char *DestinationWriter::temporaryPrefix()
{
    return kTemporaryPrefix;
}

QString DestinationWriter::folderPath(const Components &components, size_t depth) const
{
    QString path = root_ == QLatin1String("/") ? root_ : root_ + QLatin1Char('/');
    for (size_t i = 0; i < depth && i < components.size(); ++i) {
        path += components[i];
        path += QLatin1Char('/');
    }
    return path;
}

uint64_t DestinationWriter::folderId(uint64_t parent, const QString &name)
{
    const auto found = folderIds_.emplace(std::make_pair(parent, name), folderIds_.size() + 1);
    return found.first->second;
}

uint64_t DestinationWriter::parentId(const Components &components) const
{
    const size_t depth = components.empty() ? 0 : components.size() - 1;
    return depth == 0 || chain_.size() < depth ? 0 : chain_[depth - 1].id;
}

DestinationWriter::DestinationWriter() = default;

DestinationWriter::~DestinationWriter()
{
    close();
}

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
    // A folder nothing can be written into is refused before anything is
    // read for it: a read-only file system (which refuses root as well; the
    // mount's flag is looked at first, as an access check the C library
    // emulates does not see it) or no permission to make entries in it.
    struct statvfs fs {};
    int error = 0;
    if (::fstatvfs(fd, &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0)
        error = EROFS;
    else if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        setReason(reason, errorText(error));
        return false;
    }
    struct stat rootStat {};
    rootDevice_ = ::fstat(fd, &rootStat) == 0 ? rootStat.st_dev : dev_t(-1);
    // Whether its file system makes unnamed files, which the writer thread
    // relies on; the one made here vanishes when closed.
    const int probe = ::openat(fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    unnamedMade_ = probe >= 0;
    if (probe >= 0)
        ::close(probe);
    rootFd_ = fd;
    root_ = root;
    foldsCase_ = foldsCase(fd);
    return true;
}

bool DestinationWriter::foldsCase(int folderFd)
{
    // A file under a temporary name in lower case, looked for in upper
    // case: FAT and exFAT (kernel or FUSE) find it.
    const QByteArray probe = QByteArray(kTemporaryPrefix) + QByteArray::number(qint64(::getpid())) + "-case";
    const int fd = ::openat(folderFd, probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    struct stat st {};
    const bool folds = ::fstatat(folderFd, probe.toUpper().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(folderFd, probe.constData(), 0);
    return folds;
}

std::pair<uint64_t, QString> DestinationWriter::claimKey(uint64_t parent, const QString &name) const
{
    return {parent, foldsCase_ ? name.toCaseFolded() : name};
}

void DestinationWriter::close()
{
    queue_.reset(); // everything handed over is done first
    held_.reset();
    closeChainFrom(0);
    if (rootFd_ >= 0)
        ::close(rootFd_);
    rootFd_ = -1;
    root_.clear();
    madeFolders_.clear();
    claims_.clear();
    unnamedMade_ = false;
    folderIds_.clear();
    foldsCase_ = false;
}

void DestinationWriter::closeChainFrom(size_t depth)
{
    while (chain_.size() > depth) {
        if (chain_.back().fd >= 0)
            ::close(chain_.back().fd);
        chain_.pop_back();
    }
}

namespace {

// The innermost folders of the chain keep their descriptors, and so does
// every kCheckpoint-th: a deep chain holds about depth / kCheckpoint +
// kKeptInner descriptors, and a folder climbed back to is opened again
// from at most kCheckpoint - 1 levels above it. kKeptInner is at least
// kCheckpoint, so the folders opened again stay open while the walk climbs
// past them.
constexpr size_t kCheckpoint = 128;
constexpr size_t kKeptInner = 2 * kCheckpoint;

bool checkpoint(size_t index)
{
    return index % kCheckpoint == kCheckpoint - 1;
}

} // namespace

void DestinationWriter::releaseChain(size_t from)
{
    if (chain_.size() <= kKeptInner)
        return;
    const size_t innerStart = chain_.size() - kKeptInner;
    for (size_t i = from; i < innerStart; ++i) {
        if (chain_[i].fd >= 0 && !checkpoint(i)) {
            ::close(chain_[i].fd);
            chain_[i].fd = -1;
        }
    }
}

int DestinationWriter::chainFd(size_t index, QString *reason)
{
    if (chain_[index].fd >= 0)
        return chain_[index].fd;
    size_t first = index;
    while (first > 0 && chain_[first - 1].fd < 0)
        --first;
    for (size_t i = first; i <= index; ++i) {
        const int parentFd = i == 0 ? rootFd_ : chain_[i - 1].fd;
        const int fd = openFolderAt(parentFd, QFile::encodeName(chain_[i].name));
        if (fd < 0) {
            const int error = errno;
            setReason(reason,
                      error == ELOOP || error == ENOTDIR
                          ? QStringLiteral("%1 is not a folder (a link or a file is in its place)").arg(chain_[i].name)
                          : errorText(error));
            closeChainFrom(i);
            return -1;
        }
        chain_[i].fd = fd;
    }
    return chain_[index].fd;
}

bool DestinationWriter::holds(const QString &path) const
{
    if (!isOpen())
        return false;
    if (root_ == QLatin1String("/"))
        return path.startsWith(root_);
    return path == root_ || path.startsWith(root_ + QLatin1Char('/'));
}

bool DestinationWriter::split(const QString &path, Components &components, QString *reason) const
{
    if (!holds(path)) {
        setReason(reason, QStringLiteral("not below the destination folder"));
        return false;
    }
    components.clear();
    for (int start = root_.size(); start < path.size();) {
        int end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringRef part(&path, start, end - start);
        start = end + 1;
        if (part.isEmpty())
            continue;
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

int DestinationWriter::parentFolder(const Components &components, QString *reason)
{
    const size_t depth = components.empty() ? 0 : components.size() - 1;
    size_t kept = 0;
    while (kept < chain_.size() && kept < depth && chain_[kept].name == components[kept])
        ++kept;
    closeChainFrom(kept);
    if (depth == 0)
        return rootFd_;
    if (kept == depth)
        return chainFd(depth - 1, reason);
    // The folder the new part of the chain starts from.
    if (kept > 0 && chainFd(kept - 1, reason) < 0)
        return -1;
    for (size_t i = kept; i < depth; ++i) {
        const int parentFd = i == 0 ? rootFd_ : chain_[i - 1].fd;
        const QString name = components[i].toString();
        const int fd = openFolderAt(parentFd, QFile::encodeName(name));
        if (fd < 0) {
            const int error = errno;
            setReason(reason,
                      error == ELOOP || error == ENOTDIR
                          ? QStringLiteral("%1 is not a folder (a link or a file is in its place)").arg(components[i])
                          : errorText(error));
            return -1;
        }
        chain_.push_back(OpenFolder{name, fd, folderId(i == 0 ? 0 : chain_[i - 1].id, name)});
        // One more folder of the chain keeps its descriptor: the one that
        // left the innermost part lets go of its own.
        releaseChain(chain_.size() > kKeptInner ? chain_.size() - kKeptInner - 1 : 0);
    }
    return chain_[depth - 1].fd;
}

bool DestinationWriter::makeFolder(const QString &path, QString *reason, const NameClaim *claim, QString *madePath,
                                   bool *renamed)
{
    if (renamed)
        *renamed = false;
    if (madePath)
        *madePath = path;
    Components components;
    if (!split(path, components, reason))
        return false;
    if (components.empty())
        return true; // the destination itself
    const int parentFd = parentFolder(components, reason);
    if (parentFd < 0)
        return false;
    if (claim && claim->source.isEmpty())
        claim = nullptr;
    const uint64_t parent = parentId(components);
    const bool parentMade = madeFolders_.count(parent) != 0;
    QString name = components.back().toString();
    bool existed = false;
    for (int number = 1;; ++number) {
        if (number > 1) {
            if (!claim || number > kMaxNumberedNames) {
                setReason(reason, QStringLiteral("no free name for this folder"));
                return false;
            }
            name = claim->numbered(number);
        }
        const auto key = claim ? claimKey(parent, name) : std::pair<uint64_t, QString>();
        if (claim) {
            const auto taken = claims_.find(key);
            if (taken != claims_.end() && taken->second != claim->source)
                continue; // another item of this copy has the name
        }
        const QByteArray bytes = QFile::encodeName(name);
        if (::mkdirat(parentFd, bytes.constData(), 0777) != 0) {
            if (errno != EEXIST) {
                setReason(reason, errorText(errno));
                return false;
            }
            // In a folder this copy made, what holds the name is the copy's
            // own (under a name the file system takes for the same), unless
            // it is this item's folder again.
            if (claim && parentMade && claims_.count(key) == 0)
                continue;
            existed = true;
        } else {
            madeFolders_.insert(folderId(parent, name));
        }
        struct stat st {};
        if (::fstatat(parentFd, bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            setReason(reason, errorText(errno));
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            setReason(reason, QStringLiteral("%1 is not a folder (a link or a file is in its place)").arg(name));
            return false;
        }
        if (claim) {
            const bool firstClaim = claims_.emplace(key, claim->source).second;
            if (renamed)
                *renamed = firstClaim && number > 1;
            if (madePath)
                *madePath = folderPath(components, components.size() - 1) + name + QLatin1Char('/');
        }
        if (existed && madeFolders_.count(folderId(parent, name)) == 0) {
            // A folder an earlier copy wrote into may hold what a stopped
            // copy left under temporary names.
            const int fd = openFolderAt(parentFd, bytes);
            if (fd >= 0) {
                removeLeftovers(fd);
                ::close(fd);
            }
        }
        return true;
    }
}

void DestinationWriter::removeLeftovers(int folderFd)
{
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<QByteArray> leftovers;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) == 0)
            leftovers.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const QByteArray &name : leftovers) {
        struct stat st {};
        if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folderFd, name.constData(), 0);
    }
}

int DestinationWriter::fileParent(const QString &path, QByteArray &name, QString *reason)
{
    Components components;
    if (!split(path, components, reason))
        return -1;
    if (components.empty()) {
        setReason(reason, QStringLiteral("no file name"));
        return -1;
    }
    name = QFile::encodeName(components.back().toString());
    return parentFolder(components, reason);
}

std::shared_ptr<HeldFolder> DestinationWriter::heldFolder(uint64_t id, int parentFd, QString *reason)
{
    if (held_ && heldId_ == id)
        return held_;
    const int fd = ::fcntl(parentFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        setReason(reason, errorText(errno));
        return nullptr;
    }
    struct stat st {};
    const bool rootDevice = ::fstat(fd, &st) == 0 && st.st_dev == rootDevice_;
    held_ = std::make_shared<HeldFolder>(fd, rootDevice);
    heldId_ = id;
    return held_;
}

void DestinationWriter::queueFile(PendingFile &pending, QByteArray bytes, const DestinationTimes *times)
{
    DestinationQueue::Job job;
    job.folder = std::move(pending.folder);
    job.name = std::move(pending.name);
    job.bytes = std::move(bytes);
    job.path = pending.path;
    if (times) {
        job.timed = true;
        job.times[0] = toTimespec(times->accessed);
        job.times[1] = toTimespec(times->modified);
    }
    pending = PendingFile();
    if (!queue_)
        queue_ = std::make_unique<DestinationQueue>();
    queue_->push(std::move(job));
}

bool DestinationWriter::openPending(PendingFile &pending, QString *reason)
{
    if (pending.fd >= 0)
        return true;
    const int fd = pending.folder ? ::openat(pending.folder->fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (fd < 0) {
        setReason(reason, pending.folder ? errorText(errno) : QStringLiteral("the file is not open"));
        return false;
    }
    pending.fd = fd;
    pending.folder.reset();
    pending.name.clear();
    return true;
}

std::vector<QueuedFailure> DestinationWriter::settle()
{
    return queue_ ? queue_->settle() : std::vector<QueuedFailure>();
}

bool DestinationWriter::claimFreeName(int parentFd, uint64_t parent, const NameClaim *claim, QString &name, int &number,
                                      QString *reason, bool *existingFile)
{
    // A folder made by this copy holds only what it wrote: a name there
    // needs no look before it is written (naming it still never replaces
    // one).
    const bool parentMade = madeFolders_.count(parent) != 0;
    for (;; ++number) {
        if (number > 1) {
            if (!claim || number > kMaxNumberedNames) {
                setReason(reason, QStringLiteral("no free name for this file"));
                return false;
            }
            name = claim->numbered(number);
        }
        const auto key = claim ? claimKey(parent, name) : std::pair<uint64_t, QString>();
        if (claim) {
            const auto taken = claims_.find(key);
            if (taken != claims_.end()) {
                if (taken->second != claim->source)
                    continue; // another item of this copy has the name
                // This item again: its file is there already.
                if (existingFile)
                    *existingFile = true;
                setReason(reason, QStringLiteral("a file of this name is already there"));
                return false;
            }
        }
        // A name already taken is left as it is, before any byte is read
        // for it (a copy run again writes only what is missing).
        if (!parentMade) {
            struct stat st {};
            if (::fstatat(parentFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISREG(st.st_mode)) {
                    if (claim)
                        claims_.emplace(key, claim->source);
                    if (existingFile)
                        *existingFile = true;
                    setReason(reason, QStringLiteral("a file of this name is already there"));
                } else {
                    setReason(reason, QStringLiteral("%1 is a link or not a file").arg(name));
                }
                return false;
            }
            if (errno != ENOENT) {
                setReason(reason, errorText(errno));
                return false;
            }
        }
        if (claim)
            claims_.emplace(key, claim->source);
        return true;
    }
}

bool DestinationWriter::createPending(int parentFd, PendingFile &pending, QString *reason)
{
    if (!unnamedRefused_) {
        const int fd = ::openat(parentFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            pending.fd = fd;
            return true;
        }
        if (!unsupported(errno)) {
            setReason(reason, errorText(errno));
            return false;
        }
        unnamedRefused_ = true;
    }
    // A temporary name of our own; O_EXCL never opens what is there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = QByteArray(kTemporaryPrefix) + QByteArray::number(qint64(::getpid())) + '-'
            + QByteArray::number(qulonglong(++temporaryCounter_));
        const int fd = ::openat(parentFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            pending.fd = fd;
            pending.tempName = temp;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    setReason(reason, errorText(errno));
    pending = PendingFile();
    return false;
}

bool DestinationWriter::startFile(const QString &path, PendingFile &pending, QString *reason, bool *existingFile,
                                  const NameClaim *claim, bool whole)
{
    if (existingFile)
        *existingFile = false;
    pending = PendingFile();
    Components components;
    if (!split(path, components, reason))
        return false;
    if (components.empty()) {
        setReason(reason, QStringLiteral("no file name"));
        return false;
    }
    const int parentFd = parentFolder(components, reason);
    if (parentFd < 0)
        return false;
    if (claim && claim->source.isEmpty())
        claim = nullptr;
    const uint64_t parent = parentId(components);
    QString name = components.back().toString();
    int number = 1;
    if (!claimFreeName(parentFd, parent, claim, name, number, reason, existingFile))
        return false;
    pending.path = folderPath(components, components.size() - 1) + name;
    if (claim)
        pending.claim = *claim;
    pending.number = number;
    // A whole file under its own name, linked by its descriptor: the writer
    // thread creates it where the destination's file system makes unnamed
    // files, unless it has enough to do (then this thread writes it as
    // ever). (A
    // numbered name, or a destination that finds names by another case,
    // may need another name when it is linked.)
    if (whole && number == 1 && unnamedMade_ && !foldsCase_ && !(queue_ && queue_->busy())) {
        std::shared_ptr<HeldFolder> held = heldFolder(parent, parentFd, reason);
        if (!held) {
            pending = PendingFile();
            return false;
        }
        if (held->onRootDevice) {
            pending.folder = std::move(held);
            pending.name = QFile::encodeName(name);
            return true;
        }
    }
    return createPending(parentFd, pending, reason);
}

bool DestinationWriter::renameNoReplace(int parentFd, const QByteArray &from, const QByteArray &to, int *error)
{
    if (::syscall(SYS_renameat2, parentFd, from.constData(), parentFd, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    *error = errno;
    if (!unsupported(*error))
        return false;
    // A link and an unlink: the link fails on a name that is taken.
    if (::linkat(parentFd, from.constData(), parentFd, to.constData(), 0) == 0) {
        ::unlinkat(parentFd, from.constData(), 0);
        return true;
    }
    *error = errno;
    if (!unsupported(*error))
        return false;
    // A file system with neither (FAT, exFAT): look, then rename. Only a
    // name taken in between by someone else could be replaced.
    struct stat st {};
    if (::fstatat(parentFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        *error = EEXIST;
        return false;
    }
    if (::renameat(parentFd, from.constData(), parentFd, to.constData()) == 0)
        return true;
    *error = errno;
    return false;
}

bool DestinationWriter::finishFile(PendingFile &pending, const DestinationTimes *times, QString *reason,
                                   bool *existingFile)
{
    if (existingFile)
        *existingFile = false;
    if (pending.fd < 0) {
        setReason(reason, QStringLiteral("the file is not open"));
        return false;
    }
    if (times) {
        const timespec t[2] = {toTimespec(times->accessed), toTimespec(times->modified)};
        // A destination that keeps no such times (or not these) still gets
        // the file.
        ::futimens(pending.fd, t);
    }
    QByteArray name;
    const int parentFd = fileParent(pending.path, name, reason);
    if (parentFd < 0) {
        discardFile(pending);
        return false;
    }
    int error = 0;
    bool named = namePending(parentFd, pending, name, &error);
    // A name an item of this copy took meanwhile, in a folder this copy
    // made: by another case on a destination that does not tell case
    // apart. The file takes its next numbered name.
    if (!named && error == EEXIST && pending.claim.numbered) {
        // fileParent opened the file's folder: the chain names it.
        Components components;
        split(pending.path, components, nullptr);
        const uint64_t parent = parentId(components);
        const QString parentPath = folderPath(components, components.empty() ? 0 : components.size() - 1);
        if (madeFolders_.count(parent) != 0) {
            while (!named && error == EEXIST && pending.number < kMaxNumberedNames) {
                const QString next = pending.claim.numbered(++pending.number);
                const auto key = claimKey(parent, next);
                if (claims_.count(key) != 0)
                    continue;
                name = QFile::encodeName(next);
                named = namePending(parentFd, pending, name, &error);
                if (named || error == EEXIST)
                    claims_.emplace(key, pending.claim.source);
                if (named)
                    pending.path = parentPath + next;
            }
        }
    }
    if (!named) {
        discardFile(pending);
        if (error == EEXIST) {
            if (existingFile)
                *existingFile = true;
            setReason(reason, QStringLiteral("a file of this name is already there"));
        } else {
            setReason(reason, errorText(error));
        }
        return false;
    }
    pending.tempName.clear();
    const int fd = pending.fd;
    pending.fd = -1;
    if (::close(fd) != 0) {
        // The data may not have reached the disk (a network destination
        // reports it only here): the file has its name but is not sound.
        setReason(reason, errorText(errno));
        ::unlinkat(parentFd, name.constData(), 0);
        return false;
    }
    return true;
}

bool DestinationWriter::namePending(int parentFd, const PendingFile &pending, const QByteArray &name, int *error)
{
    if (!pending.tempName.isEmpty())
        return renameNoReplace(parentFd, pending.tempName, name, error);
    // The descriptor itself, which costs no look-up of a path: kernels
    // since 6.10 let whoever opened the file link it so, older ones only a
    // process with the privilege to open files by handle (the others get
    // ENOENT), which then links through /proc.
    if (!emptyPathRefused_) {
        if (::linkat(pending.fd, "", parentFd, name.constData(), AT_EMPTY_PATH) == 0)
            return true;
        *error = errno;
        if (*error != ENOENT && *error != EACCES && *error != EPERM && !unsupported(*error))
            return false;
        emptyPathRefused_ = true;
    }
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", pending.fd);
    if (::linkat(AT_FDCWD, procPath, parentFd, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    *error = errno;
    return false;
}

void DestinationWriter::discardFile(PendingFile &pending)
{
    if (pending.fd >= 0)
        ::close(pending.fd);
    pending.fd = -1;
    pending.folder.reset();
    pending.name.clear();
    if (!pending.tempName.isEmpty()) {
        QByteArray name;
        const int parentFd = fileParent(pending.path, name, nullptr);
        if (parentFd >= 0)
            ::unlinkat(parentFd, pending.tempName.constData(), 0);
    }
    pending.tempName.clear();
}

bool DestinationWriter::setFolderTimes(const QString &path, const DestinationTimes &times, QString *reason)
{
    Components components;
    if (!split(path, components, reason))
        return false;
    if (components.empty())
        return true; // the chosen folder keeps its own times
    const int parentFd = parentFolder(components, reason);
    if (parentFd < 0)
        return false;
    const timespec t[2] = {toTimespec(times.accessed), toTimespec(times.modified)};
    if (queue_) {
        DestinationQueue::Job job;
        job.folder = heldFolder(parentId(components), parentFd, reason);
        if (!job.folder)
            return false;
        job.name = QFile::encodeName(components.back().toString());
        job.times[0] = t[0];
        job.times[1] = t[1];
        job.folderTimes = true;
        queue_->push(std::move(job));
        return true;
    }
    if (::utimensat(parentFd, QFile::encodeName(components.back().toString()).constData(), t, AT_SYMLINK_NOFOLLOW)
        != 0) {
        setReason(reason, errorText(errno));
        return false;
    }
    return true;
}

int DestinationWriter::createFile(const QString &path, QString *reason, bool *existingFile)
{
    if (existingFile)
        *existingFile = false;
    Components components;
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
    const QByteArray name = QFile::encodeName(components.back().toString());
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
        setReason(reason, QStringLiteral("%1 is a link or not a file").arg(components.back().toString()));
        return -1;
    }
    setReason(reason, errorText(error));
    return -1;
}

QString shortWriteReason(int fd)
{
    // A write that fills the file system returns what fitted, without an
    // error; the next one would fail with ENOSPC.
    struct statvfs room {};
    if (fd >= 0 && ::fstatvfs(fd, &room) == 0 && room.f_bavail == 0)
        return errorText(ENOSPC);
    return QStringLiteral("a write to the file was cut short");
}
