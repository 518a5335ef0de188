#include "selection/selection_size.h"

#include "disk/size_text.h"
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
#include <set>
#include <utility>

namespace {

// The first attribute walk stops once the position reaches this value.
constexpr uint64_t kFirstWalkLimit = 1001;
// Attribute-list entries are read below this record position.
constexpr uint64_t kListEntryLimit = 1000;
// Entries of a non-resident attribute list are read below this offset of
// its first block (an entry header must still fit).
constexpr uint64_t kListBlockEntryLimit = 0xFF0;
// $DATA and $INDEX_ALLOCATION of a record: the search ends past this position.
constexpr uint64_t kOwnAttributeLimit = 1010;
// The walks reached through an attribute list look at the first attribute
// and at most ten after it.
constexpr int kExtensionSearchLooks = 11;
// The running status is shown when the record count modulo this period
// equals kStatusPhase: every 17th record.
constexpr int32_t kStatusPeriod = 17;
constexpr int32_t kStatusPhase = 8;

// Directories already measured in the current top-level measurement. A
// directory has one parent, so on a sound volume each is reached once; a
// damaged index that names a directory again (itself, or an ancestor, or
// twice over) would otherwise make the walk repeat work until the depth
// limit, growing exponentially.
std::set<std::pair<uint64_t, uint32_t>> measuredDirectories;

void addDataSize(EngineState &state, ByteView record, uint64_t p)
{
    if (isResident(record, p))
        state.selectionTotal += valueLength16(record, p);
    else
        state.selectionTotal += dataSize48(record, p);
}

// An attribute of an extension record, within the first kExtensionSearchLooks.
std::optional<uint64_t> findInExtension(ByteView record, uint32_t type)
{
    return findAttribute(record, type, kLastRecordPosition, kExtensionSearchLooks);
}

bool stopped(const EngineState &state)
{
    return state.sizeCalcEnabled == 0;
}

WalkStep stepAfterChild(const EngineState &state)
{
    return stopped(state) ? WalkStep::Stop : WalkStep::Continue;
}

// Root walk of an extension record that holds a directory's $INDEX_ROOT.
void extensionRootWalk(EngineState &state, uint32_t extension, uint64_t partitionStart, int32_t sectorsPerCluster,
                       int depth)
{
    const std::optional<MftRecord> record = readRecord(state, extension);
    if (!record)
        return;
    const ByteView view = record->view();
    const std::optional<uint64_t> root = findInExtension(view, kIndexRootType);
    if (!root)
        return;
    walkIndexRoot(view, valueStart(view, *root), [&](const IndexEntry &entry) {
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
    const std::optional<MftRecord> record = readRecord(state, extension);
    if (!record)
        return;
    const ByteView view = record->view();
    const std::optional<uint64_t> allocation = findInExtension(view, kIndexAllocationType);
    if (!allocation)
        return;
    const auto runs = decodeRunlist(view, runlistStart(view, *allocation), partitionStart, sectorsPerCluster);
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

// One attribute-list entry: its type and the record that holds it.
struct ListEntry {
    uint32_t type;
    uint32_t holder;
};

// Routes a record with an attribute list by the first $DATA entry, else
// the first $INDEX_ALLOCATION entry, else the first $INDEX_ROOT entry.
// False when the list names none of them.
bool routeAttributeList(EngineState &state, const std::vector<ListEntry> &entries, uint32_t recordNumber,
                        uint64_t partitionStart, int32_t sectorsPerCluster, int depth)
{
    for (const ListEntry &entry : entries) {
        if (entry.type == kDataType) {
            dataSizeOf(state, entry.holder);
            return true;
        }
    }
    const bool firstVisit = measuredDirectories.insert({partitionStart, recordNumber}).second;
    for (const ListEntry &entry : entries) {
        if (entry.type == kIndexAllocationType) {
            if (firstVisit)
                extensionBlockWalk(state, entry.holder, partitionStart, sectorsPerCluster, depth);
            return true;
        }
    }
    for (const ListEntry &entry : entries) {
        if (entry.type == kIndexRootType) {
            if (firstVisit)
                extensionRootWalk(state, entry.holder, partitionStart, sectorsPerCluster, depth);
            return true;
        }
    }
    return false;
}

// Entries of an attribute list from `start` while below `end`; a zero
// entry length ends the list.
std::vector<ListEntry> listEntries(ByteView holder, uint64_t start, uint64_t end)
{
    std::vector<ListEntry> entries;
    uint64_t e = start;
    while (e < end) {
        const uint16_t length = holder.u16(e + kListEntryLengthOffset);
        entries.push_back({holder.u32(e + kListEntryTypeOffset), holder.u32(e + kListEntryRecordOffset)});
        if (length == 0)
            break;
        e += length;
    }
    return entries;
}

// The attribute list of a record: resident in the record, or the first
// block of a non-resident list. True when it routed the record.
bool measureThroughList(EngineState &state, ByteView record, uint64_t list, uint32_t recordNumber,
                        uint64_t partitionStart, int32_t sectorsPerCluster, int depth)
{
    if (isResident(record, list)) {
        const uint64_t start = valueStart(record, list);
        const uint64_t end = std::min<uint64_t>(start + valueLength16(record, list), kListEntryLimit);
        return routeAttributeList(state, listEntries(record, start, end), recordNumber, partitionStart,
                                  sectorsPerCluster, depth);
    }
    const auto runs = decodeRunlist(record, runlistStart(record, list), partitionStart, sectorsPerCluster);
    for (const auto &run : runs) {
        if (run.sparse || run.clusterCount <= 0 || sectorsPerCluster <= 0)
            continue;
        if (uint64_t(run.clusterCount) * uint64_t(sectorsPerCluster) * kSectorBytes < kBlockBytes)
            continue;
        std::array<uint8_t, kBlockBytes> block{};
        state.driveHandle.readBlock(sectorToByte(uint64_t(run.firstSector)), block.data());
        const ByteView view(block.data(), block.size());
        return routeAttributeList(state, listEntries(view, 0, kListBlockEntryLimit), recordNumber,
                                  partitionStart, sectorsPerCluster, depth);
    }
    return false;
}

void measureDirectory(EngineState &state, ByteView record, uint32_t recordNumber, uint64_t partitionStart,
                      int32_t sectorsPerCluster, int depth)
{
    if (!measuredDirectories.insert({partitionStart, recordNumber}).second)
        return;
    const auto visitChild = [&](const IndexEntry &entry, bool root) {
        const uint32_t child = entry.recordNumber();
        if (root && child == 0)
            return WalkStep::EndBlock;
        const bool wanted = root ? child != kRootRecord : child > kLastSystemRecord;
        if (wanted && entry.nameSpace() != kDosNamespace && entry.parentRecordNumber() == recordNumber)
            recordSize(state, child, partitionStart, sectorsPerCluster, depth + 1);
        return stepAfterChild(state);
    };
    const std::optional<uint64_t> root = findAttribute(record, kIndexRootType, kLastRecordPosition);
    if (const std::optional<uint64_t> allocation = findAttribute(record, kIndexAllocationType, kOwnAttributeLimit)) {
        const auto runs = decodeRunlist(record, runlistStart(record, *allocation), partitionStart, sectorsPerCluster);
        if (!walkIndexAllocation(state.driveHandle, runs, sectorsPerCluster,
                                 [&](const IndexEntry &entry) { return visitChild(entry, false); }))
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
    state.ui->setStatus(QStringLiteral("正在计算选中的文件大小：") + formatBytes(state.selectionTotal)
                        + QStringLiteral(" 文件个数:") + QString::number(state.selectionRecordCount));
    state.ui->processEvents();
}

} // namespace

void recordSize(EngineState &state, uint32_t recordNumber, uint64_t partitionStart, int32_t sectorsPerCluster,
                int depth)
{
    if (depth > kMaxSizeDepth || stopped(state))
        return;
    // A new measurement from the tree: forget the directories of the last.
    if (depth <= 1)
        measuredDirectories.clear();
    state.ui->hidePreview();

    if (const std::optional<MftRecord> found = readRecord(state, recordNumber)) {
        ++state.selectionRecordCount;
        const ByteView record = found->view();

        // The first attribute ($STANDARD_INFORMATION) is stepped over unexamined.
        uint64_t p = record.u16(kFirstAttributeOffset);
        uint16_t length = attributeLength16(record, p);
        bool listFound = false;
        while (length != 0) {
            p += length;
            if (p >= kFirstWalkLimit)
                break;
            const uint32_t type = attributeType(record, p);
            if (type == kAttributeListType) {
                listFound = true;
                break;
            }
            if (type == kEndMarkerType || type == kFileNameType)
                break;
            length = attributeLength16(record, p);
        }

        if (listFound) {
            if (measureThroughList(state, record, p, recordNumber, partitionStart, sectorsPerCluster, depth))
                return;
        } else {
            const uint16_t flags = found->flags();
            if (flags == kFlagsDeletedFile || flags == kFlagsFile) {
                if (const std::optional<uint64_t> data = findAttribute(record, kDataType, kOwnAttributeLimit))
                    addDataSize(state, record, *data);
            } else if (flags == kFlagsDeletedDirectory || flags == kFlagsDirectory) {
                measureDirectory(state, record, recordNumber, partitionStart, sectorsPerCluster, depth);
            }
        }
    }

    if (state.selectionRecordCount % kStatusPeriod == kStatusPhase)
        showRunningTotal(state);
}

void dataSizeOf(EngineState &state, uint32_t recordNumber)
{
    const std::optional<MftRecord> found = readRecord(state, recordNumber);
    if (!found)
        return;
    const ByteView record = found->view();
    if (const std::optional<uint64_t> data = findAttribute(record, kDataType, kLastRecordPosition))
        addDataSize(state, record, *data);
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
            if (check == Qt::PartiallyChecked)
                sumTickedRows(state, child);
            else if (check == Qt::Checked && state.collectionMode == 1)
                sumTickedRows(state, child);
            else if (check == Qt::Checked)
                recordSize(state, recordNumber, partitionStart, sectorsPerCluster, 1);
        } else if (check == Qt::Checked) {
            recordSize(state, recordNumber, partitionStart, sectorsPerCluster, 1);
        }
    });
}

void StopFileSize(EngineState &state)
{
    state.sizeCalcEnabled = 0;
}

void SelectedFileSize(EngineState &state)
{
    if (state.idle != 1 || state.selectionTotal != 0)
        return;
    // A stop asked for while nothing was running must not cut this run short.
    state.sizeCalcEnabled = 1;
    state.collectionMode = 0;
    state.sizeMode = 1;
    state.selectionRecordCount = 0;
    state.ui->setStatus(QStringLiteral("正在计算文件大小"));

    QStandardItemModel *model = state.resultModel.get();
    for (int i = 0; i < model->rowCount(); ++i) {
        selectVolumeMap(state, i);
        QStandardItem *row = model->item(i, 0);
        if (!row || !isVolumeRow(row) || !isTristateItem(row))
            continue;
        const uint64_t partitionStart = rowSector(row, ColPartitionStart);
        const int32_t sectorsPerCluster = rowNumber(row, ColClusterSectors);
        const QString tag = rowText(row, ColRead);
        const bool collection = isCollectionRowName(row->text());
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

    state.ui->setStatus(QStringLiteral("计算完毕,选中的文件大小：") + formatBytes(state.selectionTotal)
                        + QStringLiteral(" 文件个数:") + QString::number(state.selectionRecordCount));
    state.idle = 1;
    state.sizeCalcEnabled = 1;
}
