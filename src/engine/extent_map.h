// The map of a volume's $MFT (where consecutive MFT records lie) and of a
// file's data runs, both decoded from a record's $DATA runlist.
#pragma once

#include "ntfs/bytes.h"
#include "ntfs/extents.h"
#include "ntfs/mft_record.h"
#include "platform/disk_reader.h"
#include "volume/units.h"

#include <cstdint>
#include <vector>

// Records in a run of clusterCount clusters: (clusters x sectors per
// cluster) / 2, truncated toward zero, saturating instead of overflowing.
int64_t recordsInRun(int64_t clusterCount, int64_t sectorsPerCluster, int64_t sectorsPerRecord = kSectorsPerRecord);
// Sectors in a run of clusterCount clusters, saturating.
int64_t sectorsInRun(int64_t clusterCount, int64_t sectorsPerCluster);

// The map of a volume's $MFT: reads MFT record 0 at recordSector (of
// `recordBytes` bytes; "FILE" and the first-sector USN are required, the
// record number is not checked), finds its $DATA and appends each run of
// its runlist to `extents` as an extent of recordsInRun records (records
// of sectorsPerRecord sectors). A sparse run ends the map (an $MFT has no
// holes). Callers clear `extents` for a fresh map.
void appendMftMap(DiskReader &reader, size_t recordBytes, Sector partitionStart, Sector recordSector,
                  int sectorsPerCluster, MftExtentList &extents);
// The map of a file's data: the runs of the $DATA of `record` (a file's
// record as stored, which may have been read in two halves from two MFT
// runs), sparse runs kept as sparse; empty under the same checks.
std::vector<DataRun> fileExtentMap(ByteView record, uint64_t partitionStart, int sectorsPerCluster);
