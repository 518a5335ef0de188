#include "selection/selection_size.h"

#include "engine/busy_scope.h"
#include "engine/folder_walk.h"

#include "disk/size_text.h"
#include "engine/record_readers.h"
#include "engine/result_tree.h"
#include "ntfs/attribute_list.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/index.h"
#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"
#include "selection/ticks.h"
#include "volume/non_resident.h"

#include <QStandardItem>

#include <array>
#include <optional>

namespace {

// The running status is shown when the record count modulo this period
// equals kStatusPhase: every 17th record.
constexpr int32_t kStatusPeriod = 17;
constexpr int32_t kStatusPhase = 8;

void addDataSize(EngineState &state, ByteView record, uint64_t p)
{
    ++state.selectionFileCount;
    if (isResident(record, p))
        state.selectionTotal += valueLength16(record, p);
    else
        state.selectionTotal += dataSize48(record, p);
}

// The stop action ("终止计算文本大小") or a stop of the command that asked
// for the size.
bool stopped(const EngineState &state)
{
    return state.sizeCalcEnabled == 0 || state.stopping;
}

void showRunningTotal(EngineState &state, const SizeRun &run)
{
    // At most every few milliseconds (see pumpEventsSpaced): a pump per
    // 17 records would cost more than the records.
    constexpr qint64 kShowIntervalMs = 50;
    const QElapsedTimer &since = state.sinceListingPump;
    if (since.isValid() && since.elapsed() < kShowIntervalMs)
        return;
    state.ui->setStatus(QStringLiteral("正在计算选中的文件大小：") + formatBytes(state.selectionTotal)
                        + QStringLiteral(" 文件个数:") + QString::number(run.records));
    pumpEventsSpaced(state);
}

// The size walk's visitor: every record the walk reads counts, a file adds
// its data size, a folder's children are walked in turn.
class SizeVisitor final : public FolderVisitor {
public:
    SizeVisitor(EngineState &state, SizeRun &run, Volume &volume) : state_(state), run_(run), volume_(volume) {}

    void recordRead() override
    {
        ++run_.records;
        // Not again on the way out of a stopped walk.
        if (run_.records % kStatusPeriod == kStatusPhase && !stopped(state_))
            showRunningTotal(state_, run_);
    }

    void file(const WalkedRecord &file) override
    {
        if (file.dataRecord) {
            dataSizeOf(state_, volume_, *file.dataRecord);
            return;
        }
        const ByteView record = file.base->view();
        if (const std::optional<uint64_t> data = findAttribute(record, kDataType, kDataSearch))
            addDataSize(state_, record, *data);
    }

    bool enterFolder(const WalkedRecord &) override { return !stopped(state_); }

    void child(const FolderChild &child, int32_t depth) override
    {
        if (!stopped(state_))
            walkRecord(state_, volume_, child.record, child.name, depth, *this, run_.guard);
    }

    // What the walk could not measure: a record that did not read, index
    // blocks that did not, a folder too deep. The total leaves them out
    // and says so.
    void lostRecord(RecordNumber, const QString &, RecordProblem) override { ++run_.unmeasured; }
    void unreadableIndex(uint64_t blocks) override { run_.unmeasured += blocks; }
    void tooDeep(RecordNumber, const QString &, int32_t) override { ++run_.unmeasured; }

private:
    EngineState &state_;
    SizeRun &run_;
    Volume &volume_;
};

} // namespace

void measureRecord(EngineState &state, SizeRun &run, Volume &volume, RecordNumber recordNumber)
{
    if (stopped(state))
        return;
    state.ui->hidePreview();
    SizeVisitor visitor(state, run, volume);
    walkRecord(state, volume, recordNumber, QString(), 0, visitor, run.guard);
}

void dataSizeOf(EngineState &state, Volume &volume, RecordNumber recordNumber)
{
    if (const std::optional<RecordAttribute> data = readRecordAttribute(
            volume.drive, volume.mftExtents, volume.recordBytes(), recordNumber, kDataType, kExtensionDataSearch))
        addDataSize(state, data->view(), data->position);
}

void sumTickedRows(EngineState &state, SizeRun &run, QStandardItem *item)
{
    if (stopped(state))
        return;
    forEachChildRow(state, item, [&](QStandardItem *child) {
        const std::shared_ptr<Volume> volume = rowVolume(state, topLevelItem(child));
        const RecordNumber recordNumber = RecordNumber(rowNumber(child, ColRecordNumber));
        const int check = checkValue(child);
        if (isTristateItem(child)) {
            if (check == Qt::PartiallyChecked || (check == Qt::Checked && run.insideCollection))
                sumTickedRows(state, run, child);
            else if (check == Qt::Checked && volume)
                measureRecord(state, run, *volume, recordNumber);
        } else if (check == Qt::Checked) {
            if (const std::optional<CarvedRange> range = carvedRange(child)) {
                // A file found by its bytes: its length is all there is.
                state.selectionTotal += range->byteLength;
                ++state.selectionFileCount;
                ++run.records;
            } else if (volume) {
                measureRecord(state, run, *volume, recordNumber);
            }
        }
    });
}

void StopFileSize(EngineState &state)
{
    state.sizeCalcEnabled = 0;
}

SizeResult SelectedFileSize(EngineState &state)
{
    if (state.idle != 1)
        return {};
    const BusyScope busy(state);
    return measureTickedRows(state);
}

SizeResult measureTickedRows(EngineState &state)
{
    if (state.selectionTotal != 0)
        return {CommandOutcome::Done, 0};
    // A stop asked for while nothing was running must not cut this run short.
    state.sizeCalcEnabled = 1;
    SizeRun run;
    state.sizeMode = 1;
    state.selectionFileCount = 0;
    state.ui->setStatus(QStringLiteral("正在计算文件大小"));

    QStandardItemModel *model = state.resultModel.get();
    for (int i = 0; i < model->rowCount(); ++i) {
        // Each folder of a volume row is measured once in this command,
        // however many ticked rows or index entries name it.
        run.guard.folders.clear();
        QStandardItem *row = model->item(i, 0);
        if (!row || !(isVolumeRow(row) || topRowKind(row) == TopRowKind::Carved) || !isTristateItem(row))
            continue;
        // A row that keeps no volume has nothing to read but its carved
        // files' lengths.
        const std::shared_ptr<Volume> volume = rowVolume(state, row);
        const QString tag = rowText(row, ColRead);
        const bool collection = isCollectionRow(row);
        const int check = checkValue(row);
        if (check == Qt::PartiallyChecked) {
            if (collection)
                run.insideCollection = true;
            sumTickedRows(state, run, row);
        } else if (check == Qt::Checked) {
            if (collection) {
                run.insideCollection = true;
                sumTickedRows(state, run, row);
            } else if (volume && tag != kFormattedTag) {
                measureRecord(state, run, *volume, kRootRecord);
            } else if (volume) {
                for (int c = 0;; ++c) {
                    // Looked up again each time: the pumps inside may have
                    // rebuilt the tree.
                    row = state.resultModel->item(i, 0);
                    if (!row || c >= row->rowCount())
                        break;
                    if (QStandardItem *child = row->child(c, 0))
                        measureRecord(state, run, *volume, RecordNumber(rowNumber(child, ColRecordNumber)));
                }
            }
        }
        // The pumps inside may have rebuilt the tree.
        model = state.resultModel.get();
    }

    if (stopped(state)) {
        // A part of the selection is not a total: say so, and measure
        // again next time.
        state.ui->setStatus(QStringLiteral("已取消：已计算的文件大小：") + formatBytes(state.selectionTotal)
                            + QStringLiteral(" 文件个数:") + QString::number(run.records));
        state.selectionTotal = 0;
        state.sizeCalcEnabled = 1;
        return {CommandOutcome::Stopped, run.records};
    }
    const QString unmeasured = run.unmeasured == 0
        ? QString()
        : QStringLiteral("；另有 %1 处无法计算（记录或索引无法读取，或文件夹层次过深），未计入").arg(run.unmeasured);
    state.ui->setStatus(QStringLiteral("计算完毕,选中的文件大小：") + formatBytes(state.selectionTotal)
                        + QStringLiteral(" 文件个数:") + QString::number(run.records) + unmeasured);
    state.sizeCalcEnabled = 1;
    return {run.unmeasured == 0 ? CommandOutcome::Done : CommandOutcome::Incomplete, run.records};
}
