/*
 * Counts how many clusters of a file's runs the volume's cluster bitmap marks in use, reading that
 * bitmap only when the volume does not hold a result yet.
 */
#include "volume/clusters_in_use.h"

#include "ntfs/cluster_bitmap.h"
#include "volume/non_resident.h"

std::optional<uint64_t> clustersInUse(Volume &volume, Sector mftSector, const std::vector<DataRun> &runs)
{
    const uint64_t partitionStart = volume.startSector;
    const int32_t sectorsPerCluster = int32_t(volume.sectorsPerCluster);
    if (sectorsPerCluster <= 0)
        return std::nullopt;
    std::optional<Volume::HeldClusterBitmap> &held = volume.clusterBitmap;
    // A failed read is held as well, with `bytes` empty, so later calls return none at once.
    if (!held)
        held = Volume::HeldClusterBitmap{
            readVolumeClusterBitmap(volume.drive, volume.start(), mftSector, sectorsPerCluster, volume.recordBytes())};
    if (!held->bytes)
        return std::nullopt;
    const ByteView bitmap(held->bytes->data(), held->bytes->size());
    return runClustersMarkedInUse(bitmap, runs, partitionStart, sectorsPerCluster);
}
