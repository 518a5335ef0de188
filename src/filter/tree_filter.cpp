#include "filter/tree_filter.h"

#include "deleted/deleted_files.h"
#include "engine/busy_scope.h"
#include "engine/result_tree.h"
#include "ntfs/mft_record.h"
#include "preview/tree_clicks.h"
#include "selection/ticks.h"

#include <QPersistentModelIndex>
#include <QStandardItem>
#include <QStandardItemModel>

#include <set>

namespace {

bool isUnopenedFolder(const QStandardItem *row)
{
    return row->parent() && rowText(row, ColRead) == QLatin1String("N");
}

// Puts the unopened folder rows at and below `row` on `pending`, the last
// in tree order first, so that taking from the back walks depth first in
// row order.
void collectUnopened(QStandardItem *row, std::vector<QPersistentModelIndex> &pending)
{
    for (int i = row->rowCount() - 1; i >= 0; --i)
        if (QStandardItem *child = row->child(i, ColName))
            collectUnopened(child, pending);
    if (isUnopenedFolder(row))
        pending.emplace_back(row->index());
}

// Whether any folder row waits to be read.
bool anyUnopenedFolder(const QStandardItem *row)
{
    if (isUnopenedFolder(row))
        return true;
    for (int i = 0; i < row->rowCount(); ++i)
        if (const QStandardItem *child = row->child(i, ColName); child && anyUnopenedFolder(child))
            return true;
    return false;
}

// Volume rows whose deleted files were not searched for yet: no top-level
// row of deleted files names their start sector.
std::vector<int> volumesWithoutDeletedRows(QStandardItemModel *model)
{
    std::set<QString> searched;
    for (int i = 0; i < model->rowCount(); ++i)
        if (const QStandardItem *top = model->item(i, ColName); top && topRowKind(top) == TopRowKind::DeletedFiles)
            searched.insert(rowText(top, ColPartitionStart));
    std::vector<int> rows;
    for (int i = 0; i < model->rowCount(); ++i)
        if (const QStandardItem *top = model->item(i, ColName);
            top && isVolumeRow(top) && !isCollectionRow(top) && searched.count(rowText(top, ColPartitionStart)) == 0)
            rows.push_back(i);
    return rows;
}

QString matchesStatus(int count)
{
    return QStringLiteral("筛选：找到 %1 个匹配的文件").arg(count);
}

} // namespace

CommandOutcome listUnopenedFolders(EngineState &state)
{
    if (state.idle == 0)
        return CommandOutcome::NotRun;
    QStandardItemModel *model = state.resultModel.get();
    bool anyWaiting = false;
    for (int i = 0; i < model->rowCount() && !anyWaiting; ++i)
        if (const QStandardItem *top = model->item(i, ColName))
            anyWaiting = anyUnopenedFolder(top);
    if (!anyWaiting)
        return CommandOutcome::Done;

    // Each folder is listed by the double-click command, which holds the
    // engine busy while it runs; between folders this walk pumps the
    // events itself so that "取消" is seen. The rows a listing adds are
    // the only new ones, so only they are looked at for more folders.
    FolderRowVisits visits(*model);
    std::vector<QPersistentModelIndex> pending;
    for (int i = model->rowCount() - 1; i >= 0; --i)
        if (QStandardItem *top = model->item(i, ColName))
            collectUnopened(top, pending);
    int passedOver = 0;
    int listed = 0;
    state.stopping = false;
    state.ui->clearStopRequest();
    state.ui->setScanRange(0, 0);
    state.ui->showScanProgress();
    while (!pending.empty()) {
        const QPersistentModelIndex where = pending.back();
        pending.pop_back();
        QStandardItem *folder = where.isValid() ? model->itemFromIndex(where) : nullptr;
        if (!folder || !isUnopenedFolder(folder))
            continue;
        // A folder above it, or listed elsewhere in its volume, is the same
        // folder: a damaged index.
        if (!visits.firstOpening(folder)) {
            ++passedOver;
            continue;
        }
        state.ui->setStatus(QStringLiteral("正在查找：已列出 %1 个文件夹").arg(listed));
        if (!pumpEvents(state))
            break;
        // A folder listed for a while closes the window it opened late;
        // the walk goes on under its own.
        state.ui->showScanProgress();
        on_treeView_doubleClicked(state, folder->index());
        if (state.stopping)
            break;
        ++listed;
        folder = where.isValid() ? model->itemFromIndex(where) : nullptr;
        if (!folder)
            continue;
        for (int i = folder->rowCount() - 1; i >= 0; --i)
            if (QStandardItem *child = folder->child(i, ColName); child && isUnopenedFolder(child))
                pending.emplace_back(child->index());
    }
    state.ui->closeScanProgress();
    if (passedOver != 0)
        state.ui->notice(QStringLiteral("filter: %1 folder rows name a folder listed above them or elsewhere in "
                                        "their volume (a damaged index); each folder is listed once")
                             .arg(passedOver));
    if (state.stopping) {
        state.ui->setStatus(QStringLiteral("%1：已列出 %2 个文件夹").arg(kStoppedStatus).arg(listed));
        return CommandOutcome::Stopped;
    }
    return CommandOutcome::Done;
}

int forEachFilteredRow(QStandardItemModel *model, const RowMatcher &matcher,
                       const std::function<void(QStandardItem *row, bool shown)> &visit)
{
    int matches = 0;
    // Whether `row` is shown; its rows are visited first, the row itself
    // after them, once that is known.
    std::function<bool(QStandardItem *)> walk = [&](QStandardItem *row) -> bool {
        if (isFileRow(row)) {
            const bool match = matcher.matches(row);
            matches += match ? 1 : 0;
            visit(row, match);
            return match;
        }
        bool any = false;
        for (int i = 0; i < row->rowCount(); ++i)
            if (QStandardItem *child = row->child(i, ColName))
                any = walk(child) || any;
        visit(row, any);
        return any;
    };
    for (int i = 0; i < model->rowCount(); ++i)
        if (QStandardItem *top = model->item(i, ColName))
            walk(top);
    return matches;
}

std::vector<QStandardItem *> matchingFileRows(QStandardItemModel *model, const RowMatcher &matcher)
{
    std::vector<QStandardItem *> rows;
    forEachFilteredRow(model, matcher, [&rows](QStandardItem *row, bool shown) {
        if (shown && isFileRow(row))
            rows.push_back(row);
    });
    return rows;
}

FilterResult runRowFilter(EngineState &state, const RowFilter &filter)
{
    FilterResult result;
    if (state.idle == 0)
        return result;
    if (filter.isEmpty()) {
        state.ui->setStatus(QStringLiteral("已清除筛选"));
        result.outcome = CommandOutcome::Done;
        return result;
    }
    CommandOutcome listing = CommandOutcome::Done;
    if (filter.deletedOnly) {
        // Deleted files are found by their own search, once per volume.
        for (const int volumeRow : volumesWithoutDeletedRows(state.resultModel.get())) {
            listing = findDeletedFiles(state, volumeRow);
            if (state.stopping)
                break;
        }
        if (listing != CommandOutcome::Stopped)
            listing = CommandOutcome::Done;
    } else {
        listing = listUnopenedFolders(state);
    }
    result.matchingFiles = int(matchingFileRows(state.resultModel.get(), RowMatcher(filter)).size());
    if (listing == CommandOutcome::Stopped) {
        state.ui->setStatus(
            QStringLiteral("%1：只查找了已列出的文件夹，%2").arg(kStoppedStatus, matchesStatus(result.matchingFiles)));
        result.outcome = CommandOutcome::Stopped;
        return result;
    }
    state.ui->setStatus(matchesStatus(result.matchingFiles));
    result.outcome = listing;
    return result;
}

FilterResult tickMatchingFiles(EngineState &state, const RowFilter &filter)
{
    FilterResult result;
    if (state.idle == 0)
        return result;
    const BusyScope busy(state);
    // Ticked one by one, and the rows above each parent set once after.
    std::vector<QStandardItem *> rows = matchingFileRows(state.resultModel.get(), RowMatcher(filter));
    std::set<QStandardItem *> parents;
    for (QStandardItem *row : rows) {
        row->setCheckState(Qt::Checked);
        parents.insert(row->parent());
    }
    for (QStandardItem *parent : parents)
        if (parent->rowCount() > 0)
            if (QStandardItem *child = parent->child(0, ColName))
                propagateCheckUpward(child);
    // Any earlier size total no longer describes the ticks.
    state.selectionTotal = 0;
    result.matchingFiles = int(rows.size());
    state.ui->setStatus(QStringLiteral("已勾选 %1 个匹配的文件").arg(rows.size()));
    result.outcome = CommandOutcome::Done;
    return result;
}
