// Partitions and physical disks as the disk list shows them.
#pragma once

#include <QString>
#include <cstdint>

struct PartitionInfo {
    int32_t diskNumber = 0;
    uint64_t startSector = 0; // absolute sector of the partition's first sector
    uint64_t sectorCount = 0;
    QString driveLetter;      // "(C:)", empty, or "Cannot open regedit!"
    QString volumeLabel;
};

struct PhysicalDiskInfo {
    int32_t diskNumber = 0;
    int64_t geometrySectorCount = 0;
};
