/*
 * Lists the children of a result-tree row on demand, using the row's read mark to tell whether
 * there is still work to do. The volume's position and cluster size come from its partition row,
 * the record number from the clicked row, and expandRecord receives them all.
 */
#include "preview/tree_clicks.h"

#include "engine/busy_scope.h"
#include "engine/result_tree.h"
#include "extract/expand_record.h"

#include <QStandardItem>

void on_treeView_doubleClicked(EngineState &state, const QModelIndex &index)
{
    if (state.idle == 0)
        return;
    // Any column may be clicked, but the tick is read from the row's name cell.
    QStandardItem *row = state.resultModel->itemFromIndex(index.sibling(index.row(), ColName));
    if (!row || index.model() != state.resultModel.get())
        return;
    const BusyScope busy(state);
    selectVolume(state, state.resultModel->itemFromIndex(partitionRowIndex(index)));
    state.fullRecycledPath = 0;
    state.copyMode = 0;
    // Only a full tick counts; a partially ticked row leaves this at 0.
    state.checkedExpansion = 0;
    state.scratchIcon = state.ui->folderIcon();
    if (row->checkState() == Qt::Checked)
        state.checkedExpansion = 1;

    if (rowText(row, ColRead) != QLatin1String("Y")) {
        // What a stopped listing left is listed again whole.
        const QPersistentModelIndex where(row->index());
        // Erasing succeeds only for a row whose last listing was stopped; without the removal its
        // children would appear twice.
        if (state.partlyListed.erase(where) != 0)
            row->removeRows(0, row->rowCount());
        setRowText(row, ColRead, QStringLiteral("Y"));
        const QStandardItem *volume = state.resultModel->itemFromIndex(partitionRowIndex(index));
        const uint64_t partitionStart = rowSector(volume, ColPartitionStart);
        const uint64_t mftStart = rowSector(volume, ColMftStart);
        const int32_t sectorsPerCluster = rowNumber(volume, ColClusterSectors);
        const int32_t recordNumber = rowNumber(row, ColRecordNumber);
        QString noPath;
        // The flag starts false so that the window is closed below only if this listing showed it.
        state.lateScanProgress.start();
        state.lateScanProgressShown = false;
        expandRecord(state, row, partitionStart, mftStart, recordNumber, sectorsPerCluster, 0, 1, noPath, 0);
        state.lateScanProgress.invalidate();
        if (state.lateScanProgressShown)
            state.ui->closeScanProgress();
        state.lateScanProgressShown = false;
        // Stopped: the rows listed so far stay, and the folder counts as
        // not read, so opening it again lists it whole.
        row = where.isValid() ? state.resultModel->itemFromIndex(where) : nullptr;
        // The row was fetched again through its persistent index, so one removed meanwhile is null
        // and skipped.
        if (state.stopping && row) {
            setRowText(row, ColRead, QStringLiteral("N"));
            state.partlyListed.insert(QPersistentModelIndex(row->index()));
        }
    }
}
