// The disk list: one row per partition, then one row per physical disk,
// and the size texts used everywhere.
#pragma once

#include "engine/engine_state.h"

#include <QString>
#include <cstdint>

// Size texts such as 1.00KB or 465.76GB.
QString formatBytes(uint64_t bytes);
// Partition sizes from a sector count, such as 100.00GB (no B or KB step).
QString formatSectors(uint64_t sectors);

// Rebuilds the disk list (the reload button; also run at start-up).
void on_ReloadButton_released(EngineState &state);
