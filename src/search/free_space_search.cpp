// The free-space search of a disk for lost NTFS volumes.
#include "search/free_space_search.h"

#include "disk/physical_disks.h"
#include "ntfs/boot_sector.h"
#include "ntfs/bytes.h"
#include "ntfs/mft_record.h"
#include "search/search_walk.h"

#include <algorithm>
#include <optional>

namespace {

// Free stretches of at most this many sectors (5 GiB less one sector) are
// not searched, and a walk goes on past a volume it found only while more
// than this many sectors of its gap remain: a volume worth finding there
// would be at least that large.
constexpr int64_t kGapFloor = 10485759;

// A backup boot sector is a volume's last sector: a backward pass reads
// this many sectors (about 10 MiB) down from the gap's end or from the last
// volume found, for the last sector of the volume before it.
constexpr int64_t kBackwardPassReads = 20000;

// When the MFT a backup boot sector points at is not record 0 there (the
// volume was resized or its boot sector is stale), an MFT record within
// this many sectors below leads back to record 0 through its number.
constexpr int64_t kMftSearchSectors = 19999;

// A forward pass reads this many sectors (about 3 GiB) up from the gap's
// start or from the end of the last volume found.
constexpr int64_t kForwardPassReads = 6391456;

// The window paints once per this many gaps searched.
constexpr size_t kGapsPerEventPump = 1000;
// The bar of the free-space search counts thousandths of the gaps' sectors:
// the sectors themselves overflow the bar's 32-bit range on a large disk.

// Record 5 (the root) lies five 1024-byte records after record 0; record 1
// ($MFTMirr) one record after it.
constexpr int64_t kRecordFiveDistance = 10;
constexpr int64_t kRecordOneDistance = 2;

// A partition of the table counts only when its first sector still starts
// like a boot sector: a jump (EB, the offset byte not tested, 90) and the
// signature 55 AA.
bool startsLikeBootSector(DiskReader &reader, uint64_t sector)
{
    uint8_t bytes[kSectorBytes] = {};
    if (!reader.read(reader.sectorToByte(sector), bytes, sizeof bytes))
        return false;
    const ByteView view(bytes, sizeof bytes);
    return view.u8(kBootJumpOffset) == kBootJump[0] && view.u8(kBootJumpOffset + 2) == kBootJump[2]
        && view.matches(kBootSignatureOffset, reinterpret_cast<const char *>(kBootSignature), sizeof kBootSignature);
}

// A pass that starts at or before the sector that led to the last volume
// would find that volume again, without end.
int64_t nextPassStart(int64_t wanted, int64_t foundAt)
{
    return std::max(wanted, sectorPlusSaturated(foundAt, 1));
}

class FreeSpaceWalk {
public:
    FreeSpaceWalk(EngineState &state, int diskNumber, std::vector<FoundPartition> &found, uint64_t gapSectors,
                  BarSpan bar)
        : walk_(state, diskNumber, found), gapSectors_(gapSectors), bar_(bar)
    {
    }

    void searchGap(const FreeGap &gap);

private:
    void searchGapFrom(const FreeGap &gap);
    struct BackwardFinds {
        int64_t lastCandidateStart = 0;
        int64_t distance = 0; // from the gap's first sector to the last volume accepted
    };

    bool backwardPass(const FreeGap &gap, int64_t base, BackwardFinds &finds);
    std::optional<VolumePlace> recordZeroBelow(int64_t mftSector, const BootFields &boot);
    void forwardWalk(const FreeGap &gap);
    std::optional<int64_t> forwardPass(int64_t start);
    std::optional<int64_t> throughMft(int64_t recordZero);
    std::optional<int64_t> throughMirror(int64_t mirrorZero);
    void accept(const VolumePlace &place, int64_t volumeSectors);
    void countRead()
    {
        if (++reads_ % kReadsPerEventPump == 0) {
            showProgress();
            walk_.pumpEvents();
        }
    }
    // The bar at the gaps' sectors behind the forward walk: the walk that
    // takes the time, gap by gap from each gap's first sector.
    void showProgress()
    {
        const uint64_t done = std::min(gapSectors_, sectorsBefore_ + sectorsInGap_);
        const int value = bar_.at(gapSectors_ == 0 ? 1.0 : double(done) / double(gapSectors_));
        if (value > shown_)
            walk_.state.ui->setScanValue(shown_ = value);
    }

    SearchWalk walk_;
    uint64_t reads_ = 0;
    uint64_t gapSectors_;
    uint64_t sectorsBefore_ = 0; // of the gaps searched already
    uint64_t sectorsInGap_ = 0;  // of the gap being searched, behind the walk
    BarSpan bar_;
    int shown_ = -1;
    uint64_t gapFirst_ = 0;
};

void FreeSpaceWalk::accept(const VolumePlace &place, int64_t volumeSectors)
{
    (void)volumeSectors;
    walk_.accept(place);
}

void FreeSpaceWalk::searchGap(const FreeGap &gap)
{
    sectorsInGap_ = 0;
    searchGapFrom(gap);
    sectorsBefore_ += gap.lastSector - gap.firstSector;
    sectorsInGap_ = 0;
    showProgress();
}

void FreeSpaceWalk::searchGapFrom(const FreeGap &gap)
{
    int64_t base = int64_t(gap.lastSector);
    BackwardFinds finds;
    for (;;) {
        if (!backwardPass(gap, base, finds)) {
            forwardWalk(gap);
            return;
        }
        // Below a volume that lies far into the gap there is room for
        // another; each pass starts lower than the one before.
        if (finds.distance <= kGapFloor || finds.lastCandidateStart >= base)
            return;
        base = finds.lastCandidateStart;
    }
}

bool FreeSpaceWalk::backwardPass(const FreeGap &gap, int64_t base, BackwardFinds &finds)
{
    bool accepted = false;
    for (int64_t n = 0; n < kBackwardPassReads && n <= base; ++n) {
        const int64_t at = base - n;
        countRead();
        const std::optional<BootFields> boot = walk_.bootSectorAt(at, TotalSectorsField::All64Bits);
        if (!boot)
            continue;
        const std::optional<int64_t> start = sectorMinus(at, boot->totalSectors);
        if (!start)
            continue;
        finds.lastCandidateStart = *start;
        const std::optional<int64_t> mft = sectorPlus(*start, boot->mftDistance());
        if (!mft)
            continue;
        if (walk_.recordAt(*mft, 0)) {
            accept({*start, *mft, int(boot->sectorsPerCluster)}, boot->totalSectors);
            finds.distance = *start - int64_t(gap.firstSector);
            return true;
        }
        if (const std::optional<VolumePlace> place = recordZeroBelow(*mft, *boot)) {
            finds.lastCandidateStart = place->startSector;
            accept(*place, boot->totalSectors);
            finds.distance = place->startSector - int64_t(gap.firstSector);
            accepted = true;
        }
    }
    return accepted;
}

std::optional<VolumePlace> FreeSpaceWalk::recordZeroBelow(int64_t mftSector, const BootFields &boot)
{
    for (int64_t l = 1; l <= kMftSearchSectors && l <= mftSector; ++l) {
        const int64_t at = mftSector - l;
        countRead();
        const std::optional<int32_t> number = walk_.recordNumberAt(at);
        if (!number)
            continue;
        // Where record 0 lies if the MFT runs on unbroken to this record.
        const std::optional<int64_t> recordZero = sectorMinus(at, 2 * int64_t(*number));
        if (recordZero == int64_t(0))
            return std::nullopt;
        if (!recordZero || !walk_.recordAt(*recordZero, 0))
            continue;
        const std::optional<int64_t> mftDistance =
            clusterSectors(walk_.mftFirstClusterAt(*recordZero), boot.sectorsPerCluster);
        const std::optional<int64_t> start = mftDistance ? sectorMinus(*recordZero, *mftDistance) : std::nullopt;
        if (!start)
            return std::nullopt;
        return VolumePlace{*start, *recordZero, int(boot.sectorsPerCluster)};
    }
    return std::nullopt;
}

void FreeSpaceWalk::forwardWalk(const FreeGap &gap)
{
    gapFirst_ = gap.firstSector;
    int64_t start = int64_t(gap.firstSector);
    for (;;) {
        const std::optional<int64_t> next = forwardPass(start);
        if (!next || int64_t(gap.lastSector) - *next <= kGapFloor)
            return;
        start = *next;
    }
}

std::optional<int64_t> FreeSpaceWalk::forwardPass(int64_t start)
{
    for (int64_t n = 0; n < kForwardPassReads; ++n) {
        const int64_t at = sectorPlusSaturated(start, n);
        sectorsInGap_ = uint64_t(at) - gapFirst_;
        countRead();
        const uint8_t *bytes = walk_.sector(at);
        if (!bytes)
            continue;
        const ByteView view(bytes, kSectorBytes);
        if (const std::optional<BootFields> boot = bootFields(view, TotalSectorsField::All64Bits)) {
            const std::optional<int64_t> mft = sectorPlus(at, boot->mftDistance());
            if (mft && walk_.recordAt(*mft, 0)) {
                accept({at, *mft, int(boot->sectorsPerCluster)}, boot->totalSectors);
                return nextPassStart(sectorPlusSaturated(at, boot->totalSectors), at);
            }
            continue;
        }
        if (fileRecordNumber(view) != 0)
            continue;
        // Record 0 with the root five records on: the MFT itself.
        if (walk_.recordAt(sectorPlusSaturated(at, kRecordFiveDistance), int32_t(kRootRecord))) {
            if (const std::optional<int64_t> next = throughMft(at))
                return next;
            continue;
        }
        // Record 0 with $MFTMirr's record next: the MFT's mirror.
        if (walk_.recordAt(sectorPlusSaturated(at, kRecordOneDistance), 1))
            if (const std::optional<int64_t> next = throughMirror(at))
                return next;
    }
    return std::nullopt;
}

std::optional<int64_t> FreeSpaceWalk::throughMft(int64_t recordZero)
{
    const int64_t mftCluster = walk_.mftFirstClusterAt(recordZero);
    const std::optional<VolumePlace> place = placeThroughMft(
        walk_, mftCluster,
        [&](int sectorsPerCluster) -> std::optional<VolumePlace> {
            const std::optional<int64_t> distance = clusterSectors(mftCluster, sectorsPerCluster);
            const std::optional<int64_t> start = distance ? sectorMinus(recordZero, *distance) : std::nullopt;
            if (!start)
                return std::nullopt;
            return VolumePlace{*start, recordZero, sectorsPerCluster};
        },
        [](const VolumePlace &) { return true; });
    if (!place)
        return std::nullopt;
    const int64_t volumeSectors = walk_.volumeSectorsFromBitmapAt(recordZero);
    accept(*place, volumeSectors);
    if (volumeSectors == 0)
        return sectorPlusSaturated(recordZero, 1);
    return nextPassStart(sectorPlusSaturated(place->startSector, volumeSectors), recordZero);
}

std::optional<int64_t> FreeSpaceWalk::throughMirror(int64_t mirrorZero)
{
    // The mirror's record 1 ($MFTMirr) says where the mirror lies, record 0
    // where the MFT does: both clusters count from the volume's start.
    const int64_t mirrorCluster = walk_.mftFirstClusterAt(sectorPlusSaturated(mirrorZero, kRecordOneDistance));
    const int64_t mftCluster = walk_.mftFirstClusterAt(mirrorZero);
    const std::optional<VolumePlace> place = placeThroughMft(
        walk_, mftCluster,
        [&](int sectorsPerCluster) -> std::optional<VolumePlace> {
            const std::optional<int64_t> mirrorDistance = clusterSectors(mirrorCluster, sectorsPerCluster);
            const std::optional<int64_t> mftDistance = clusterSectors(mftCluster, sectorsPerCluster);
            const std::optional<int64_t> start =
                mirrorDistance ? sectorMinus(mirrorZero, *mirrorDistance) : std::nullopt;
            const std::optional<int64_t> mft = start && mftDistance ? sectorPlus(*start, *mftDistance) : std::nullopt;
            if (!mft)
                return std::nullopt;
            return VolumePlace{*start, *mft, sectorsPerCluster};
        },
        [&](const VolumePlace &candidate) { return walk_.recordAt(candidate.mftSector, 0); });
    if (!place)
        return std::nullopt;
    const int64_t volumeSectors = walk_.volumeSectorsFromBitmapAt(place->mftSector);
    accept(*place, volumeSectors);
    return nextPassStart(sectorPlusSaturated(place->startSector, volumeSectors), mirrorZero);
}

} // namespace

std::vector<FreeGap> freeGaps(const std::vector<PartitionInfo> &tablePartitions, uint64_t diskSectors)
{
    if (tablePartitions.empty())
        return {{0, diskSectors}};
    const auto endOf = [](const PartitionInfo &p) {
        const uint64_t end = p.startSector + p.sectorCount;
        return end < p.startSector ? UINT64_MAX : end;
    };
    std::vector<FreeGap> gaps;
    const uint64_t firstStart = tablePartitions.front().startSector;
    if (firstStart > uint64_t(kGapFloor))
        gaps.push_back({0, firstStart - 1});
    for (size_t i = 0; i + 1 < tablePartitions.size(); ++i) {
        const uint64_t end = endOf(tablePartitions[i]);
        const uint64_t nextStart = tablePartitions[i + 1].startSector;
        // Only when the next partition starts after this one ends: the
        // difference of overlapping partitions would wrap to a huge gap.
        if (nextStart > end && nextStart - end > uint64_t(kGapFloor))
            gaps.push_back({end, nextStart - 1});
    }
    const uint64_t end = endOf(tablePartitions.back());
    if (diskSectors > end && diskSectors - end > uint64_t(kGapFloor))
        gaps.push_back({end, diskSectors});
    return gaps;
}

void searchFreeSpace(EngineState &state, int diskNumber, std::vector<FoundPartition> &found, BarSpan bar)
{
    pumpEvents(state);
    const uint64_t diskSectors = diskSectorCount(*state.drives, diskNumber);

    state.tablePartitions.clear();
    for (const PartitionInfo &partition : state.partitions)
        if (partition.diskNumber == diskNumber && startsLikeBootSector(state.driveHandle, partition.startSector))
            state.tablePartitions.push_back(partition);
    std::stable_sort(state.tablePartitions.begin(), state.tablePartitions.end(),
                     [](const PartitionInfo &a, const PartitionInfo &b) { return a.startSector < b.startSector; });

    const std::vector<FreeGap> gaps = freeGaps(state.tablePartitions, diskSectors);
    uint64_t gapSectors = 0;
    for (const FreeGap &gap : gaps)
        gapSectors += gap.lastSector - gap.firstSector;
    FreeSpaceWalk walk(state, diskNumber, found, gapSectors, bar);
    for (size_t i = 0; i < gaps.size(); ++i) {
        if (i % kGapsPerEventPump == kGapsPerEventPump - 1 && !pumpEvents(state))
            break;
        walk.searchGap(gaps[i]);
    }
    state.ui->setScanValue(bar.to);
    state.ui->setStatus(QStringLiteral("从硬盘空闲空间寻找丢失分区完毕"));
}
