// The lost-partition command and the trees of the volumes it finds.
#include "search/lost_partitions.h"

#include "browse/folder_listing.h"
#include "disk/size_text.h"
#include "engine/index_walk.h"
#include "engine/result_tree.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/boot_sector.h"
#include "ntfs/mft_record.h"
#include "search/disk_search.h"
#include "search/free_space_search.h"

#include <QStandardItem>
#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The cluster bitmap's record: one bit per cluster of the volume.
constexpr uint32_t kBitmapRecord = 6;
constexpr uint64_t kBitsPerByte = 8;

// The size in bytes of the found volume `found`, whose MFT starts at
// mftSector; 0 when nothing tells it. Its boot sector counts its sectors
// (the backup boot sector after them is the volume's too) when it is the
// boot sector of this very volume: volumes found at one start (an old
// volume under a newer one) share the sector at the start, and it
// describes only the one whose cluster size and MFT place it names.
// Otherwise the volume's own cluster bitmap ($Bitmap, record 6 of its MFT)
// has a bit per cluster: its size in bytes x 8 clusters (rounded up to 64
// clusters, as the bitmap is kept in whole 8-byte words).
uint64_t foundVolumeBytes(EngineState &state, Volume &volume, const FoundPartition &found, uint64_t mftSector)
{
    std::array<uint8_t, kSectorBytes> sector{};
    if (state.driveHandle.read(state.driveHandle.sectorToByte(found.startSector), sector.data(), sector.size())) {
        const ByteView boot(sector.data(), sector.size());
        if (isNtfsBootSector(boot)) {
            const VolumeGeometry geometry = volumeGeometry(boot, found.startSector);
            const uint64_t sectors = volumeSectors64(boot);
            if (geometry.sectorsPerCluster == found.sectorsPerCluster && geometry.mftSector == mftSector && sectors != 0
                && sectors < UINT64_MAX / state.driveHandle.sectorBytes())
                return state.driveHandle.sectorToByte(sectors + 1);
        }
    }
    const std::optional<MftRecord> bitmap = readFixedUpRecord(volume, kBitmapRecord);
    if (!bitmap)
        return 0;
    const ByteView record = bitmap->view();
    const std::optional<uint64_t> data = findAttribute(record, kDataType, kDataSearch);
    if (!data || isResident(record, *data))
        return 0;
    const unsigned __int128 bytes = (unsigned __int128)dataSize48(record, *data) * kBitsPerByte
        * uint64_t(std::max<int64_t>(found.sectorsPerCluster, 0)) * state.driveHandle.sectorBytes();
    return bytes > UINT64_MAX ? 0 : uint64_t(bytes);
}

} // namespace

void findLostPartitions(EngineState &state, int diskNumber)
{
    state.tablePartitions.clear();
    std::vector<FoundPartition> found;
    state.ui->setStatus(QStringLiteral("正在寻找丢失的分区"));
    state.searchResultMode = 1;

    // One bar over both searches: the walk through the free space takes
    // the longer.
    constexpr BarSpan kFreeSpaceBar{0, 700};
    constexpr BarSpan kDiskSearchBar{700, kSearchBarSteps};
    state.ui->setScanRange(0, kSearchBarSteps);
    searchFreeSpace(state, diskNumber, found, kFreeSpaceBar);
    searchDisk(state, diskNumber, found, kDiskSearchBar);
    // A search that was stopped still shows the volumes it had found:
    // their trees are made unless the person stops again.
    const bool searchStopped = state.stopping;
    state.stopping = false;
    state.ui->clearStopRequest();

    std::stable_sort(found.begin(), found.end(),
                     [](const FoundPartition &a, const FoundPartition &b) { return a.startSector < b.startSector; });

    // Listing the found volumes' roots has a bar of its own: the records of
    // their maps, as a scan of one volume has.
    int64_t records = 0;
    for (const FoundPartition &volume : found)
        for (const MftExtent &extent : volume.mftExtents)
            records += std::max<int64_t>(extent.recordCount, 0);
    state.listedEntries = 0;
    state.ui->setScanRange(0, int(std::min<int64_t>(records, INT32_MAX)));

    int rowsMade = 0;
    for (const FoundPartition &volume : found) {
        if (!pumpEvents(state))
            break;
        const uint64_t mftSector = uint64_t(volume.mftExtents.front().firstSector);

        QStandardItem *volumeRow = addVolumeRow(
            state.resultModel.get(),
            new QStandardItem(state.ui->driveIcon(), QStringLiteral("恢复的分区%1").arg(QString::number(rowsMade + 1))),
            {});
        // Found without a boot sector to trust: its records are of the
        // drive's usual size.
        Volume kept = volumeOn(state.driveHandle, diskNumber);
        kept.startSector = volume.startSector;
        kept.mftRelativeSector = mftSector - volume.startSector;
        kept.sectorsPerCluster = volume.sectorsPerCluster;
        kept.mftExtents = volume.mftExtents;
        // Two volumes found at one start (an old one under a newer one) are
        // told apart by their sizes.
        if (const uint64_t bytes = foundVolumeBytes(state, kept, volume, mftSector))
            setRowText(volumeRow, ColSize, formatBytes(bytes));
        setRowText(volumeRow, ColPartitionStart, QString::number(volume.startSector));
        setRowText(volumeRow, ColMftStart, QString::number(mftSector - volume.startSector));
        setRowText(volumeRow, ColClusterSectors, QString::number(volume.sectorsPerCluster));
        setRowText(volumeRow, ColRead, kFoundVolumeTag);
        setRowText(volumeRow, ColFileSystem, QStringLiteral("NTFS"));
        volumeRow->setCheckable(true);
        volumeRow->setUserTristate(true);
        const std::shared_ptr<Volume> attached = attachVolume(state, volumeRow, std::move(kept));
        listRecord(state, volumeRow, *attached, kRootRecord);

        // A volume whose root lists nothing gets no row.
        if (volumeRow->rowCount() == 0)
            state.resultModel->removeRow(volumeRow->row());
        else
            ++rowsMade;
        state.ui->setStatus(QStringLiteral("正在构建分区%1的目录树").arg(QString::number(rowsMade)));
    }
    state.ui->setStatus(QStringLiteral("构建目录树完毕，请勾选需要恢复的数据，右击复制出来。"));
    if (searchStopped)
        state.stopping = true;
}
