// Compression units of a compressed attribute: how its runs, taken in
// virtual-cluster order, divide into units and what each unit holds.
//
// A compressed attribute is stored in units of 2^n clusters (n from the
// attribute header; 4, so 16 clusters, on every volume NTFS makes), unit k
// covering virtual clusters [k 2^n, (k + 1) 2^n). Counted from the unit's
// first cluster:
// - every cluster allocated: the unit is stored as it is;
// - some clusters allocated, then sparse ones: the allocated clusters hold
//   the unit's LZNT1-compressed bytes (ntfs/lznt1.h);
// - the first cluster sparse: the unit is zeros.
// Clusters past the end of the runs count as sparse (NTFS ends the runs
// of a compressed attribute with the last unit's hole, so only a cut
// runlist leaves a unit short; its allocated clusters are then read as
// compressed, which is what they hold unless the unit was stored).
// Allocated clusters after a sparse one inside a unit are not a layout
// NTFS writes; they are not read and the unit is marked.
#pragma once

#include "ntfs/extents.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest unit read: 2^16 clusters, and at most 1 MiB, which a unit
// reaches only with clusters of 64 KiB (NTFS compresses nothing with
// clusters above 4 KiB, so its units are 64 KiB at most). A unit header
// asking for more is damage, and a unit is held in memory whole.
constexpr unsigned kMaxCompressionUnitExponent = 16;
constexpr uint64_t kMaxCompressionUnitBytes = uint64_t(1) << 20;

// Clusters of a unit of 2^exponent clusters of sectorsPerCluster sectors;
// 0 when the exponent or the unit's bytes exceed the limits above or the
// cluster size is not positive.
uint32_t compressionUnitClusters(unsigned exponent, int64_t sectorsPerCluster);
// Whether units of unitClusters clusters are within the limits.
bool isUsableCompressionUnit(uint64_t unitClusters, int64_t sectorsPerCluster);

enum class UnitKind {
    Sparse,     // zeros
    Stored,     // the unit's clusters hold it as it is
    Compressed, // the leading allocated clusters hold it compressed
};

struct CompressionUnit {
    UnitKind kind = UnitKind::Sparse;
    uint64_t firstVcn = 0;
    // Sparse: this many whole units of zeros in a row (a long sparse run
    // comes as one). Otherwise 1.
    uint64_t unitCount = 1;
    // Stored and Compressed: where the unit's leading allocated clusters
    // lie, in order, runs that continue one another on the drive joined.
    std::vector<DataRun> clusters;
    // Allocated clusters follow a sparse one inside the unit.
    bool allocatedAfterHole = false;

    uint64_t allocatedClusters() const;
};

// Steps through a compressed attribute's runs (VCN order, as mapped:
// absolute first sectors, sparse runs kept, the runs of several extents
// already joined) unit by unit. Runs of no clusters are skipped. Memory
// stays that of one unit's cluster list.
class CompressionUnitWalk {
public:
    CompressionUnitWalk(const std::vector<DataRun> &runs, uint32_t unitClusters, int64_t sectorsPerCluster);

    // Fills `unit` with the next unit (or stretch of sparse units); false
    // once the runs are used up or the unit size is 0.
    bool next(CompressionUnit &unit);

private:
    bool skipEmptyRuns();
    // Whether clusters starting at `sector` continue `run` on the drive.
    bool followsOn(const DataRun &run, uint64_t sector) const;

    const std::vector<DataRun> &runs_;
    uint64_t unitClusters_;
    uint64_t sectorsPerCluster_;
    size_t runIndex_ = 0;
    uint64_t usedOfRun_ = 0; // clusters of runs_[runIndex_] already walked
    uint64_t vcn_ = 0;
};
