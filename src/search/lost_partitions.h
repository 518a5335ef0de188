// The lost-partition command: a whole disk is searched for NTFS volumes that
// its partition table no longer describes, and each volume found gets a
// top-level row of the result tree with its root directory listed.
#pragma once

#include "engine/engine_state.h"

// Runs the free-space search and then the quick and full-disk search on
// disk `diskNumber` (open in state.driveHandle), orders the volumes found
// by start sector and gives each a row "恢复的分区N" with its root listed.
// A volume whose root lists nothing gets no row; each row keeps its
// volume (rowVolume).
void findLostPartitions(EngineState &state, int diskNumber);
