// Partitions against the drive that holds them, and partitions already
// known to the lost-partition search.
#include "disk/partitions.h"

#include "ntfs/mft_record.h"

bool endsPastDrive(const PartitionInfo &partition, uint64_t driveSectors)
{
    // Compared without the sum start + count, which a hostile table can
    // make wrap past 2^64.
    return partition.startSector > driveSectors || partition.sectorCount > driveSectors - partition.startSector;
}

bool isNewVolume(DiskReader &reader, uint64_t partitionStart, uint64_t mftSector,
                 const std::vector<PartitionInfo> &tablePartitions, const std::vector<FoundPartition> &foundPartitions)
{
    for (const PartitionInfo &partition : tablePartitions)
        if (partition.startSector == partitionStart)
            return false;
    for (const FoundPartition &found : foundPartitions)
        if (found.startSector == partitionStart)
            return false;
    uint8_t sector[kSectorBytes] = {};
    if (!reader.read(reader.sectorToByte(mftSector), sector, sizeof sector))
        return false;
    return isValidRecord(ByteView(sector, sizeof sector), 0);
}
