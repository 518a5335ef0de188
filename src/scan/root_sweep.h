// Rebuilding the top level of a quick-formatted volume from its old MFT.
#pragma once

#include "engine/engine_state.h"

#include <QStandardItem>
#include <cstdint>

// Reads every record of `mftExtents` and adds a row under `volumeRow` for
// each file and each in-use folder whose name says its parent is the root
// directory (record 5). The geometry arguments are not needed: the sweep
// walks the map alone.
void rootSweep(EngineState &state, QStandardItem *volumeRow, uint64_t partitionStart, int64_t relativeMftSector,
               int sectorsPerCluster);
