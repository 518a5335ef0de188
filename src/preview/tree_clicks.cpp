#include "preview/tree_clicks.h"

#include "browse/folder_listing.h"
#include "engine/busy_scope.h"
#include "engine/result_tree.h"

#include <QStandardItem>

void on_treeView_doubleClicked(EngineState &state, const QModelIndex &index)
{
    if (state.idle == 0)
        return;
    QStandardItem *row = state.resultModel->itemFromIndex(index.sibling(index.row(), ColName));
    if (!row || index.model() != state.resultModel.get())
        return;
    const BusyScope busy(state);
    ListingOptions options;
    options.givenRowIsRecord = true;
    // The rows of a ticked folder are born ticked.
    options.ticked = row->checkState() == Qt::Checked;

    if (rowText(row, ColRead) != QLatin1String("Y")) {
        // What a stopped listing left is listed again whole.
        const QPersistentModelIndex where(row->index());
        if (state.partlyListed.erase(where) != 0)
            row->removeRows(0, row->rowCount());
        setRowText(row, ColRead, QStringLiteral("Y"));
        const std::shared_ptr<Volume> volume =
            rowVolume(state, state.resultModel->itemFromIndex(partitionRowIndex(index)));
        const RecordNumber recordNumber = RecordNumber(rowNumber(row, ColRecordNumber));
        state.lateScanProgress.start();
        state.lateScanProgressShown = false;
        // A row that keeps no volume has nothing to list.
        if (volume)
            listRecord(state, row, *volume, recordNumber, options);
        state.lateScanProgress.invalidate();
        if (state.lateScanProgressShown)
            state.ui->closeScanProgress();
        state.lateScanProgressShown = false;
        // Stopped: the rows listed so far stay, and the folder counts as
        // not read, so opening it again lists it whole.
        row = where.isValid() ? state.resultModel->itemFromIndex(where) : nullptr;
        if (state.stopping && row) {
            setRowText(row, ColRead, QStringLiteral("N"));
            state.partlyListed.insert(QPersistentModelIndex(row->index()));
        }
    }
}
