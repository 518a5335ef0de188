// How a record leaves the disk: copied with everything below it under a
// destination folder, or written to its preview file. The visitors of the
// folder walk (engine/folder_walk.h) that write files.
#pragma once

#include "copy/copy_run.h"
#include "engine/engine_state.h"
#include "engine/folder_walk.h"

#include <QString>
#include <cstdint>

// Recreates record `record` of `volume` below `folder` (ending in a
// separator): a file's contents are written to folder + name, a folder is
// made as folder + name + "/" and everything below it is recreated from
// the disk. name: the name its parent's index entry gives it (empty: the
// record's own). `guard` is the copy's: each folder is copied once per
// volume; one past kMaxFolderDepth levels is a failure of the copy.
// mftStart is the volume's MFT start, for the check of a deleted file's
// clusters against the volume's bitmap. rowName: the text of the row the
// copy is for, naming the record among the failures when it does not
// read and has no other name.
void copyRecordTo(EngineState &state, CopyRun &run, Volume &volume, uint64_t mftStart, RecordNumber record,
                  const QString &folder, const QString &name, WalkGuard &guard, const QString &rowName = QString());

// Writes the contents of file record `record` of `volume` to its preview
// file (state.preview); a folder, or a file whose $DATA lies in another
// record, writes nothing.
void previewRecord(EngineState &state, Volume &volume, RecordNumber record);
