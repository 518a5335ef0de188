// Physical disks as the disk list shows them: their geometry and their rows.
#pragma once

#include "engine/engine_state.h"
#include "platform/drives.h"

#include <cstdint>

// geometrySectorCount of drive `diskNumber`, opened with a handle of its
// own; 0 for a drive that does not open.
uint64_t diskSectorCount(DriveTable &drives, int diskNumber);

// Sectors of whole cylinders: cylinders x tracks per cylinder x sectors per
// track (unsigned 64-bit).
uint64_t geometrySectorCount(const DriveGeometry &geometry);
// Bytes of whole cylinders: those sectors x 512.
uint64_t geometryByteSize(const DriveGeometry &geometry);

// Appends one row "物理盘N SIZE" per drive that opens, in increasing disk
// number, to `diskRows`, and fills `physicalDisks` with the same drives.
void addDiskRows(EngineState &state);
