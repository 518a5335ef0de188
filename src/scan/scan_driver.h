// The scan command: a partition row of the disk list is scanned for its
// NTFS volume; a physical-disk row is searched for lost volumes.
#pragma once

#include "engine/engine_state.h"

// Scans disk-list row `row` (a double click on the row).
void on_listWidget_doubleClicked(EngineState &state, int row);
// Scans the disk list's current row; nothing when there is none (-1).
void on_ScanButton_clicked(EngineState &state, int currentRow);
