// The state of one copy: the copy command makes it when it starts, hands it
// to its folder visitor and its writers, and reads its lists for the
// report at the end. A preview has none.
#pragma once

#include "platform/destination_writer.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <vector>

// An item the copy could not write, or wrote whole but not soundly, with
// what is wrong.
struct CopyFailure {
    QString path;
    QString reason;
};

// An item written under a numbered name because another item of the copy
// has its output name.
struct CopyRename {
    QString sourcePath;  // the path the item's own name gives
    QString writtenPath; // the path it was written at
};

// The copy's figures for its window (copy/copy_figures).
struct CopyFigures {
    QElapsedTimer clock;
    QElapsedTimer sinceShown;
    QString fileName;
    uint64_t fileSize = 0;
    // Bytes of that file written so far (its size once it is done).
    uint64_t fileWritten = 0;
    uint64_t filesDone = 0;
    uint64_t filesTotal = 0;
    uint64_t bytesTotal = 0;
};

struct CopyRun {
    // The destination, opened once per copy: every folder and file is
    // created below it without following a link.
    DestinationWriter destination;
    CopyFigures figures;
    // What the copy could not write, in order.
    std::vector<CopyFailure> failures;
    // Files written whole but not soundly (blocks that could not be read,
    // a runlist cut short, clusters since given to other files), in order.
    std::vector<CopyFailure> damage;
    // Items written under a numbered name, in order.
    std::vector<CopyRename> renames;
    // The bytes of the files begun so far, each counted whole when it is
    // begun, and that count in MiB as the total bar last took it.
    uint64_t copiedBytes = 0;
    int32_t copiedMiB = 0;
    // The size command has measured a selection (state.sizeMode when the
    // copy started): the resident files the copy writes are added to the
    // selection total as well.
    bool residentInTotal = false;
    // A folder walk of the copy is under way (copyRecordTo), which waits
    // for the destination's writer thread at its end: files whose bytes
    // are all at hand go to that thread (OutputFile::writeWhole).
    bool walking = false;
};
