// Rebuilding the top level of a quick-formatted volume from its old MFT.
#pragma once

#include "engine/engine_state.h"
#include "volume/volume.h"

#include <QStandardItem>
#include <cstdint>

// Reads every record of the MFT map of `volume` and adds a row under
// `volumeRow` for each file and each in-use folder whose name says its
// parent is the root directory (record 5). The sweep walks the map alone.
void rootSweep(EngineState &state, Volume &volume, QStandardItem *volumeRow);
