// The free-space search: the stretches of a disk that its partition table
// leaves free are searched for NTFS volumes, backward from each stretch's
// end for backup boot sectors, then forward from its start for boot
// sectors, MFTs and MFT mirrors.
#pragma once

#include "engine/engine_state.h"
#include "search/search_walk.h"

#include <cstdint>
#include <vector>

// A stretch of the disk that no partition of the table covers: first and
// last sector.
struct FreeGap {
    uint64_t firstSector = 0;
    uint64_t lastSector = 0;
    bool operator==(const FreeGap &o) const { return firstSector == o.firstSector && lastSector == o.lastSector; }
};

// The gaps worth a search between `tablePartitions` (sorted by start) on a
// disk of `diskSectors` sectors (its geometry count): the whole disk when
// the table is empty; otherwise only stretches of 10,485,760 sectors
// (5 GiB) or more before, between and after the partitions.
std::vector<FreeGap> freeGaps(const std::vector<PartitionInfo> &tablePartitions, uint64_t diskSectors);

// Fills state.tablePartitions with the partitions of disk `diskNumber`
// (open in state.driveHandle) whose first sector still looks like a boot
// sector, sorted by start, and searches the gaps they leave. Accepted
// volumes are appended to `found`.
// The search moves the progress bar over `bar`.
void searchFreeSpace(EngineState &state, int diskNumber, std::vector<FoundPartition> &found, BarSpan bar = {});
