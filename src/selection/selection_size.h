// The size of the ticked part of the result tree: the data size of every
// ticked file, read from the disk. A fully ticked folder or volume is
// measured through its MFT record and directory index, so children that
// were never listed in the tree count too.
#pragma once

#include "engine/command_result.h"
#include "engine/engine_state.h"
#include "engine/folder_visits.h"
#include "engine/folder_walk.h"

#include <cstdint>

class QStandardItem;

// What a size calculation came to: Done (measured now, or an earlier
// total kept), Incomplete (a total without what could not be read),
// Stopped (no total kept) or NotRun (another command ran),
// and the records it read on the way (0 when it kept an earlier total).
struct SizeResult {
    CommandOutcome outcome = CommandOutcome::NotRun;
    int64_t records = 0;
};

// The size command: totals the ticked rows into state.selectionTotal and
// state.selectionFileCount, counts the records it reads, and shows
// "计算完毕,选中的文件大小：<size> 文件个数:<count>". Runs only while idle;
// keeps an earlier total that is still valid (not 0). Holds the engine
// while it runs.
SizeResult SelectedFileSize(EngineState &state);
// The same total as a step of another command that holds the engine
// already (the copy totals what it is about to write).
SizeResult measureTickedRows(EngineState &state);

// What one size calculation keeps while it runs.
struct SizeRun {
    // The folders measured so far for the volume row being measured: each
    // is measured once, however many ticked rows or index entries name it.
    WalkGuard guard;
    // A collection row ("删除过的文件", "丢失路径的目录") was met: a fully
    // ticked folder row is measured row by row from then on, for the
    // top-level rows that follow too.
    bool insideCollection = false;
    // Records read (and files found by their bytes) so far: the count the
    // status line shows.
    int64_t records = 0;
    // Records, index blocks and folders the walk could not measure.
    uint64_t unmeasured = 0;
};

// Asks a running size calculation to stop at its next check.
void StopFileSize(EngineState &state);

// Adds the ticked rows under `item` (events are pumped at every child).
void sumTickedRows(EngineState &state, SizeRun &run, QStandardItem *item);

// Adds record N of `volume` (a file's data size) and, for a directory,
// everything below it, through the folder walk (engine/folder_walk.h):
// what a copy of it writes. Counts every record the walk reads.
void measureRecord(EngineState &state, SizeRun &run, Volume &volume, RecordNumber recordNumber);

// Adds the $DATA size of record N (a file whose data lives in another
// record than its own).
void dataSizeOf(EngineState &state, Volume &volume, RecordNumber recordNumber);
