// Compression units of a compressed attribute.
#include "ntfs/compression_units.h"

#include "platform/disk_reader.h"

#include <algorithm>

uint32_t compressionUnitClusters(unsigned exponent, int64_t sectorsPerCluster)
{
    if (exponent > kMaxCompressionUnitExponent)
        return 0;
    const uint32_t clusters = uint32_t(1) << exponent;
    return isUsableCompressionUnit(clusters, sectorsPerCluster) ? clusters : 0;
}

bool isUsableCompressionUnit(uint64_t unitClusters, int64_t sectorsPerCluster)
{
    if (unitClusters == 0 || unitClusters > (uint64_t(1) << kMaxCompressionUnitExponent) || sectorsPerCluster <= 0)
        return false;
    const uint64_t clusterBytes = uint64_t(sectorsPerCluster) * kSectorBytes;
    return clusterBytes <= kMaxCompressionUnitBytes && unitClusters <= kMaxCompressionUnitBytes / clusterBytes;
}

uint64_t CompressionUnit::allocatedClusters() const
{
    uint64_t total = 0;
    for (const DataRun &run : clusters)
        total += uint64_t(run.clusterCount);
    return total;
}

CompressionUnitWalk::CompressionUnitWalk(const std::vector<DataRun> &runs, uint32_t unitClusters,
                                         int64_t sectorsPerCluster)
    : runs_(runs), unitClusters_(unitClusters), sectorsPerCluster_(uint64_t(std::max<int64_t>(sectorsPerCluster, 0)))
{
}

bool CompressionUnitWalk::skipEmptyRuns()
{
    while (runIndex_ < runs_.size() && usedOfRun_ >= uint64_t(std::max<int64_t>(runs_[runIndex_].clusterCount, 0))) {
        ++runIndex_;
        usedOfRun_ = 0;
    }
    return runIndex_ < runs_.size();
}

bool CompressionUnitWalk::followsOn(const DataRun &run, uint64_t sector) const
{
    return uint64_t(run.firstSector) + uint64_t(run.clusterCount) * sectorsPerCluster_ == sector;
}

bool CompressionUnitWalk::next(CompressionUnit &unit)
{
    unit.kind = UnitKind::Sparse;
    unit.firstVcn = vcn_;
    unit.unitCount = 1;
    unit.clusters.clear();
    unit.allocatedAfterHole = false;
    if (unitClusters_ == 0 || !skipEmptyRuns())
        return false;

    // A sparse run that covers whole units from here is one stretch of
    // zeros, however long it is.
    const DataRun &first = runs_[runIndex_];
    const uint64_t firstLeft = uint64_t(first.clusterCount) - usedOfRun_;
    if (first.sparse && firstLeft >= unitClusters_) {
        unit.unitCount = firstLeft / unitClusters_;
        const uint64_t clusters = unit.unitCount * unitClusters_;
        usedOfRun_ += clusters;
        vcn_ += clusters;
        return true;
    }

    uint64_t needed = unitClusters_;
    bool hole = false;
    while (needed != 0 && skipEmptyRuns()) {
        const DataRun &run = runs_[runIndex_];
        const uint64_t take = std::min(needed, uint64_t(run.clusterCount) - usedOfRun_);
        if (run.sparse) {
            hole = true;
        } else if (hole) {
            unit.allocatedAfterHole = true;
        } else {
            // Sector arithmetic wraps in 64 bits, as clusterToSector does.
            const uint64_t sector = uint64_t(run.firstSector) + usedOfRun_ * sectorsPerCluster_;
            if (!unit.clusters.empty() && followsOn(unit.clusters.back(), sector))
                unit.clusters.back().clusterCount += int64_t(take);
            else
                unit.clusters.push_back(DataRun{int64_t(sector), int64_t(take), false});
        }
        usedOfRun_ += take;
        needed -= take;
    }
    vcn_ += unitClusters_;
    const uint64_t leading = unit.allocatedClusters();
    unit.kind = leading == unitClusters_ ? UnitKind::Stored : leading == 0 ? UnitKind::Sparse : UnitKind::Compressed;
    return true;
}
