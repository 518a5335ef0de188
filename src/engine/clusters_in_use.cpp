#include "engine/clusters_in_use.h"

#include "engine/engine_state.h"
#include "ntfs/cluster_bitmap.h"
#include "volume/non_resident.h"

std::optional<uint64_t> clustersInUse(EngineState &state, uint64_t partitionStart, uint64_t mftRelativeSector,
                                      int32_t sectorsPerCluster, const std::vector<DataRun> &runs)
{
    if (sectorsPerCluster <= 0)
        return std::nullopt;
    std::optional<HeldClusterBitmap> &held = state.clusterBitmap;
    if (!held || held->partitionStart != partitionStart || held->sectorsPerCluster != sectorsPerCluster) {
        held = HeldClusterBitmap{partitionStart, sectorsPerCluster,
                                 readVolumeClusterBitmap(state.driveHandle, partitionStart,
                                                         partitionStart + mftRelativeSector, sectorsPerCluster)};
    }
    if (!held->bytes)
        return std::nullopt;
    const ByteView bitmap(held->bytes->data(), held->bytes->size());
    return runClustersMarkedInUse(bitmap, runs, partitionStart, sectorsPerCluster);
}
