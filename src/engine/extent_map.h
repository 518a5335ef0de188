// The map of a volume's $MFT (where consecutive MFT records lie) and of a
// file's data runs, both decoded from a record's $DATA runlist.
#pragma once

#include "engine/engine_state.h"
#include "ntfs/bytes.h"

#include <cstdint>

// Records in a run of clusterCount clusters: (clusters x sectors per
// cluster) / 2, truncated toward zero, saturating instead of overflowing.
int64_t recordsInRun(int64_t clusterCount, int64_t sectorsPerCluster, int64_t sectorsPerRecord = kSectorsPerRecord);
// Sectors in a run of clusterCount clusters, saturating.
int64_t sectorsInRun(int64_t clusterCount, int64_t sectorsPerCluster);

// What a map is built for: the volume's $MFT (a scan opening a volume) or
// the data of one file (a copy or a preview writing it).
enum class ExtentMapTarget { Mft, File };

// Reads the record at recordSector ("FILE" and the first-sector USN are
// required; the record number is not checked), finds its $DATA and decodes
// the runlist.
// - ExtentMapTarget::Mft: the record is MFT record 0; each run is appended
//   to state.mftExtents as an extent of recordsInRun records. A sparse run
//   ends the map (an $MFT has no holes).
// - ExtentMapTarget::File: the record is a file's; each run is appended to
//   state.fileExtents, sparse runs kept as sparse.
// state.fileExtents is emptied first for both; state.mftExtents is only
// appended to (callers clear it for a fresh map).
void buildExtentMap(EngineState &state, uint64_t partitionStart, uint64_t recordSector, int sectorsPerCluster,
                    ExtentMapTarget target);
// The same over a record already read (which may have been read in two
// halves from two MFT runs).
void buildExtentMapFromRecord(EngineState &state, uint64_t partitionStart, ByteView record, int sectorsPerCluster,
                              ExtentMapTarget target);
