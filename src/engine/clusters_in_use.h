// Whether a file's clusters are marked in use now, from its volume's cluster
// bitmap (ntfs/cluster_bitmap.h): a deleted file whose clusters another file
// has since taken probably no longer holds its bytes.
//
// The bitmap of the last volume asked about is kept in the engine state
// (EngineState::clusterBitmap) for the rest of the command, so a command
// that asks for every deleted file of a volume reads it once; one volume's
// bitmap at a time bounds the memory it takes. The command's end and a new
// result tree let it go, so the next command reads the volume as it is then.
#pragma once

#include "ntfs/extents.h"
#include "volume/volume.h"

#include <cstdint>
#include <optional>
#include <vector>

struct EngineState;

// The bitmap kept for one volume.
struct HeldClusterBitmap {
    uint64_t partitionStart = 0;
    int64_t sectorsPerCluster = 0;
    // None: the volume's bitmap could not be read, and nothing is known.
    std::optional<std::vector<uint8_t>> bytes;
};

// How many clusters of `runs` (a file's data runs, firstSector absolute)
// the volume's bitmap marks in use; 0 for runs without clusters (sparse,
// resident data), read through `volume` (its start sector and sectors per
// cluster) with its MFT start relative to it as the row's column 5 gives
// it. None when the volume's bitmap is unknown (record 6
// unreadable or not a bitmap, a bitmap too large for the volume or not
// read whole): then nothing may be said to be in use.
std::optional<uint64_t> clustersInUse(EngineState &state, Volume &volume, uint64_t mftRelativeSector,
                                      const std::vector<DataRun> &runs);
