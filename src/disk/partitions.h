// Partitions and physical disks as the disk list shows them.
#pragma once

#include "ntfs/extents.h"
#include "platform/disk_reader.h"

#include <QString>
#include <cstdint>
#include <vector>

struct PartitionInfo {
    int32_t diskNumber = 0;
    uint64_t startSector = 0; // absolute sector of the partition's first sector
    uint64_t sectorCount = 0;
    QString driveLetter; // "(C:)", empty, or "Cannot open regedit!"
    QString volumeLabel;
    uint32_t sectorBytes = 512; // the drive's sector size: what the sector numbers count
};

// Whether the partition, as its table describes it, runs past the last of
// the drive's `driveSectors` sectors: the drive was cut short, or the table
// belongs to a larger disk. Its row still shows the table's size.
bool endsPastDrive(const PartitionInfo &partition, uint64_t driveSectors);

struct PhysicalDiskInfo {
    int32_t diskNumber = 0;
    int64_t geometrySectorCount = 0;
};

// Acceptance test of the lost-partition search: false for a partition start
// already known (from the partition table or an earlier find), without
// reading; otherwise true when the sector at mftSector is MFT record 0
// ("FILE", first-sector USN, record number 0).
bool isNewVolume(DiskReader &reader, uint64_t partitionStart, uint64_t mftSector,
                 const std::vector<PartitionInfo> &tablePartitions, const std::vector<FoundPartition> &foundPartitions);
