// The cluster bitmap ($Bitmap, the non-resident $DATA of MFT record 6): one
// bit per cluster of the volume, in cluster order, the least significant
// bit of each byte first; a set bit marks a cluster in use.
//
// A deleted file's runs still name the clusters it had; where the bitmap
// now marks them in use, another file has taken them and the deleted
// file's bytes are probably overwritten.
#pragma once

#include "platform/disk_reader.h"
#include "ntfs/bytes.h"
#include "ntfs/extents.h"

#include <cstdint>
#include <optional>
#include <vector>

// $Bitmap is record 6, among the system records that lie together at the
// start of the MFT.
constexpr uint32_t kClusterBitmapRecord = 6;

// Cluster numbers are 32-bit in the systems that write NTFS, so no bitmap
// needs more than 2^32 bits: a larger one is damage, and reading it would
// only take memory.
constexpr uint64_t kMaxClusterBitmapBytes = uint64_t(1) << 29; // 512 MiB

// Whether cluster `cluster` is marked in use; a cluster past the bitmap
// reads as free.
bool clusterMarkedInUse(ByteView bitmap, uint64_t cluster);

// How many of `count` clusters from `firstCluster` are marked in use;
// clusters past the bitmap count as free.
uint64_t clustersMarkedInUse(ByteView bitmap, uint64_t firstCluster, uint64_t count);

// How many clusters of a file's runs are marked in use. A run's first
// cluster is (firstSector - partitionStart) / sectorsPerCluster; sparse
// runs have no clusters, and a run that starts before the volume is none
// of its clusters.
uint64_t runClustersMarkedInUse(ByteView bitmap, const std::vector<DataRun> &runs, uint64_t partitionStart,
                                int64_t sectorsPerCluster);

// The most bytes a bitmap of a volume of `clusters` clusters holds: a bit
// per cluster, rounded up to whole clusters (what its runs allocate), and
// never past kMaxClusterBitmapBytes.
uint64_t clusterBitmapByteLimit(uint64_t clusters, int64_t sectorsPerCluster);

// The bitmap that record `record` (MFT record 6, checked by the caller)
// keeps: its $DATA (non-resident, first extent) read whole through its
// runs. None when there is no such $DATA, its size is 0 or above
// `byteLimit`, its runs do not cover it, or a read falls short: a bitmap
// read in part could mark clusters free that are not, or leave them
// unknown, and neither must pass for the volume's bitmap.
std::optional<std::vector<uint8_t>> readClusterBitmap(DiskReader &reader, ByteView record, uint64_t partitionStart,
                                                      int64_t sectorsPerCluster, uint64_t byteLimit);

// The cluster bitmap of the volume at `partitionStart`: the one of the MFT
// its boot sector names (the volume as it is now, even where a formatted
// volume's files are read from an older MFT), when the boot sector is
// NTFS with this cluster size; else, or when that record 6 is not a
// bitmap that reads whole, the one of the MFT at `mftSector` (absolute).
// The volume's size bounds it: its boot sector's, or else the drive's
// sectors from partitionStart. None when neither reads.
std::optional<std::vector<uint8_t>> readVolumeClusterBitmap(DiskReader &reader, uint64_t partitionStart,
                                                            uint64_t mftSector, int64_t sectorsPerCluster);
