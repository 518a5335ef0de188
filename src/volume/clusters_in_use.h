// Whether a file's clusters are marked in use now, from its volume's cluster
// bitmap (ntfs/cluster_bitmap.h): a deleted file whose clusters another file
// has since taken probably no longer holds its bytes.
//
// The bitmap is read once per command and kept in the volume
// (Volume::clusterBitmap), so a command that asks for every deleted file of
// a volume reads it once. The command's end lets it go (BusyScope drops
// the bitmaps of the tree's volumes), so the next command reads the volume
// as it is then; a command that moves on to another volume drops those it
// is done with (VolumeTable::dropClusterBitmaps), so that one volume's
// bitmap at a time bounds the memory it takes.
#pragma once

#include "ntfs/extents.h"
#include "volume/volume.h"

#include <cstdint>
#include <optional>
#include <vector>

// How many clusters of `runs` (a file's data runs, firstSector absolute)
// the bitmap of `volume` marks in use; 0 for runs without clusters
// (sparse, resident data). mftSector: the MFT whose bitmap is taken when
// the boot sector names none (the row's column 5 from the volume's start).
// None when the
// volume's bitmap is unknown (record 6 unreadable or not a bitmap, a
// bitmap too large for the volume or not read whole): then nothing may be
// said to be in use.
std::optional<uint64_t> clustersInUse(Volume &volume, Sector mftSector, const std::vector<DataRun> &runs);
