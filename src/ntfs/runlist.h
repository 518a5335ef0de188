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

#include "ntfs/bytes.h"
#include "ntfs/extents.h"

#include <cstdint>
#include <optional>
#include <vector>

// One decoded run.
struct DecodedRun {
    int64_t firstCluster = 0; // cluster number on the volume (LCN); 0 when sparse
    int64_t firstSector = 0;  // partitionStart + firstCluster x sectorsPerCluster; 0 when sparse
    int64_t clusterCount = 0; // run length in clusters
    bool sparse = false;      // clusters of zeros with no place on the volume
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

// The first sector of a cluster: partitionStart + cluster x sectorsPerCluster
// in 64-bit arithmetic (wrapping, never undefined).
int64_t clusterToSector(uint64_t partitionStart, int64_t cluster, int64_t sectorsPerCluster);

// Clusters as bytes: `clusters` clusters of `sectorsPerCluster` sectors of
// `sectorBytes` bytes, in unsigned 64-bit arithmetic. None when the
// product does not fit in 64 bits (a damaged length: no drive holds it).
// Every reader that turns a run's clusters into bytes does it here.
std::optional<uint64_t> clustersToBytes(uint64_t clusters, uint64_t sectorsPerCluster, uint64_t sectorBytes);

// Where a run lies on a drive of `driveBytes` bytes (0: size unknown, no
// byte counts as past its end), in bytes of the attribute's stream.
struct RunPlace {
    uint64_t bytes = 0;       // the run's length; UINT64_MAX when it does not fit
    uint64_t firstByte = 0;   // drive byte of its first cluster; 0 when sparse or beyond 2^64
    uint64_t placedBytes = 0; // leading bytes that lie on the drive (all of them when not sparse
                              // and the drive size is unknown)
    bool sparse = false;      // zeros, no place on the drive
};
// The place of one run of data: its length through clustersToBytes, its
// first byte firstSector x sectorBytes (checked: a sector number whose
// byte does not fit lies past any drive), and how much of it the drive
// holds. Runs of no clusters, or a cluster size of 0, have no bytes.
RunPlace placeRun(const DataRun &run, uint64_t sectorsPerCluster, uint64_t sectorBytes, uint64_t driveBytes);
