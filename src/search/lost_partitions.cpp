// The lost-partition command and the trees of the volumes it finds.
#include "search/lost_partitions.h"

#include "engine/result_tree.h"
#include "extract/expand_record.h"
#include "ntfs/mft_record.h"
#include "search/disk_search.h"
#include "search/free_space_search.h"

#include <QStandardItem>
#include <algorithm>

void findLostPartitions(EngineState &state, int diskNumber)
{
    state.tablePartitions.clear();
    std::vector<FoundPartition> found;
    state.ui->setStatus(QStringLiteral("正在寻找丢失的分区"));
    state.searchResultMode = 1;

    searchFreeSpace(state, diskNumber, found);
    searchDisk(state, diskNumber, found);
    // A search that was stopped still shows the volumes it had found:
    // their trees are made unless the person stops again.
    const bool searchStopped = state.stopping;
    state.stopping = false;
    state.ui->clearStopRequest();

    std::stable_sort(found.begin(), found.end(),
                     [](const FoundPartition &a, const FoundPartition &b) { return a.startSector < b.startSector; });

    int rowsMade = 0;
    for (const FoundPartition &volume : found) {
        if (!pumpEvents(state))
            break;
        state.mftExtents = volume.mftExtents;
        const uint64_t mftSector = uint64_t(volume.mftExtents.front().firstSector);

        state.scratchIcon = state.ui->driveIcon();
        QStandardItem *volumeRow = addVolumeRow(
            state.resultModel.get(),
            new QStandardItem(state.scratchIcon, QStringLiteral("恢复的分区%1").arg(QString::number(rowsMade + 1))),
            {});
        setRowText(volumeRow, ColPartitionStart, QString::number(volume.startSector));
        setRowText(volumeRow, ColMftStart, QString::number(mftSector - volume.startSector));
        setRowText(volumeRow, ColClusterSectors, QString::number(volume.sectorsPerCluster));
        setRowText(volumeRow, ColRead, kFoundVolumeTag);
        setRowText(volumeRow, ColFileSystem, QStringLiteral("NTFS"));
        volumeRow->setCheckable(true);
        volumeRow->setUserTristate(true);
        Volume kept;
        kept.diskNumber = diskNumber;
        kept.startSector = volume.startSector;
        kept.mftRelativeSector = mftSector - volume.startSector;
        kept.sectorsPerCluster = volume.sectorsPerCluster;
        kept.mftExtents = volume.mftExtents;
        attachVolume(state, volumeRow, std::move(kept));

        QString noDestination;
        expandRecord(state, volumeRow, volume.startSector, mftSector, int32_t(kRootRecord),
                     int32_t(volume.sectorsPerCluster), 0, 0, noDestination, 0);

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
