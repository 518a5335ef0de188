// The quick, walking and full-disk search of a disk for lost NTFS volumes.
#include "search/disk_search.h"

#include "disk/partitions.h"
#include "disk/physical_disks.h"
#include "ntfs/mft_record.h"
#include "search/search_walk.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The geometry counts whole cylinders of 16,065 sectors only; a volume that
// fills the disk has its backup boot sector in the partial cylinder after
// them. The quick search reads this many sectors from there.
constexpr int64_t kQuickWindowReads = 10000;

// A walk pass reads this many sectors (about 10 MiB) below the last volume
// found, for the backup boot sector of the volume before it.
constexpr int64_t kWalkPassReads = 20000;

// 5 GiB less one sector: the walk goes on below a volume only when it
// starts above this sector, and the full-disk probe starts here.
constexpr int64_t kWalkFloor = 10485759;

// The neighbour search reads this many sectors on either side of a volume,
// and goes on past a neighbour only while it lies above this sector
// (backward) or more than this many sectors remain (forward).
constexpr int64_t kNeighbourPassReads = 19999;
constexpr int64_t kNeighbourFloor = 10485760;

// After a neighbour of at most this many sectors the neighbour search stops
// in that direction: a volume that small is no sign of more.
constexpr int64_t kSmallVolumeSectors = 10000;

// The full-disk probe reads one sector in this many (about 4.9 MiB); an
// MFT of a volume of any use is longer.
constexpr int64_t kProbeStep = 9999;
// After a volume found by a probe, this many probe positions (about
// 4.8 GiB) are passed over: the neighbour search covers its surroundings.
constexpr int64_t kProbesSkippedAfterFind = 1000;

// Partitioning tools start volumes on 1 MiB boundaries. Beside the MFT
// probes, which meet an MFT only when it is longer than the probe step (a
// young volume's MFT holds a few hundred records, well under a mebibyte),
// the full-disk probe reads the two sectors at every boundary of the
// whole disk: the boot sector of a volume starting there, and the backup
// boot sector of one whose partition ends there.
constexpr uint64_t kBoundaryBytes = 1 << 20;

// Shares of the search's span of the bar: the quick search fills the
// first 5 %, the walk down the next 5 %, and the full-disk probe the rest
// as it moves over the disk.
constexpr double kQuickShare = 0.05;
constexpr double kWalkShare = 0.05;
constexpr double kProbeStart = kQuickShare + kWalkShare;

// Counters pump the window's events when they reach 99 modulo these.
constexpr int64_t kProbesPerEventPump = 100;
constexpr int64_t kPumpPhase = 99;

bool pumpDue(int64_t counter, int64_t period)
{
    return counter % period == kPumpPhase;
}

class DiskSearch {
public:
    DiskSearch(EngineState &state, int diskNumber, std::vector<FoundPartition> &found, BarSpan bar = {})
        : walk_(state, diskNumber, found), state_(state), bar_(bar), sectorBytes_(state.driveHandle.sectorBytes()),
          recordSectors_(sectorsPerRecord(defaultRecordBytes(sectorBytes_), sectorBytes_)),
          boundarySectors_(int64_t(kBoundaryBytes / sectorBytes_))
    {
    }

    void search();
    void neighbours(int64_t startSector, int64_t sectorCount);

private:
    int64_t quickSearch(int64_t diskSectors);
    void walkDown(int64_t base);
    void probeWholeDisk(int64_t diskSectors);
    void probeBoundariesBelow(int64_t limit);
    void probeBoundary(int64_t boundary);
    bool acceptNew(int64_t startSector, const BootFields &boot);
    // Moves the bar to `share` of the search done, never back.
    void showProgress(double share)
    {
        const int value = bar_.at(share);
        if (value > shown_) {
            shown_ = value;
            state_.ui->setScanValue(value);
        }
    }
    // The share done once the full-disk probe has reached `sector`.
    double probeProgress(int64_t sector) const
    {
        if (diskSectors_ <= 0 || sector <= 0)
            return kProbeStart;
        return kProbeStart + std::min(1.0, double(sector) / double(diskSectors_)) * (1.0 - kProbeStart);
    }
    // The disk's whole cylinders, counted in the drive's own sectors.
    int64_t geometrySectors(int64_t classicSectors) const
    {
        return classicSectors / int64_t(sectorBytes_ / kSectorBytes);
    }

    SearchWalk walk_;
    EngineState &state_;
    BarSpan bar_;
    // The drive's sector size; records and 1 MiB boundaries counted in it
    // (records of a 4 KiB-sector drive fill one sector, not two).
    uint32_t sectorBytes_;
    int64_t recordSectors_;
    int64_t boundarySectors_;
    int64_t nextBoundary_ = 0;
    int64_t boundariesProbed_ = 0;
    int64_t diskSectors_ = 0;
    int shown_ = -1;
};

// A boot sector's volume starting at `startSector`: accepted when
// isNewVolume finds it neither known nor without record 0 at its MFT.
bool DiskSearch::acceptNew(int64_t startSector, const BootFields &boot)
{
    const std::optional<int64_t> mft = sectorPlus(startSector, boot.mftDistance());
    if (startSector < 0 || !mft
        || !isNewVolume(state_.driveHandle, uint64_t(startSector), uint64_t(*mft), state_.tablePartitions, walk_.found))
        return false;
    walk_.accept({startSector, *mft, int(boot.sectorsPerCluster)});
    return true;
}

void DiskSearch::search()
{
    state_.ui->setStatus(QStringLiteral("急速查找数据中。。"));
    const int64_t diskSectors = geometrySectors(int64_t(diskSectorCount(*state_.drives, walk_.diskNumber)));
    diskSectors_ = int64_t(state_.driveHandle.sectorCount());
    walkDown(quickSearch(diskSectors));
    probeWholeDisk(diskSectors);
    if (!state_.stopping)
        showProgress(1.0);
}

// Returns the last candidate start, where the walk down begins.
int64_t DiskSearch::quickSearch(int64_t diskSectors)
{
    int64_t lastCandidateStart = 0;
    int64_t misses = 0;
    for (int64_t i = 0; i < kQuickWindowReads; ++i) {
        const int64_t at = diskSectors + i;
        if (const std::optional<BootFields> boot = walk_.bootSectorAt(at, TotalSectorsField::Low48Bits)) {
            lastCandidateStart = at - boot->totalSectors;
            if (acceptNew(lastCandidateStart, *boot))
                break;
        }
        if (pumpDue(++misses, int64_t(kReadsPerEventPump))) {
            walk_.pumpEvents();
            showProgress(kQuickShare * double(i) / double(kQuickWindowReads));
        }
    }
    return lastCandidateStart;
}

void DiskSearch::walkDown(int64_t base)
{
    for (;;) {
        std::optional<int64_t> nextBase;
        int64_t misses = 0;
        for (int64_t n = 1; n <= kWalkPassReads && n <= base; ++n) {
            const int64_t at = base - n;
            if (const std::optional<BootFields> boot = walk_.bootSectorAt(at, TotalSectorsField::Low48Bits)) {
                const int64_t start = at - boot->totalSectors;
                if (acceptNew(start, *boot)) {
                    // The next pass starts just below the backup boot
                    // sector that was found.
                    if (start > kWalkFloor)
                        nextBase = at;
                    break;
                }
            }
            if (pumpDue(++misses, int64_t(kReadsPerEventPump))) {
                walk_.pumpEvents();
                showProgress(kQuickShare + kWalkShare * double(n) / double(kWalkPassReads));
            }
        }
        if (!nextBase)
            return;
        base = *nextBase;
    }
}

void DiskSearch::probeWholeDisk(int64_t diskSectors)
{
    state_.ui->setStatus(QStringLiteral("全盘查找数据中"));
    const int64_t probes = diskSectors > kWalkFloor ? (diskSectors - kWalkFloor) / kProbeStep : 0;
    for (int64_t k = 0; k < probes && !state_.stopping;) {
        const int64_t at = kWalkFloor + kProbeStep * k;
        probeBoundariesBelow(at);
        if (const std::optional<int32_t> number = walk_.recordNumberAt(at)) {
            // Where record 0 lies if the MFT is unbroken up to this record.
            const std::optional<int64_t> recordZero = sectorMinus(at, recordSectors_ * int64_t(*number));
            if (recordZero && walk_.recordAt(*recordZero, 0)
                && walk_.recordAt(sectorPlusSaturated(*recordZero, recordSectors_ * int64_t(kRootRecord)),
                                  int32_t(kRootRecord))) {
                const int64_t mftCluster = walk_.mftFirstClusterAt(*recordZero);
                const std::optional<VolumePlace> place = placeThroughMft(
                    walk_, mftCluster,
                    [&](int sectorsPerCluster) -> std::optional<VolumePlace> {
                        const std::optional<int64_t> distance = clusterSectors(mftCluster, sectorsPerCluster);
                        const std::optional<int64_t> start =
                            distance ? sectorMinus(*recordZero, *distance) : std::nullopt;
                        if (!start)
                            return std::nullopt;
                        return VolumePlace{*start, *recordZero, sectorsPerCluster};
                    },
                    [](const VolumePlace &) { return true; });
                if (place
                    && isNewVolume(state_.driveHandle, uint64_t(place->startSector), uint64_t(*recordZero),
                                   state_.tablePartitions, walk_.found)) {
                    walk_.accept(*place);
                    k += kProbesSkippedAfterFind;
                    neighbours(place->startSector, walk_.volumeSectorsFromBitmapAt(*recordZero));
                }
            }
        }
        ++k;
        if (pumpDue(k, kProbesPerEventPump)) {
            showProgress(probeProgress(kWalkFloor + kProbeStep * k));
            walk_.pumpEvents();
        }
    }
    // The boundaries past the last MFT probe, and on a disk too small for
    // any, all of them.
    probeBoundariesBelow(int64_t(state_.driveHandle.sectorCount()) + 1);
}

// The boundaries from the last one probed up to `limit` (exclusive), in
// disk order; the MFT probes skipped after a find leave none out.
void DiskSearch::probeBoundariesBelow(int64_t limit)
{
    for (; nextBoundary_ < limit && !state_.stopping; nextBoundary_ += boundarySectors_) {
        probeBoundary(nextBoundary_);
        if (pumpDue(++boundariesProbed_, kProbesPerEventPump)) {
            showProgress(probeProgress(nextBoundary_));
            walk_.pumpEvents();
        }
    }
}

// The sector before `boundary` and the one at it, in one read that goes
// past the read-ahead: probes a mebibyte apart would each fill a block.
void DiskSearch::probeBoundary(int64_t boundary)
{
    std::vector<uint8_t> bytes(2 * size_t(sectorBytes_));
    const int64_t first = boundary > 0 ? boundary - 1 : 0;
    const size_t arrived =
        state_.driveHandle.readPrefix(state_.driveHandle.sectorToByte(uint64_t(first)), bytes.data(), bytes.size());
    const auto bootAt = [&](int64_t sector) -> std::optional<BootFields> {
        const size_t offset = size_t(sector - first) * sectorBytes_;
        if (arrived < offset + kSectorBytes)
            return std::nullopt;
        return bootFields(ByteView(bytes.data() + offset, kSectorBytes), TotalSectorsField::Low48Bits);
    };
    if (const std::optional<BootFields> boot = bootAt(boundary))
        if (acceptNew(boundary, *boot))
            neighbours(boundary, boot->totalSectors);
    if (boundary == 0)
        return;
    if (const std::optional<BootFields> backup = bootAt(boundary - 1)) {
        const std::optional<int64_t> start = sectorMinus(boundary - 1, backup->totalSectors);
        if (start && acceptNew(*start, *backup))
            neighbours(*start, backup->totalSectors);
    }
}

void DiskSearch::neighbours(int64_t startSector, int64_t sectorCount)
{
    // Backward: a backup boot sector below gives the start of the volume
    // it ends, which becomes the base at once, found or not.
    int64_t base = startSector;
    for (;;) {
        std::optional<int64_t> acceptedSectors;
        for (int64_t o = 1; o <= kNeighbourPassReads && o <= base; ++o) {
            if (pumpDue(o, int64_t(kReadsPerEventPump)))
                walk_.pumpEvents();
            const std::optional<BootFields> boot = walk_.bootSectorAt(base - o, TotalSectorsField::Low48Bits);
            if (!boot)
                continue;
            base = base - o - boot->totalSectors;
            if (acceptNew(base, *boot)) {
                acceptedSectors = boot->totalSectors;
                break;
            }
        }
        if (!acceptedSectors || *acceptedSectors <= kSmallVolumeSectors || base <= kNeighbourFloor)
            break;
    }

    // Forward: a boot sector above gives the end of its volume, which
    // becomes the place to go on from at once, found or not.
    int64_t end = sectorPlusSaturated(startSector, sectorCount);
    int64_t diskSectors = 0;
    for (const PhysicalDiskInfo &disk : state_.physicalDisks)
        if (disk.diskNumber == walk_.diskNumber)
            diskSectors = geometrySectors(disk.geometrySectorCount);
    bool goOn = false;
    do {
        goOn = false;
        for (int64_t o = 1; o <= kNeighbourPassReads; ++o) {
            if (pumpDue(o, int64_t(kReadsPerEventPump)))
                walk_.pumpEvents();
            const int64_t at = sectorPlusSaturated(end, o);
            const std::optional<BootFields> boot = walk_.bootSectorAt(at, TotalSectorsField::Low48Bits);
            if (!boot)
                continue;
            end = sectorPlusSaturated(at, boot->totalSectors);
            if (acceptNew(at, *boot)) {
                goOn = boot->totalSectors > kSmallVolumeSectors;
                break;
            }
        }
    } while (goOn && diskSectors - end > kNeighbourFloor);
}

} // namespace

void searchDisk(EngineState &state, int diskNumber, std::vector<FoundPartition> &found, BarSpan bar)
{
    DiskSearch(state, diskNumber, found, bar).search();
}

void searchNeighbours(EngineState &state, int diskNumber, uint64_t startSector, uint64_t sectorCount,
                      std::vector<FoundPartition> &found)
{
    const auto capped = [](uint64_t n) { return n > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(n); };
    DiskSearch(state, diskNumber, found).neighbours(capped(startSector), capped(sectorCount));
}
