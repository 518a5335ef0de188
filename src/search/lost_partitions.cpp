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
    state.foundPartitions.clear();
    state.ui->setStatus(QStringLiteral("正在寻找丢失的分区"));
    state.searchResultMode = 1;

    searchFreeSpace(state, diskNumber);
    searchDisk(state, diskNumber);
    // A search that was stopped still shows the volumes it had found:
    // their trees are made unless the person stops again.
    const bool searchStopped = state.stopping;
    state.stopping = false;
    state.ui->clearStopRequest();

    std::stable_sort(state.foundPartitions.begin(), state.foundPartitions.end(),
                     [](const FoundPartition &a, const FoundPartition &b) { return a.startSector < b.startSector; });

    size_t k = 0;
    while (k < state.foundPartitions.size()) {
        if (!pumpEvents(state)) {
            // Found volumes keep their place by row: those without a row
            // are let go.
            state.foundPartitions.resize(k);
            break;
        }
        const FoundPartition found = state.foundPartitions[k];
        state.mftExtents = found.mftExtents;
        const uint64_t mftSector = uint64_t(found.mftExtents.front().firstSector);

        state.scratchIcon = state.ui->driveIcon();
        QStandardItem *volumeRow = addVolumeRow(
            state.resultModel.get(),
            new QStandardItem(state.scratchIcon, QStringLiteral("恢复的分区%1").arg(QString::number(k + 1))), {});
        setRowText(volumeRow, ColPartitionStart, QString::number(found.startSector));
        setRowText(volumeRow, ColMftStart, QString::number(mftSector - found.startSector));
        setRowText(volumeRow, ColClusterSectors, QString::number(found.sectorsPerCluster));
        setRowText(volumeRow, ColRead, kFoundVolumeTag);
        setRowText(volumeRow, ColFileSystem, QStringLiteral("NTFS"));
        volumeRow->setCheckable(true);
        volumeRow->setUserTristate(true);

        QString noDestination;
        expandRecord(state, volumeRow, found.startSector, mftSector, int32_t(kRootRecord),
                     int32_t(found.sectorsPerCluster), 0, 0, noDestination, 0);

        if (volumeRow->rowCount() == 0) {
            state.resultModel->removeRow(volumeRow->row());
            state.foundPartitions.erase(state.foundPartitions.begin() + long(k));
        } else {
            ++k;
        }
        state.ui->setStatus(QStringLiteral("正在构建分区%1的目录树").arg(QString::number(k)));
    }
    state.ui->setStatus(QStringLiteral("构建目录树完毕，请勾选需要恢复的数据，右击复制出来。"));
    if (searchStopped)
        state.stopping = true;
}
