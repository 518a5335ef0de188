// Deleted files and folders of an NTFS volume: every MFT record is read
// once into the record table, then each deleted record with a name is
// placed in the result tree, under "删除过的文件" where its folder is still
// known and under "丢失路径的目录" where it is not; recycle-bin files then
// get their former paths (repairPaths).
#pragma once

#include "engine/command_result.h"
#include "engine/engine_state.h"

#include <QString>
#include <cstdint>

class QStandardItem;

// The two top-level rows the detection adds for a volume. Column 4 holds
// the volume's start sector, so a second detection on the same volume
// replaces them instead of adding them again.
//
// volumeRow is the volume's top-level row (rows are added beside it, not
// under it); the records are read through `volume`, the row's, which says
// where the volume and its MFT lie.
// Incomplete when the pass ended before the end of the map (a table past
// its memory budget, a map that runs on past the formatted records), after
// a box that says so; the records read are placed all the same.
CommandOutcome detectDeletedFiles(EngineState &state, Volume &volume, QStandardItem *volumeRow);

// Fill record r's table entry from the record itself (read and checked):
// its parent and name from its $FILE_NAME, or its data size.
void lookupRecordName(EngineState &state, Volume &volume, uint32_t r);
void lookupRecordSize(EngineState &state, Volume &volume, uint32_t r);

// The action "查找已删除的文件" on a volume row of the result tree (any tag):
// takes the row's volume (rowVolume) and runs detectDeletedFiles on it.
// Refused while
// another command runs; does nothing on a row that is not a volume row.
CommandOutcome findDeletedFiles(EngineState &state, int volumeRow);
