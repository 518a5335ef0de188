// Shared pieces of the lost-partition searches: sector reads, what one
// sector tells, the way from an MFT back to its volume, the acceptance.
#include "search/search_walk.h"

#include "engine/extent_map.h"
#include "ntfs/boot_sector.h"
#include "ntfs/bytes.h"
#include "ntfs/mft_record.h"

namespace {

// The cluster sizes a volume found through its MFT is tried with when the
// assumed 8 sectors find no boot sector that agrees.
constexpr int kOtherClusterSizes[] = {1, 2, 4, 16, 32, 64, 128};

// On-disk sector counts are unsigned 64-bit. A value of 2^63 or more would turn negative in the
// signed arithmetic used here, so it is held at INT64_MAX.
int64_t cappedSectors(uint64_t sectors)
{
    return sectors > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(sectors);
}

} // namespace

std::optional<int64_t> sectorPlus(int64_t a, int64_t b)
{
    int64_t sum = 0;
    // Both arguments may be negative, so the sign of the sum is tested as well as the overflow: 10
    // + (-12) fits 64 bits but gives none.
    if (__builtin_add_overflow(a, b, &sum) || sum < 0)
        return std::nullopt;
    return sum;
}

std::optional<int64_t> sectorMinus(int64_t a, int64_t b)
{
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference) || difference < 0)
        return std::nullopt;
    return difference;
}

int64_t sectorPlusSaturated(int64_t a, int64_t b)
{
    int64_t sum = 0;
    // An overflow in either direction yields INT64_MAX, which is right only because callers pass
    // values >= 0.
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// The walk keeps references to the engine state and the result list, so both must outlive it.
SearchWalk::SearchWalk(EngineState &engineState, int disk, std::vector<FoundPartition> &foundVolumes)
    : state(engineState), diskNumber(disk), found(foundVolumes), reads_(engineState.driveHandle)
{
}

const uint8_t *SearchWalk::sector(int64_t sector)
{
    // The sign test has to come before the cast: -1 would otherwise become a huge unsigned sector
    // number.
    return sector < 0 || state.stopping ? nullptr : reads_.sector(uint64_t(sector));
}

std::optional<int64_t> clusterSectors(int64_t clusters, int64_t sectorsPerCluster)
{
    int64_t sectors = 0;
    // Only overflow gives none. A negative cluster count passes through, -3 clusters of 8 sectors
    // giving -24, and is left for sectorPlus or sectorMinus to reject.
    if (__builtin_mul_overflow(clusters, sectorsPerCluster, &sectors))
        return std::nullopt;
    return sectors;
}

std::optional<BootFields> bootFields(ByteView view, TotalSectorsField total)
{
    if (!isNtfsBootSector(view))
        return std::nullopt;
    BootFields fields;
    fields.totalSectors =
        cappedSectors(total == TotalSectorsField::Low48Bits ? volumeSectors48(view) : volumeSectors64(view));
    fields.sectorsPerCluster = view.u8(kSectorsPerClusterOffset);
    // The cast to 32 bits keeps the sign: stored bytes FF FF FF FF become cluster -1, not
    // 4294967295.
    fields.mftCluster = int32_t(view.u32(kMftClusterOffset));
    return fields;
}

std::optional<int32_t> fileRecordNumber(ByteView view)
{
    if (!hasRecordSignature(view) || !firstSectorUsnMatches(view))
        return std::nullopt;
    return int32_t(view.u32(kRecordNumberOffset));
}

std::optional<BootFields> SearchWalk::bootSectorAt(int64_t sector, TotalSectorsField total)
{
    const uint8_t *bytes = this->sector(sector);
    if (!bytes)
        return std::nullopt;
    return bootFields(ByteView(bytes, kSectorBytes), total);
}

std::optional<int32_t> SearchWalk::recordNumberAt(int64_t sector)
{
    const uint8_t *bytes = this->sector(sector);
    if (!bytes)
        return std::nullopt;
    return fileRecordNumber(ByteView(bytes, kSectorBytes));
}

bool SearchWalk::recordAt(int64_t sector, int32_t number)
{
    const std::optional<int32_t> atSector = recordNumberAt(sector);
    // The presence test comes first, so an unreadable sector matches no number, not even 0.
    return atSector && *atSector == number;
}

int64_t SearchWalk::mftFirstClusterAt(int64_t sector)
{
    // This probe reads through the drive handle and not through sector(), so the stopping check
    // made there does not cover it.
    return sector < 0 ? 0 : mftFirstCluster(state.driveHandle, uint64_t(sector));
}

int64_t SearchWalk::volumeSectorsFromBitmapAt(int64_t mftSector)
{
    return mftSector < 0 ? 0 : cappedSectors(volumeSectorsFromBitmap(state.driveHandle, uint64_t(mftSector)));
}

void SearchWalk::accept(const VolumePlace &place)
{
    // The volume's boot sector may be gone: its records are taken as
    // records of the drive's usual size.
    MftExtentList extents;
    appendMftMap(state.driveHandle, defaultRecordBytes(state.driveHandle.sectorBytes()),
                 Sector(uint64_t(place.startSector)), Sector(uint64_t(place.mftSector)), place.sectorsPerCluster,
                 extents);
    // A volume without extents must stay out of the list, because findLostPartitions takes
    // mftExtents.front() of each entry. Places are not compared with earlier ones, so accepting
    // the same place twice adds two entries.
    if (!extents.empty())
        found.push_back({uint64_t(place.startSector), place.sectorsPerCluster, extents});
    state.ui->setStatus(
        QStringLiteral("已找到的分区数:%1,正在寻找下个分区请稍等...").arg(QString::number(found.size())));
}

std::optional<VolumePlace> placeThroughMft(SearchWalk &walk, int64_t mftCluster,
                                           const std::function<std::optional<VolumePlace>(int)> &placeFor,
                                           const std::function<bool(const VolumePlace &)> &holds)
{
    const auto agreeing = [&](int sectorsPerCluster) -> std::optional<VolumePlace> {
        const std::optional<VolumePlace> place = placeFor(sectorsPerCluster);
        if (!place)
            return std::nullopt;
        const std::optional<BootFields> boot = walk.bootSectorAt(place->startSector, TotalSectorsField::All64Bits);
        // The boot sector must confirm both the size being tried and the MFT cluster. With byte 13
        // equal to 4, the tries with 8, 1 and 2 fail here and the one with 4 can pass.
        if (!boot || boot->sectorsPerCluster != sectorsPerCluster || boot->mftCluster != mftCluster || !holds(*place))
            return std::nullopt;
        return place;
    };
    if (const std::optional<VolumePlace> assumed = agreeing(kAssumedSectorsPerCluster))
        return assumed;
    for (const int sectorsPerCluster : kOtherClusterSizes)
        if (const std::optional<VolumePlace> other = agreeing(sectorsPerCluster))
            return other;
    // No boot sector agreed, so the assumed size is used on the strength of `holds` alone. Both
    // callbacks can run a second time for 8 sectors and should give the same answer again.
    const std::optional<VolumePlace> assumed = placeFor(kAssumedSectorsPerCluster);
    if (assumed && holds(*assumed))
        return assumed;
    return std::nullopt;
}
