// Files the search by file type found: their bytes, one range of the
// drive, written out as the copy and the preview write any file.
#pragma once

#include "copy/copy_output.h"
#include "engine/engine_state.h"

#include <QString>

class QStandardItem;

// Writes the file of `row` (a row the search by file type made; others
// are left alone) to `path`: for the copy through the copy's destination
// as a pending file that gets its name only when it was written whole,
// counted in the figures of `run`; for the preview (no run) as the preview
// file.
// True when the file is there.
bool writeCarvedFile(EngineState &state, CopyRun *run, const QStandardItem *row, const QString &path);
