#include "copy/copy_output.h"

#include "copy/copy_figures.h"
#include "engine/safe_names.h"
#include "ntfs/mft_record.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Files of a copy's walk of at most this many bytes are gathered in memory
// and written on the destination's writer thread: most files people keep
// are this small, and a few hundred of them waiting cost a few MiB.
constexpr uint64_t kGatheredFileBytes = 64 * 1024;

void recordFailure(CopyRun &run, const QString &path, const QString &reason)
{
    settleQueuedFiles(run);
    run.failures.push_back({path, reason});
}

// The claim of a file or folder name for `source`, whose output name is
// `name`.
NameClaim nameClaim(const CopySource &source, const QString &name, bool file)
{
    return {source.key, [name, file](int number) { return numberedName(name, number, file); }};
}

// The last component of `path` (a folder path may end in a separator).
int lastComponentStart(const QString &path)
{
    const int end = path.endsWith(QLatin1Char('/')) ? path.size() - 2 : path.size() - 1;
    return path.lastIndexOf(QLatin1Char('/'), end) + 1;
}

// Lists the item `source` written at `written` under a numbered name.
void recordRename(CopyRun &run, const CopySource &source, const QString &written)
{
    settleQueuedFiles(run);
    QString shown = written;
    if (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    run.renames.push_back({shown.left(lastComponentStart(shown)) + source.name, shown});
}

} // namespace

QString outputName(const QString &name, bool volumeRoot)
{
    return safeName(name, volumeRoot ? NameUse::VolumeRootComponent : NameUse::PathComponent);
}

CopySource recordSource(int32_t recordNumber, const QString &name)
{
    return {QStringLiteral("record %1").arg(recordNumber), name};
}

bool makeCopyFolder(CopyRun &run, QString &path, const CopySource &source)
{
    QString reason = QStringLiteral("no destination folder is open");
    const int nameStart = lastComponentStart(path);
    const QString name = path.mid(nameStart, path.size() - nameStart - (path.endsWith(QLatin1Char('/')) ? 1 : 0));
    const NameClaim claim = nameClaim(source, name, false);
    QString made;
    bool renamed = false;
    if (run.destination.makeFolder(path, &reason, source.key.isEmpty() ? nullptr : &claim, &made, &renamed)) {
        path = made;
        if (renamed)
            recordRename(run, source, made);
        return true;
    }
    recordFailure(run, path, reason);
    return false;
}

bool createNewFile(CopyRun *run, QFile &file, const QString &path)
{
    if (path.isEmpty())
        return false;
    file.setFileName(path);
    if (!run)
        return file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    // A copy writes only below the destination it opened, never by path.
    QString reason = QStringLiteral("no destination folder is open");
    if (!run->destination.isOpen()) {
        recordFailure(*run, path, reason);
        return false;
    }
    bool existingFile = false;
    const int fd = run->destination.createFile(path, &reason, &existingFile);
    if (fd < 0) {
        // A file already there is kept, never overwritten, and is no
        // failure: copying into the same folder again adds what is missing.
        if (!existingFile)
            recordFailure(*run, path, reason);
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        recordFailure(*run, path, file.errorString());
        return false;
    }
    return true;
}

bool copyDirectoryFolder(CopyRun &run, QString &destinationPath, const QString &name, int32_t recordNumber)
{
    const bool volumeRoot = recordNumber == int32_t(kRootRecord);
    destinationPath += outputName(name, volumeRoot) + QLatin1Char('/');
    // The root's "." is the destination folder itself: no item of its own.
    return makeCopyFolder(run, destinationPath, volumeRoot ? CopySource() : recordSource(recordNumber, name));
}

OutputFile::~OutputFile()
{
    // Never finished: a stop or an error on the way. Nothing stays.
    if (run_ && pending_.fd >= 0)
        run_->destination.discardFile(pending_);
}

bool OutputFile::open(const QString &path, const CopySource &source)
{
    return openAs(path, source, false);
}

bool OutputFile::open(const QString &path, const CopySource &source, uint64_t sizeBytes)
{
    return openAs(path, source, run_ && run_->walking && sizeBytes <= kGatheredFileBytes);
}

bool OutputFile::writeWhole(const QString &path, const CopySource &source, const QByteArray &bytes,
                            const std::optional<RecordTimes> &times)
{
    if (!openAs(path, source, run_ && run_->walking))
        return false;
    if (pending_.folder)
        whole_ = bytes;
    else
        write(bytes);
    return finish(times);
}

bool OutputFile::openAs(const QString &path, const CopySource &source, bool whole)
{
    path_ = path;
    source_ = source;
    if (!run_)
        return createNewFile(nullptr, file_, path);
    QString reason = QStringLiteral("no destination folder is open");
    if (!run_->destination.isOpen()) {
        recordFailure(*run_, path, reason);
        return false;
    }
    bool existingFile = false;
    const NameClaim claim = nameClaim(source, path.mid(lastComponentStart(path)), true);
    if (!run_->destination.startFile(path, pending_, &reason, &existingFile, source.key.isEmpty() ? nullptr : &claim,
                                     whole)) {
        // A file already there is kept, never overwritten, and is no
        // failure: copying into the same folder again adds what is missing.
        if (existingFile)
            countCopiedFile(state_, *run_);
        else
            recordFailure(*run_, path, reason);
        return false;
    }
    // The descriptor stays the pending file's: finish names and closes it.
    return true;
}

void OutputFile::write(const QByteArray &bytes)
{
    if (!isOpen() || !writeError_.isEmpty())
        return;
    // One write for a small file; a write the kernel cut short goes on
    // with the rest, and the one after a full disk says so.
    const int fd = this->fd();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            writeError_ = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : shortWriteReason(fd);
            return;
        }
    }
}

bool OutputFile::finish(const ClusterWriteResult &result, const std::optional<RecordTimes> &times)
{
    if (!isOpen())
        return false;
    if (result.stopped) {
        // Cut short by a stop: never kept under its name, and no failure.
        if (!run_) {
            file_.close();
            QFile::remove(path_);
        } else {
            run_->destination.discardFile(pending_);
        }
        return false;
    }
    QString failure = writeError_;
    if (failure.isEmpty() && result.writeFailed)
        failure = result.writeError.isEmpty() ? QStringLiteral("write failed") : result.writeError;
    if (!run_) {
        file_.close();
        if (!failure.isEmpty()) {
            QFile::remove(path_);
            return false;
        }
        return true;
    }
    if (!failure.isEmpty()) {
        run_->destination.discardFile(pending_);
        recordFailure(*run_, path_, failure);
        return false;
    }
    const std::optional<DestinationTimes> destination = times ? destinationTimes(*times) : std::nullopt;
    QString reason;
    if (pending_.folder) {
        if (!result.damaged()) {
            run_->destination.queueFile(pending_, std::move(whole_), destination ? &*destination : nullptr);
            countCopiedFile(state_, *run_);
            return true;
        }
        // A damaged file is named before its damage is listed, as ever.
        if (!run_->destination.openPending(pending_, &reason)) {
            run_->destination.discardFile(pending_);
            recordFailure(*run_, path_, reason);
            return false;
        }
        write(whole_);
        if (!writeError_.isEmpty()) {
            run_->destination.discardFile(pending_);
            recordFailure(*run_, path_, writeError_);
            return false;
        }
    }
    bool existingFile = false;
    if (!run_->destination.finishFile(pending_, destination ? &*destination : nullptr, &reason, &existingFile)) {
        // A file that took the name meanwhile is kept as it is.
        if (!existingFile)
            recordFailure(*run_, path_, reason);
        return false;
    }
    if (pending_.number > 1)
        recordRename(*run_, source_, pending_.path);
    recordDamage(*run_, pending_.number > 1 ? pending_.path : path_, result);
    countCopiedFile(state_, *run_);
    return true;
}

std::optional<DestinationTimes> destinationTimes(const RecordTimes &times)
{
    const std::optional<UnixTime> modified = fileTimeToUnix(times.modified);
    if (!modified)
        return std::nullopt;
    // An access time that does not convert takes the modification time.
    const UnixTime accessed = fileTimeToUnix(times.accessed).value_or(*modified);
    DestinationTimes out;
    out.modified = {modified->seconds, modified->nanoseconds};
    out.accessed = {accessed.seconds, accessed.nanoseconds};
    return out;
}

void setCopyFolderTimes(CopyRun &run, const QString &path, const std::optional<RecordTimes> &times)
{
    if (!times)
        return;
    const std::optional<DestinationTimes> destination = destinationTimes(*times);
    // A destination that keeps no folder times (or not these) still has
    // the folder and its contents: nothing to report.
    if (destination)
        run.destination.setFolderTimes(path, *destination);
}

void recordDamage(CopyRun &run, const QString &path, const ClusterWriteResult &result)
{
    if (!result.damaged())
        return;
    settleQueuedFiles(run);
    QStringList what;
    if (result.unreadableBytes != 0)
        what << QStringLiteral("%1 bytes could not be read and are zeros").arg(result.unreadableBytes);
    if (result.pastDriveBytes != 0)
        what << QStringLiteral("%1 bytes lie past the end of the drive and are zeros").arg(result.pastDriveBytes);
    if (result.readOnBytes != 0)
        what << QStringLiteral("the runlist ends early; %1 bytes were read on from the clusters after it")
                    .arg(result.readOnBytes);
    if (result.missingBytes != 0)
        what << QStringLiteral("the runlist ends early; the last %1 bytes are missing").arg(result.missingBytes);
    if (result.badCompressionUnits != 0)
        what << QStringLiteral("%1 compression units did not decompress and are zeros").arg(result.badCompressionUnits);
    if (result.clustersNowInUse != 0)
        what << QStringLiteral(
                    "deleted; %1 of its clusters are now in use by other files, so it is probably overwritten")
                    .arg(result.clustersNowInUse);
    run.damage.push_back({path, what.join(QStringLiteral("; "))});
}

void settleQueuedFiles(CopyRun &run)
{
    // A queued file's name was free when it was claimed: one taken by the
    // time it is linked was taken by someone else, and this file is not
    // written. Every such file is a failure.
    for (const QueuedFailure &failure : run.destination.settle()) {
        --run.figures.filesDone;
        run.failures.push_back({failure.path, failure.reason});
    }
}
