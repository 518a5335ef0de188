// Recycle-bin path repair: each recycled data file "$R…" is paired with its
// information file "$I…", whose stored path is rebuilt under the
// "删除过的文件" row, ending in a row for the file under its former name.
#pragma once

#include "engine/engine_state.h"

#include <cstdint>

class QStandardItem;

// Runs at the end of detectDeletedFiles: the paths are rebuilt under
// record 5's row of state.recordTable (the "删除过的文件" row); the pairs
// come from state.recycleDataRecords and state.recycleInfoRecords, names,
// flags and sizes from the table. The information files are read through
// `volume`.
void repairPaths(EngineState &state, Volume &volume);
