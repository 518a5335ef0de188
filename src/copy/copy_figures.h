// What the copy window shows while a copy runs: the file being written
// with its own size, how many files are done of how many, the speed and
// the time left. The window is told at most a few times a second (a
// volume of small files would otherwise spend its time in the window),
// and at once when a large file starts.
#pragma once

#include "copy/copy_run.h"
#include "engine/engine_state.h"

#include <QString>
#include <cstdint>

// A copy of `filesTotal` files (0: not known) and `bytesTotal` bytes
// starts now.
void startCopyFigures(EngineState &state, CopyRun &run, uint64_t filesTotal, uint64_t bytesTotal);
// The copy goes on with file `name` of `size` bytes.
void showCopyFile(EngineState &state, CopyRun &run, const QString &name, uint64_t size);
// `writtenBytes` of the file being written are written: the speed and the
// time left move during a large file too.
void showCopyFileWritten(EngineState &state, CopyRun &run, uint64_t writtenBytes);
// A file is done: written whole, or already there and kept.
void countCopiedFile(EngineState &state, CopyRun &run);
// Tells the window, when it was last told long enough ago or `now`.
void showCopyFigures(EngineState &state, CopyRun &run, bool now = false);

// "已写入 12 / 100 个文件   速度 3.20MB/s   剩余约 1 分 5 秒": the count (the
// total left out when not known or passed), the speed once a second has
// gone by, and the time left when the bytes still to come are known.
QString copyFiguresText(uint64_t filesDone, uint64_t filesTotal, uint64_t bytesDone, uint64_t bytesTotal,
                        int64_t elapsedMs);
