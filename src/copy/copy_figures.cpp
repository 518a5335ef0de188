#include "copy/copy_figures.h"

#include "disk/size_text.h"

#include <algorithm>
#include <cmath>

namespace {

// How often the window is told, at most.
constexpr qint64 kShowIntervalMs = 250;
// Files above this size are shown when they start.
constexpr uint64_t kLargeFileBytes = 1 << 20;
// The speed is shown once the copy has run this long: before, it says
// more about the start than about the copy.
constexpr int64_t kFirstSpeedMs = 1000;

QString durationText(uint64_t seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 秒").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

} // namespace

QString copyFiguresText(uint64_t filesDone, uint64_t filesTotal, uint64_t bytesDone, uint64_t bytesTotal,
                        int64_t elapsedMs)
{
    QString text = filesTotal != 0 && filesDone <= filesTotal
        ? QStringLiteral("已写入 %1 / %2 个文件").arg(filesDone).arg(filesTotal)
        : QStringLiteral("已写入 %1 个文件").arg(filesDone);
    if (elapsedMs < kFirstSpeedMs || bytesDone == 0)
        return text;
    const double bytesPerSecond = double(bytesDone) * 1000.0 / double(elapsedMs);
    text += QStringLiteral("   速度 %1/s").arg(formatBytes(uint64_t(bytesPerSecond)));
    if (bytesTotal > bytesDone && bytesPerSecond >= 1.0) {
        const double seconds = double(bytesTotal - bytesDone) / bytesPerSecond;
        // A guess of years says nothing; such a copy shows no time left.
        if (seconds < 1e7)
            text += QStringLiteral("   剩余约 ") + durationText(uint64_t(std::llround(seconds)));
    }
    return text;
}

void startCopyFigures(EngineState &state, CopyRun &run, uint64_t filesTotal, uint64_t bytesTotal)
{
    CopyFigures &f = run.figures;
    f = CopyFigures();
    f.filesTotal = filesTotal;
    f.bytesTotal = bytesTotal;
    f.clock.start();
    state.ui->setFileName(QString());
    state.ui->setFileSize(QString());
    state.ui->setCopyFigures(copyFiguresText(0, filesTotal, 0, bytesTotal, 0));
}

void showCopyFile(EngineState &state, CopyRun &run, const QString &name, uint64_t size)
{
    CopyFigures &f = run.figures;
    f.fileName = name;
    f.fileSize = size;
    f.fileWritten = 0;
    showCopyFigures(state, run, size > kLargeFileBytes);
}

void showCopyFileWritten(EngineState &state, CopyRun &run, uint64_t writtenBytes)
{
    run.figures.fileWritten = writtenBytes;
    showCopyFigures(state, run);
}

void countCopiedFile(EngineState &state, CopyRun &run)
{
    run.figures.fileWritten = run.figures.fileSize;
    ++run.figures.filesDone;
    showCopyFigures(state, run);
}

void showCopyFigures(EngineState &state, CopyRun &run, bool now)
{
    CopyFigures &f = run.figures;
    if (!now && f.sinceShown.isValid() && f.sinceShown.elapsed() < kShowIntervalMs)
        return;
    f.sinceShown.start();
    // The name and the size of one file, always together.
    if (!f.fileName.isEmpty()) {
        state.ui->setStatus(f.fileName);
        state.ui->setFileName(f.fileName);
        state.ui->setFileSize(formatBytes(f.fileSize));
    }
    // The copied bytes count the file being written whole from its start;
    // what of it is still to come is taken off again.
    const uint64_t toCome = f.fileSize - std::min(f.fileWritten, f.fileSize);
    const uint64_t bytesDone = run.copiedBytes - std::min(toCome, run.copiedBytes);
    state.ui->setCopyFigures(
        copyFiguresText(f.filesDone, f.filesTotal, bytesDone, f.bytesTotal, f.clock.isValid() ? f.clock.elapsed() : 0));
}
