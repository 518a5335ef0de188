#include "extract/copy_output.h"

#include "engine/safe_names.h"
#include "ntfs/mft_record.h"

#include <QFile>

namespace {

void recordFailure(EngineState &state, const QString &path, const QString &reason)
{
    state.copyFailures.push_back({path, reason});
}

} // namespace

QString outputName(const QString &name, bool volumeRoot)
{
    return safeName(name, volumeRoot ? NameUse::VolumeRootComponent : NameUse::PathComponent);
}

bool makeCopyFolder(EngineState &state, const QString &path)
{
    QString reason = QStringLiteral("no destination folder is open");
    if (state.destination.makeFolder(path, &reason))
        return true;
    recordFailure(state, path, reason);
    return false;
}

bool createNewFile(EngineState &state, QFile &file, const QString &path)
{
    if (path.isEmpty())
        return false;
    file.setFileName(path);
    if (state.copyMode == 0)
        return file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    // A copy writes only below the destination it opened, never by path.
    QString reason = QStringLiteral("no destination folder is open");
    if (!state.destination.isOpen()) {
        recordFailure(state, path, reason);
        return false;
    }
    bool existingFile = false;
    const int fd = state.destination.createFile(path, &reason, &existingFile);
    if (fd < 0) {
        // A file already there is kept, never overwritten, and is no
        // failure: copying into the same folder again adds what is missing.
        if (!existingFile)
            recordFailure(state, path, reason);
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        recordFailure(state, path, file.errorString());
        return false;
    }
    return true;
}

bool copyDirectoryFolder(EngineState &state, QString &destinationPath, const QString &name, int32_t recordNumber)
{
    destinationPath += outputName(name, recordNumber == int32_t(kRootRecord)) + QLatin1Char('/');
    return makeCopyFolder(state, destinationPath);
}
