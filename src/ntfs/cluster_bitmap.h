// The cluster bitmap ($Bitmap, the non-resident $DATA of MFT record 6): one
// bit per cluster of the volume, in cluster order, the least significant
// bit of each byte first; a set bit marks a cluster in use.
//
// A deleted file's runs still name the clusters it had; where the bitmap
// now marks them in use, another file has taken them and the deleted
// file's bytes are probably overwritten.
#pragma once

#include "ntfs/bytes.h"
#include "ntfs/extents.h"
#include "ntfs/runlist.h"
#include "platform/disk_reader.h"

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

// Where the bitmap that record `record` (MFT record 6, checked by the
// caller) keeps lies: its $DATA (non-resident, first extent), its size and
// its runs (a sparse run ends them: the bitmap has no holes). None when
// there is no such $DATA or its size is 0 or above `byteLimit`. Read by
// volume/non_resident.h.
struct ClusterBitmapValue {
    uint64_t size = 0;
    std::vector<DecodedRun> runs;
};
std::optional<ClusterBitmapValue> clusterBitmapValue(ByteView record, uint64_t partitionStart,
                                                     int64_t sectorsPerCluster, uint64_t byteLimit);
