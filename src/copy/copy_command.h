// Copy of the ticked part of the result tree, contents included, to a
// folder the user chooses on another drive.
#pragma once

#include "copy/copy_run.h"
#include "engine/command_result.h"
#include "engine/engine_state.h"

#include <QString>
#include <set>
#include <vector>

class QStandardItem;

// Whether `destination` (a folder, or a file to be written) must be
// refused because it is on the drive being recovered: its first character
// is the scanned partition's drive letter, or (on this platform) its file
// system is stored on the scanned drive (destinationOnDrive). The copy and
// the scan record's save both ask it.
bool onScannedDrive(EngineState &state, const QString &destination);
// The same, and also true when `destination` is on any of the drives
// `diskNumbers` (the drives the rows to be copied or saved read).
bool onRecoveredDrive(EngineState &state, const QString &destination, const std::set<int> &diskNumbers);

// The copy command ("保存文件", and the tree's "复制勾选的文件"): totals the
// ticked data, asks for a destination folder (refusing one on the drive
// being recovered), and recreates every ticked volume, folder and file
// below it with the copy progress window.
struct CopyResult {
    CommandOutcome outcome = CommandOutcome::NotRun;
    // What the copy could not write (a refused destination among them),
    // the files it wrote whole but not soundly, and the items it wrote
    // under a numbered name, each in order.
    std::vector<CopyFailure> failures;
    std::vector<CopyFailure> damage;
    std::vector<CopyRename> renames;
    // The bytes of the files it began, as its progress counted them.
    uint64_t copiedBytes = 0;
};
CopyResult ergodicAllItemCopy(EngineState &state);

// Copies the ticked children of `item` into the folder FileSavePath (which
// ends in "/"): partly ticked folders row by row, fully ticked folders and
// files from the disk through the folder walk (copy/record_copy.h).
void ergodicItemCopy(EngineState &state, QStandardItem *item, QString FileSavePath);
