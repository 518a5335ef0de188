// The quick and full-disk search of a disk for lost NTFS volumes: backup
// boot sectors just past the disk's last whole cylinder and, walking down
// from there, below every volume found; then MFT records probed across the
// whole disk, with a search for the neighbours of each volume they lead to.
// Only volumes that isNewVolume accepts are added.
#pragma once

#include "engine/engine_state.h"
#include "search/search_walk.h"

#include <cstdint>

// Searches disk `diskNumber` (open in state.driveHandle). Volumes accepted
// are appended to `found` (with those found before, not found again); state.tablePartitions (from the
// free-space search) holds the partitions not to find again.
// The search moves the progress bar over `bar`.
void searchDisk(EngineState &state, int diskNumber, std::vector<FoundPartition> &found, BarSpan bar = {});

// Searches for the volumes next to the one at `startSector` of
// `sectorCount` sectors: backward for the backup boot sectors of volumes
// before it, forward for the boot sectors of volumes after it.
void searchNeighbours(EngineState &state, int diskNumber, uint64_t startSector, uint64_t sectorCount,
                      std::vector<FoundPartition> &found);
