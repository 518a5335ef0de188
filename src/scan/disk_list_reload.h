// The reload of the disk list (the reload button; also run at start-up).
#pragma once

#include "engine/engine_state.h"

// Rebuilds the disk list: reads every drive's partition table, keeps the
// partitions that get a row, adds the physical-disk rows and shows them.
// Drives that do not open get no rows; one box names them with the reason.
void on_ReloadButton_released(EngineState &state);
