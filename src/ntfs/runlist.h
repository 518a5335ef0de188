// Runlists of non-resident attributes: packed (length, relative cluster
// offset) pairs that say where an attribute's data lies on the volume.
//
// Encoding of one run: a header byte whose low nibble is the size of the
// length field (1..8 bytes) and whose high nibble is the size of the offset
// field (0..8 bytes); then the length (unsigned, clusters) and the offset
// (signed, relative to the previous run's first cluster; the first run is
// relative to cluster 0). Header 0 ends the list. An offset size of 0 is a
// sparse run: clusters of zeros with no place on the volume.
#pragma once

#include "platform/disk_reader.h"
#include "ntfs/bytes.h"
#include "ntfs/extents.h"

#include <cstdint>
#include <vector>

// One decoded run.
struct DecodedRun {
    int64_t firstCluster = 0;  // cluster number on the volume (LCN); 0 when sparse
    int64_t firstSector = 0;   // partitionStart + firstCluster x sectorsPerCluster; 0 when sparse
    int64_t clusterCount = 0;  // run length in clusters
    bool sparse = false;       // clusters of zeros with no place on the volume
};

// What a sparse run does to the list. File data keeps it (the contents
// writer writes zeros for it); MFT maps and directory indexes have no holes,
// so there a sparse run ends the list.
enum class SparseRuns { EndList, Keep };

// Decodes the runlist that starts at `startPosition` of an MFT record. The
// record is read as stored: bytes at 510/511 and 1022/1023 are taken from the
// update-sequence array (fixedByte), so a run straddling a sector end
// decodes as if the record had been fixed up. A run whose header, length or
// offset would lie beyond the end of the record ends the list; so do a
// length size of 0 or above 8, an offset size above 8, and a length that
// does not fit a signed 64-bit count. The running cluster and the sector
// arithmetic wrap in 64 bits, so no input overflows.
std::vector<DecodedRun> decodeRunlist(ByteView record, uint64_t startPosition, uint64_t partitionStart,
                               int64_t sectorsPerCluster, SparseRuns sparse = SparseRuns::EndList);

// The decoded runs as a file's data runs (absolute first sector, length in
// clusters, sparse or not), in the same order.
std::vector<DataRun> toDataRuns(const std::vector<DecodedRun> &runs);

// The first `size` bytes of a non-resident value whose runs are `runs`
// (a small value such as an attribute list, read whole): the runs in
// order, up to 4096 bytes at a time. What cannot be read or lies past the
// end of the drive reads as zeros, a sparse run is zeros, and runs of no
// clusters add nothing. Fewer bytes when the runs end first.
std::vector<uint8_t> readRunBytes(DiskReader &reader, const std::vector<DecodedRun> &runs,
                                  int64_t sectorsPerCluster, uint64_t size);

// The first sector of a cluster: partitionStart + cluster x sectorsPerCluster
// in 64-bit arithmetic (wrapping, never undefined).
int64_t clusterToSector(uint64_t partitionStart, int64_t cluster, int64_t sectorsPerCluster);
