// Where an MFT and a file's data lie on the drive: decoded runs kept as
// plain value lists in runlist order.
#pragma once

#include <cstdint>
#include <vector>

// Consecutive MFT records: record i of the extent is at firstSector + 2 i.
// An MFT run of an odd number of sectors (possible with 512-byte clusters)
// ends in the first half of a record whose second half opens the next run;
// sectorCount keeps that half so the records after it are found where they
// are. A sectorCount of 0 means exactly two sectors per record (extents
// known only by their record count).
struct MftExtent {
    int64_t firstSector = 0; // absolute sector on the drive
    int64_t recordCount = 0; // whole 1024-byte records in the extent
    int64_t sectorCount = 0; // sectors in the extent; 0: 2 x recordCount

    int64_t sectors() const
    {
        if (sectorCount > 0)
            return sectorCount;
        if (recordCount <= 0)
            return 0;
        return recordCount <= INT64_MAX / 2 ? 2 * recordCount : INT64_MAX;
    }
    bool operator==(const MftExtent &o) const
    {
        return firstSector == o.firstSector && recordCount == o.recordCount && sectors() == o.sectors();
    }
};
using MftExtentList = std::vector<MftExtent>;

// One run of a file's data. A sparse run has no sectors on the drive and
// stands for clusterCount clusters of zeros.
struct DataRun {
    int64_t firstSector = 0;  // absolute sector; meaningless when sparse
    int64_t clusterCount = 0; // run length in clusters
    bool sparse = false;
    bool operator==(const DataRun &o) const
    {
        return firstSector == o.firstSector && clusterCount == o.clusterCount && sparse == o.sparse;
    }
};

// A mapped volume: where it starts, its cluster size and its MFT map.
struct FoundPartition {
    uint64_t startSector = 0;
    int64_t sectorsPerCluster = 0;
    MftExtentList mftExtents;
};
