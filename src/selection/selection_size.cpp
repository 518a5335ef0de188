#include "selection/selection_size.h"

#include "engine/busy_scope.h"
#include "engine/live_index.h"

#include "disk/size_text.h"
#include "ntfs/attribute_list.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/index.h"
#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"
#include "engine/record_readers.h"
#include "engine/result_tree.h"
#include "selection/ticks.h"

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

WalkStep stepAfterChild(const EngineState &state)
{
    return stopped(state) ? WalkStep::Stop : WalkStep::Continue;
}

// Root walk of an extension record that holds a directory's $INDEX_ROOT.
void extensionRootWalk(EngineState &state, uint32_t extension, uint64_t partitionStart, int32_t sectorsPerCluster,
                       int depth)
{
    const std::optional<RecordAttribute> root =
        readRecordAttribute(state.driveHandle, state.mftExtents, extension, kIndexRootType, kSizeExtensionSearch);
    if (!root)
        return;
    const ByteView view = root->view();
    walkIndexRoot(view, valueStart(view, root->position), [&](const IndexEntry &entry) {
        const uint32_t child = entry.recordNumber();
        if (child == 0)
            return WalkStep::EndBlock;
        if (child != kRootRecord && entry.nameSpace() != kDosNamespace)
            recordSize(state, child, partitionStart, sectorsPerCluster, depth + 1);
        return stepAfterChild(state);
    });
}

// Block walk of an extension record that holds a directory's
// $INDEX_ALLOCATION.
void extensionBlockWalk(EngineState &state, uint32_t extension, uint64_t partitionStart, int32_t sectorsPerCluster,
                        int depth)
{
    const std::optional<RecordAttribute> allocation = readRecordAttribute(
        state.driveHandle, state.mftExtents, extension, kIndexAllocationType, kSizeExtensionSearch);
    if (!allocation)
        return;
    const ByteView view = allocation->view();
    const auto runs = decodeRunlist(view, runlistStart(view, allocation->position), partitionStart, sectorsPerCluster);
    walkIndexAllocation(state.driveHandle, runs, sectorsPerCluster, [&](const IndexEntry &entry) {
        const uint32_t child = entry.recordNumber();
        if (child == 0) {
            // The $MFT entry carries reference 0; any other ends the block.
            return entry.isRootMftEntry() ? WalkStep::Continue : WalkStep::EndBlock;
        }
        // One level deeper, like every other step into a child: an index
        // that names its own directory must not recurse without end.
        if (child > kLastSystemRecord && entry.nameSpace() != kDosNamespace)
            recordSize(state, child, partitionStart, sectorsPerCluster, depth + 1);
        return stepAfterChild(state);
    });
}

// Routes a record with an attribute list by the first $DATA entry, else
// the first $INDEX_ALLOCATION entry, else the first $INDEX_ROOT entry.
// False when the list names none of them.
bool routeAttributeList(EngineState &state, const std::vector<ListEntry> &entries, uint32_t recordNumber,
                        uint64_t partitionStart, int32_t sectorsPerCluster, int depth)
{
    for (const ListEntry &entry : entries) {
        if (entry.type == kDataType) {
            dataSizeOf(state, entry.recordNumber);
            return true;
        }
    }
    const bool firstVisit = state.measuredDirectories.firstVisit(partitionStart, recordNumber);
    for (const ListEntry &entry : entries) {
        if (entry.type == kIndexAllocationType) {
            if (firstVisit)
                extensionBlockWalk(state, entry.recordNumber, partitionStart, sectorsPerCluster, depth);
            return true;
        }
    }
    for (const ListEntry &entry : entries) {
        if (entry.type == kIndexRootType) {
            if (firstVisit)
                extensionRootWalk(state, entry.recordNumber, partitionStart, sectorsPerCluster, depth);
            return true;
        }
    }
    return false;
}

// The attribute list of a record (kSizeList): resident in the record, or
// the first block of a non-resident list. True when it routed the record.
bool measureThroughList(EngineState &state, ByteView record, uint64_t list, uint32_t recordNumber,
                        uint64_t partitionStart, int32_t sectorsPerCluster, int depth)
{
    const std::optional<AttributeList> read =
        readAttributeList(state.driveHandle, record, list, partitionStart, sectorsPerCluster, kSizeList);
    if (!read)
        return false;
    return routeAttributeList(state, read->entries, recordNumber, partitionStart, sectorsPerCluster, depth);
}

void measureDirectory(EngineState &state, ByteView record, uint32_t recordNumber, uint64_t partitionStart,
                      int32_t sectorsPerCluster, int depth)
{
    if (!state.measuredDirectories.firstVisit(partitionStart, recordNumber))
        return;
    // A folder in use counts what its listing shows (engine/live_index.h).
    const FolderIndexFilter filter = folderIndexFilter(state, recordNumber, partitionStart, sectorsPerCluster);
    const auto visitChild = [&](const IndexEntry &entry, bool root) {
        const uint32_t child = entry.recordNumber();
        if (root && child == 0)
            return WalkStep::EndBlock;
        const bool wanted = root ? child != kRootRecord : child > kLastSystemRecord;
        if (wanted && entry.nameSpace() != kDosNamespace && entry.parentRecordNumber() == recordNumber
            && (!filter.live
                || isLiveChild(state, child, entry.sequenceNumber(), recordNumber, partitionStart, sectorsPerCluster)))
            recordSize(state, child, partitionStart, sectorsPerCluster, depth + 1);
        return stepAfterChild(state);
    };
    const std::optional<uint64_t> root = findAttribute(record, kIndexRootType, kSizeWholeRecordSearch);
    if (const std::optional<uint64_t> allocation = findAttribute(record, kIndexAllocationType, kSizeOwnSearch)) {
        const auto runs = decodeRunlist(record, runlistStart(record, *allocation), partitionStart, sectorsPerCluster);
        if (!walkIndexAllocation(state.driveHandle, runs, sectorsPerCluster,
                                 [&](const IndexEntry &entry) { return visitChild(entry, false); },
                                 indexBlocksInUse(filter, firstIndexBlock(record, *allocation, sectorsPerCluster))))
            return;
        // A directory large enough for index blocks keeps some of its
        // names in the root node as well (the keys between the blocks);
        // they are files of the directory like the others. They are taken
        // with the blocks' filter, so the volume's own files stay out.
        if (root)
            walkIndexRoot(record, valueStart(record, *root), [&](const IndexEntry &entry) {
                if (entry.recordNumber() == 0)
                    return WalkStep::EndBlock;
                return visitChild(entry, false);
            });
        return;
    }
    if (root)
        walkIndexRoot(record, valueStart(record, *root), [&](const IndexEntry &entry) { return visitChild(entry, true); });
}

void showRunningTotal(EngineState &state)
{
    // At most every few milliseconds (see pumpEventsSpaced): a pump per
    // 17 records would cost more than the records.
    constexpr qint64 kShowIntervalMs = 50;
    const QElapsedTimer &since = state.sinceListingPump;
    if (since.isValid() && since.elapsed() < kShowIntervalMs)
        return;
    state.ui->setStatus(QStringLiteral("正在计算选中的文件大小：") + formatBytes(state.selectionTotal)
                        + QStringLiteral(" 文件个数:") + QString::number(state.selectionRecordCount));
    pumpEventsSpaced(state);
}

} // namespace

void recordSize(EngineState &state, uint32_t recordNumber, uint64_t partitionStart, int32_t sectorsPerCluster,
                int depth)
{
    if (depth > kMaxSizeDepth || stopped(state))
        return;
    state.ui->hidePreview();

    if (const std::optional<MftRecord> found = readRecord(state, recordNumber)) {
        ++state.selectionRecordCount;
        const ByteView record = found->view();

        // An attribute list before the $FILE_NAME routes the record.
        const AttributeWalkResult first = walkAttributes(record, kSizeFirstWalk, [&](uint64_t p) {
            const uint32_t type = attributeType(record, p);
            return type == kAttributeListType || type == kFileNameType;
        });
        const bool listFound = first.found() && attributeType(record, first.position) == kAttributeListType;

        if (listFound) {
            if (measureThroughList(state, record, first.position, recordNumber, partitionStart, sectorsPerCluster,
                                   depth))
                return;
        } else {
            const uint16_t flags = found->flags();
            if (flags == kFlagsDeletedFile || flags == kFlagsFile) {
                if (const std::optional<uint64_t> data = findAttribute(record, kDataType, kSizeOwnSearch))
                    addDataSize(state, record, *data);
            } else if (flags == kFlagsDeletedDirectory || flags == kFlagsDirectory) {
                measureDirectory(state, record, recordNumber, partitionStart, sectorsPerCluster, depth);
            }
        }
    }

    // Not again on the way out of a stopped walk.
    if (state.selectionRecordCount % kStatusPeriod == kStatusPhase && !stopped(state))
        showRunningTotal(state);
}

void dataSizeOf(EngineState &state, uint32_t recordNumber)
{
    if (const std::optional<RecordAttribute> data =
            readRecordAttribute(state.driveHandle, state.mftExtents, recordNumber, kDataType, kSizeWholeRecordSearch))
        addDataSize(state, data->view(), data->position);
}

void sumTickedRows(EngineState &state, QStandardItem *item)
{
    if (stopped(state))
        return;
    forEachChildRow(state, item, [&](QStandardItem *child) {
        const QStandardItem *top = topLevelItem(child);
        const uint64_t partitionStart = rowSector(top, ColPartitionStart);
        const int32_t sectorsPerCluster = rowNumber(top, ColClusterSectors);
        const uint32_t recordNumber = uint32_t(rowNumber(child, ColRecordNumber));
        const int check = checkValue(child);
        if (isTristateItem(child)) {
            if (check == Qt::PartiallyChecked || (check == Qt::Checked && state.collectionMode == 1))
                sumTickedRows(state, child);
            else if (check == Qt::Checked)
                recordSize(state, recordNumber, partitionStart, sectorsPerCluster, 1);
        } else if (check == Qt::Checked) {
            if (const std::optional<CarvedRange> range = carvedRange(child)) {
                // A file found by its bytes: its length is all there is.
                state.selectionTotal += range->byteLength;
                ++state.selectionFileCount;
                ++state.selectionRecordCount;
            } else {
                recordSize(state, recordNumber, partitionStart, sectorsPerCluster, 1);
            }
        }
    });
}

void StopFileSize(EngineState &state)
{
    state.sizeCalcEnabled = 0;
}

void SelectedFileSize(EngineState &state)
{
    if (state.idle != 1)
        return;
    const BusyScope busy(state);
    measureTickedRows(state);
}

void measureTickedRows(EngineState &state)
{
    if (state.selectionTotal != 0)
        return;
    // A stop asked for while nothing was running must not cut this run short.
    state.sizeCalcEnabled = 1;
    state.collectionMode = 0;
    state.sizeMode = 1;
    state.selectionRecordCount = 0;
    state.selectionFileCount = 0;
    state.ui->setStatus(QStringLiteral("正在计算文件大小"));

    QStandardItemModel *model = state.resultModel.get();
    for (int i = 0; i < model->rowCount(); ++i) {
        // Each folder of a volume row is measured once in this command,
        // however many ticked rows or index entries name it.
        state.measuredDirectories.clear();
        QStandardItem *row = model->item(i, 0);
        if (!row || !(isVolumeRow(row) || topRowKind(row) == TopRowKind::Carved) || !isTristateItem(row))
            continue;
        selectVolume(state, row);
        const uint64_t partitionStart = rowSector(row, ColPartitionStart);
        const int32_t sectorsPerCluster = rowNumber(row, ColClusterSectors);
        const QString tag = rowText(row, ColRead);
        const bool collection = isCollectionRow(row);
        const int check = checkValue(row);
        if (check == Qt::PartiallyChecked) {
            if (collection)
                state.collectionMode = 1;
            sumTickedRows(state, row);
        } else if (check == Qt::Checked) {
            if (collection) {
                state.collectionMode = 1;
                sumTickedRows(state, row);
            } else if (tag != kFormattedTag) {
                recordSize(state, kRootRecord, partitionStart, sectorsPerCluster, 1);
            } else {
                for (int c = 0;; ++c) {
                    // Looked up again each time: the pumps inside may have
                    // rebuilt the tree.
                    row = state.resultModel->item(i, 0);
                    if (!row || c >= row->rowCount())
                        break;
                    if (QStandardItem *child = row->child(c, 0))
                        recordSize(state, uint32_t(rowNumber(child, ColRecordNumber)), partitionStart,
                                   sectorsPerCluster, 1);
                }
            }
        }
        // The pumps inside may have rebuilt the tree.
        model = state.resultModel.get();
    }

    state.measuredDirectories.clear();
    if (stopped(state)) {
        // A part of the selection is not a total: say so, and measure
        // again next time.
        state.ui->setStatus(QStringLiteral("已取消：已计算的文件大小：") + formatBytes(state.selectionTotal)
                            + QStringLiteral(" 文件个数:") + QString::number(state.selectionRecordCount));
        state.selectionTotal = 0;
        state.sizeCalcEnabled = 1;
        return;
    }
    state.ui->setStatus(QStringLiteral("计算完毕,选中的文件大小：") + formatBytes(state.selectionTotal)
                        + QStringLiteral(" 文件个数:") + QString::number(state.selectionRecordCount));
    state.sizeCalcEnabled = 1;
}
