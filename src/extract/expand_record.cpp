#include "extract/expand_record.h"

#include "ntfs/record_times.h"

#include "disk/size_text.h"
#include "extract/copy_output.h"
#include "extract/file_writer.h"
#include "extract/fill_child_row.h"
#include "extract/index_walk.h"
#include "engine/live_index.h"
#include "ntfs/attribute_list.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/file_name.h"
#include "ntfs/index.h"
#include "ntfs/runlist.h"
#include "engine/record_read_ahead.h"
#include "engine/record_readers.h"
#include "engine/result_tree.h"

#include <QStandardItem>

#include <functional>
#include <set>
#include <vector>

namespace {

// The data size of the file whose $DATA lies in record dataRecord: the
// value length when resident, the data size when not; none without $DATA.
std::optional<uint64_t> extensionDataSize(EngineState &state, int32_t dataRecord)
{
    const std::optional<MftRecord> read = readFixedUpRecord(state, uint32_t(dataRecord));
    if (!read)
        return std::nullopt;
    const MftRecord &fixed = *read;
    const ByteView record = fixed.view();
    const std::optional<uint64_t> data = findAttribute(record, kDataType, kExtensionDataSearch);
    if (!data)
        return std::nullopt;
    return isResident(record, *data) ? uint64_t(valueLength16(record, *data)) : dataSize48(record, *data);
}

// The row of a file listed through its attribute list: icon, name, size
// text (empty for 0), record number and the dates of its $FILE_NAME.
QStandardItem *addExtensionFileRow(EngineState &state, QStandardItem *parentRow, int32_t dataRecord,
                                   const QString &name, const RowDates &dates, int32_t fileRecord)
{
    const uint64_t size = extensionDataSize(state, dataRecord).value_or(0);
    return addFileRow(state, parentRow, name,
                      {{ColSize, size != 0 ? formatBytes(size) : QString()},
                       {ColRecordNumber, QString::number(fileRecord)},
                       {ColCreated, dates.created},
                       {ColAccessed, dates.accessed}});
}

// The name and dates of the $FILE_NAME kept in record nameRecord (named by
// an attribute list entry). The name readers step over a record's first
// attribute unseen, which is right for a base record (it starts with
// $STANDARD_INFORMATION) but not for an extension record, whose first
// attribute may be the very $FILE_NAME: so here the first attribute is
// looked at too. Empty name when the record is missing; the "no $FILE_NAME"
// text when it has none.
struct ExtensionName {
    QString name;
    RowDates dates;
};

ExtensionName extensionFileName(EngineState &state, uint32_t nameRecord)
{
    const std::optional<MftRecord> read = readFixedUpRecord(state, nameRecord);
    if (!read)
        return {};
    const MftRecord &fixed = *read;
    const ByteView record = fixed.view();
    const AttributeWalkResult walk = walkAttributes(
        record, kExtensionNameSearch, [&](uint64_t p) { return attributeType(record, p) == kFileNameType; });
    if (walk.end == WalkEnd::PastLastPosition)
        return {};
    if (!walk.found())
        return {noFileNameText(), {}};
    const uint64_t value = valueStart(record, shownFileNameAttribute(record, walk.position, LengthField::Low16));
    return {fileNameText(record, value, NameHolder::Record), fileNameDates(record, value)};
}

// The name the record table of the deleted-file detection keeps for record
// r. Until a volume's record table is built every name is empty, so a
// deleted recycled file finds no companion and keeps its own name.
QString recordTableName(const EngineState &state, uint32_t r)
{
    const RecordEntry *entry = state.recordTable.find(r);
    return entry ? entry->name : QString();
}

// Where the first attribute walk stopped: at an attribute list, at a
// $FILE_NAME, or elsewhere (end marker, zero length, past the limit).
struct FirstWalk {
    uint32_t type = 0;
    uint64_t position = 0;
};

// The listing's first walk (kListingFirstWalk).
FirstWalk firstAttributeWalk(ByteView record)
{
    const AttributeWalkResult walk = walkAttributes(record, kListingFirstWalk, [&](uint64_t p) {
        const uint32_t type = attributeType(record, p);
        return type == kAttributeListType || type == kFileNameType;
    });
    if (walk.found())
        return {attributeType(record, walk.position), walk.position};
    if (walk.end == WalkEnd::EndMarker)
        return {kEndMarkerType, walk.position};
    return {0, walk.position};
}

// Everything the children of one folder are handed on with.
struct ChildHandoff {
    QStandardItem *listRow = nullptr;   // listing: the folder's row
    QStandardItem *copyParent = nullptr; // copy: the parentRow received
    uint64_t partitionStart = 0;
    uint64_t mftStart = 0;
    int32_t sectorsPerCluster = 0;
    int recursive = 0;
    int fillGivenRow = 0;
    QString copyFolder;
    int32_t depth = 0;
    FolderIndexFilter filter; // what the folder's index may name
};

// A child as its folder's index entry names it: record, the sequence
// number the entry expects, and the name the folder knows it by.
struct IndexChild {
    uint32_t record = 0;
    uint16_t sequence = 0;
    QString name;
};

IndexChild indexChild(const IndexEntry &entry)
{
    return {entry.recordNumber(), entry.sequenceNumber(), entry.name()};
}

void handOnChild(EngineState &state, const ChildHandoff &h, uint32_t directory, const IndexChild &child)
{
    if (h.filter.live
        && !isLiveChild(state, child.record, child.sequence, directory, h.partitionStart, h.sectorsPerCluster))
        return;
    if (state.copyMode != 0) {
        QString path = h.copyFolder;
        expandRecord(state, h.copyParent, h.partitionStart, h.mftStart, int32_t(child.record), h.sectorsPerCluster,
                     h.recursive, h.fillGivenRow, path, h.depth, child.name);
    } else if (h.recursive == 1) {
        QString noPath;
        expandRecord(state, h.listRow, h.partitionStart, h.mftStart, int32_t(child.record), h.sectorsPerCluster,
                     h.recursive, h.fillGivenRow, noPath, h.depth, child.name);
    } else {
        QString noPath;
        fillChildRow(state, h.listRow, h.partitionStart, h.mftStart, int32_t(child.record), h.sectorsPerCluster, 0,
                     h.fillGivenRow, noPath, child.name);
    }
}

// The children an index walk finds, handed on in index order. Rows of a
// folder being listed are made a batch at a time: the walk gathers the
// batch's children, their records are read ahead in runs of neighbours,
// then the rows are made. A copy, or a folder listed recursively, takes
// each child as the walk finds it.
class ChildRows {
public:
    // Rows per batch: the records of a batch stay in memory until its rows
    // are made (at most 256 KiB and the gaps of its runs).
    static constexpr size_t kBatchRows = 256;

    ChildRows(EngineState &state, const ChildHandoff &h, uint32_t directory)
        : state_(state), h_(h), directory_(directory), batched_(state.copyMode == 0 && h.recursive != 1)
    {
    }
    ChildRows(const ChildRows &) = delete;
    ChildRows &operator=(const ChildRows &) = delete;

    void add(IndexChild child)
    {
        if (state_.stopping)
            return;
        if (!batched_) {
            handOnChild(state_, h_, directory_, child);
            return;
        }
        pending_.push_back(std::move(child));
        if (pending_.size() == kBatchRows)
            finish();
    }

    // Makes the rows of the children gathered so far.
    void finish()
    {
        if (pending_.empty())
            return;
        // A batch within a batch (a folder listed while the rows of another
        // are made) reads nothing ahead and leaves the outer one's runs be.
        RecordReadAhead &readAhead = state_.listingReadAhead;
        const bool outermost = readAhead.isEmpty();
        if (outermost) {
            std::vector<uint32_t> records;
            records.reserve(pending_.size());
            for (const IndexChild &child : pending_)
                records.push_back(child.record);
            readAhead.readAhead(state_.driveHandle, state_.mftExtents, records);
        }
        for (size_t i = 0; i < pending_.size() && !state_.stopping; ++i)
            handOnChild(state_, h_, directory_, pending_[i]);
        if (outermost)
            readAhead.clear();
        pending_.clear();
    }

private:
    EngineState &state_;
    const ChildHandoff &h_;
    const uint32_t directory_;
    const bool batched_;
    std::vector<IndexChild> pending_;
};

// The children of `directory` in its $INDEX_ROOT value at `value`.
void walkRootChildren(EngineState &state, ByteView record, uint64_t value, uint32_t directory,
                      const ChildHandoff &h)
{
    ChildRows rows(state, h, directory);
    walkIndexRoot(record, value, [&](const IndexEntry &entry) {
        const ChildVerdict verdict = isRootChild(entry, directory);
        if (state.stopping)
            return WalkStep::Stop;
        if (verdict == ChildVerdict::EndOfEntries)
            return WalkStep::EndBlock;
        if (verdict == ChildVerdict::Child)
            rows.add(indexChild(entry));
        return WalkStep::Continue;
    });
    rows.finish();
}

// The children of `directory` in the index blocks of the $INDEX_ALLOCATION
// attribute at `attribute`.
void walkBlockChildren(EngineState &state, ByteView record, uint64_t attribute, uint32_t directory,
                       const ChildHandoff &h)
{
    const auto runs = decodeRunlist(record, runlistStart(record, attribute), h.partitionStart, h.sectorsPerCluster);
    ChildRows rows(state, h, directory);
    const IndexBlockInUse inUse = indexBlocksInUse(h.filter, firstIndexBlock(record, attribute, h.sectorsPerCluster));
    uint64_t unreadableBlocks = 0;
    walkIndexAllocation(
        state.driveHandle, runs, h.sectorsPerCluster,
        [&](const IndexEntry &entry) {
            const ChildVerdict verdict = isBlockChild(entry, directory);
            if (state.stopping)
                return WalkStep::Stop;
            if (verdict == ChildVerdict::EndOfEntries)
                return WalkStep::EndBlock;
            if (verdict == ChildVerdict::Child)
                rows.add(indexChild(entry));
            return WalkStep::Continue;
        },
        inUse, &unreadableBlocks);
    rows.finish();
    noteUnreadableIndex(state, h.listRow, h.copyFolder, unreadableBlocks);
}

// The recycle-bin names of a record: "$RECYCLE.BIN" is shown as the
// recycle bin, and a recycled data file "$R…" under the name its
// information file "$I…" kept.
QString shownName(EngineState &state, const QString &name, uint16_t flags, uint32_t parent,
                  uint64_t partitionStart, int32_t sectorsPerCluster)
{
    if (name == kRecycleBinName)
        return kRecycleBinShown;
    if (!name.startsWith(kRecycledDataPrefix))
        return name;
    const QString companion = recycleInfoName(name);
    QString former;
    if (flags == kFlagsFile || flags == kFlagsDirectory) {
        former = companionFormerName(state, companion, parent, partitionStart, sectorsPerCluster);
    } else {
        for (uint32_t r : state.recycleInfoRecords) {
            if (r > 0 && recordTableName(state, r) == companion)
                former = recycledFormerName(state, r, companion);
        }
    }
    return former.isEmpty() ? name : former;
}

// Index of the first entry of `type` from `from` on, or -1.
int findEntry(const std::vector<ListEntry> &entries, uint32_t type, size_t from = 0)
{
    for (size_t i = from; i < entries.size(); ++i)
        if (entries[i].type == type)
            return int(i);
    return -1;
}

QStandardItem *newFolderRow(EngineState &state, QStandardItem *parentRow, const QString &name,
                            int32_t recordNumber, const QString &readMarker, const RowDates &dates = {})
{
    if (dates.created.isEmpty() && dates.accessed.isEmpty())
        return addFolderRow(state, parentRow, name,
                            {{ColRecordNumber, QString::number(recordNumber)}, {ColRead, readMarker}});
    return addFolderRow(state, parentRow, name,
                        {{ColCreated, dates.created},
                         {ColRecordNumber, QString::number(recordNumber)},
                         {ColRead, readMarker},
                         {ColAccessed, dates.accessed}});
}

// The common part of the two companions: read the extension record,
// create the copy folder, find the attribute.
struct Extension {
    MftRecord record;
    uint64_t attribute = 0;
};

std::optional<Extension> openExtension(EngineState &state, int32_t extensionRecord, uint32_t type,
                                       QString &destinationPath, const QString &name, int32_t directoryRecord)
{
    const std::optional<MftRecord> read = readFixedUpRecord(state, uint32_t(extensionRecord));
    if (!read)
        return std::nullopt;
    if (state.copyMode != 0 && !copyDirectoryFolder(state, destinationPath, name, directoryRecord))
        return std::nullopt;
    Extension extension{*read, 0};
    const std::optional<uint64_t> attribute = findAttribute(extension.record.view(), type, kExtensionIndexSearch);
    if (!attribute)
        return std::nullopt;
    extension.attribute = *attribute;
    return extension;
}

// A folder past the walk's depth bound: a copy names it, with its
// contents, among what it could not write; a listing has no rows so deep.
void noteTooDeep(EngineState &state, const QString &destinationPath, const QString &indexName, int32_t recordNumber,
                 int32_t level)
{
    if (state.copyMode == 0)
        return;
    const QString name = indexName.isEmpty() ? QStringLiteral("record %1").arg(recordNumber) : indexName;
    state.copyFailures.push_back(
        {destinationPath + outputName(name),
         QStringLiteral("this folder lies %1 folders below where the copy started, past the %2 levels a copy "
                        "goes down; it and its contents are not copied")
             .arg(level)
             .arg(kMaxExpandDepth)});
}

} // namespace

void expandExtensionAllocation(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart,
                               uint64_t mftStart, int32_t extensionRecord, int32_t sectorsPerCluster, int recursive,
                               int fillGivenRow, QString destinationPath, const QString &name,
                               int32_t directoryRecord, int32_t depth)
{
    const std::optional<Extension> extension =
        openExtension(state, extensionRecord, kIndexAllocationType, destinationPath, name, directoryRecord);
    if (!extension)
        return;
    const ChildHandoff handoff{parentRow,    parentRow,       partitionStart, mftStart,
                               sectorsPerCluster, recursive,  fillGivenRow,   destinationPath,
                               depth,        folderIndexFilter(state, uint32_t(directoryRecord), partitionStart,
                                                               sectorsPerCluster)};
    walkBlockChildren(state, extension->record.view(), extension->attribute, uint32_t(directoryRecord), handoff);
}

void expandExtensionRoot(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart, uint64_t mftStart,
                         int32_t extensionRecord, int32_t sectorsPerCluster, int recursive, int fillGivenRow,
                         QString destinationPath, const QString &name, int32_t directoryRecord, int32_t depth)
{
    const std::optional<Extension> extension =
        openExtension(state, extensionRecord, kIndexRootType, destinationPath, name, directoryRecord);
    if (!extension)
        return;
    const ByteView record = extension->record.view();
    const ChildHandoff handoff{parentRow,    parentRow,       partitionStart, mftStart,
                               sectorsPerCluster, recursive,  fillGivenRow,   destinationPath,
                               depth,        folderIndexFilter(state, uint32_t(directoryRecord), partitionStart,
                                                               sectorsPerCluster)};
    walkRootChildren(state, record, valueStart(record, extension->attribute), uint32_t(directoryRecord), handoff);
}

void expandAttributeList(EngineState &state, const MftRecord &base, uint64_t listAttribute,
                         AttributeListCaller caller, QStandardItem *parentRow, uint64_t partitionStart,
                         uint64_t mftStart, int32_t recordNumber, int32_t sectorsPerCluster, int recursive,
                         int fillGivenRow, QString &destinationPath, int32_t depth, const QString &indexName)
{
    // The listing always gets a list (it reads a non-resident one whole).
    const AttributeList list =
        readAttributeList(state.driveHandle, base.view(), listAttribute, partitionStart, sectorsPerCluster, kListingList)
            .value_or(AttributeList());

    // The name: the first entry that is neither $STANDARD_INFORMATION nor
    // the list itself must be a $FILE_NAME; its record holds the name.
    int nameEntry = -1;
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const uint32_t type = list.entries[i].type;
        if (type == kStandardInformationType || type == kAttributeListType)
            continue;
        if (type == kFileNameType)
            nameEntry = int(i);
        break;
    }
    if (nameEntry < 0 && list.resident)
        return;
    QString name;
    RowDates dates;
    if (nameEntry >= 0) {
        ExtensionName found = extensionFileName(state, list.entries[size_t(nameEntry)].recordNumber);
        name = found.name;
        dates = found.dates;
    }
    // Rows that expandRecord makes for itself carry no dates.
    dates = caller == AttributeListCaller::ChildRow ? recordRowDates(base.view(), dates) : RowDates();
    if (!indexName.isEmpty())
        name = indexName;

    // The companions of fillChildRow descend one level from the folder
    // being listed (none for a non-resident list); expandRecord's keep its
    // depth.
    const int32_t companionDepth =
        caller == AttributeListCaller::ChildRow ? (list.resident ? 1 : 0) : depth;
    const bool listing = state.copyMode == 0 && state.previewMode == 0;
    const bool ownRow = caller == AttributeListCaller::ExpandRecord
        && (recordNumber == int32_t(kRootRecord) || fillGivenRow == 1);

    const int dataEntry = findEntry(list.entries, kDataType, nameEntry < 0 ? 0 : size_t(nameEntry) + 1);
    if (dataEntry >= 0) {
        // A file.
        const int32_t dataRecord = int32_t(list.entries[size_t(dataEntry)].recordNumber);
        if (listing) {
            if (!parentRow)
                return;
            if (ownRow) {
                parentRow->setCheckable(true);
                return;
            }
            QStandardItem *row = addExtensionFileRow(state, parentRow, dataRecord, name, dates, recordNumber);
            if (row && caller == AttributeListCaller::ChildRow && state.checkedExpansion == 1)
                row->setCheckState(Qt::Checked);
            return;
        }
        // Copy mode writes the file; preview mode writes nothing for it.
        if (state.copyMode != 0)
            writeFileData(state, parentRow, partitionStart, mftStart, dataRecord, sectorsPerCluster, recursive,
                          fillGivenRow, destinationPath, name, recordNumber);
        return;
    }

    // A folder: its index root and every distinct record that holds a
    // piece of its index allocation.
    const int rootEntry = findEntry(list.entries, kIndexRootType);
    std::vector<int32_t> allocationRecords;
    std::set<uint32_t> seen;
    for (const ListEntry &entry : list.entries) {
        if (entry.type == kIndexAllocationType && seen.insert(entry.recordNumber).second)
            allocationRecords.push_back(int32_t(entry.recordNumber));
    }
    if (rootEntry < 0 && allocationRecords.empty())
        return;

    QStandardItem *row = parentRow;
    if (listing) {
        if (!parentRow)
            return;
        if (!ownRow) {
            // A child's folder row waits for its double click ("N"); a
            // folder listed recursively is listed now ("Y").
            const bool listNow = caller == AttributeListCaller::ExpandRecord;
            row = newFolderRow(state, parentRow, name, recordNumber,
                               listNow ? QStringLiteral("Y") : QStringLiteral("N"), dates);
            if (caller == AttributeListCaller::ChildRow && state.checkedExpansion == 1)
                row->setCheckState(Qt::Checked);
            if (!listNow)
                return;
        }
        row->setCheckable(true);
        row->setUserTristate(true);
    } else if (state.copyMode == 0) {
        // Preview mode has no row to list a folder into.
        return;
    } else if (state.walkedFolders.visited(partitionStart, uint32_t(recordNumber))) {
        // Copied already: the folder again, not its contents.
        state.walkedFolders.firstVisit(partitionStart, uint32_t(recordNumber));
        QString folder = destinationPath;
        copyDirectoryFolder(state, folder, name, recordNumber);
        return;
    } else {
        state.walkedFolders.firstVisit(partitionStart, uint32_t(recordNumber));
    }
    if (rootEntry >= 0)
        expandExtensionRoot(state, row, partitionStart, mftStart, int32_t(list.entries[size_t(rootEntry)].recordNumber),
                            sectorsPerCluster, recursive, fillGivenRow, destinationPath, name, recordNumber,
                            companionDepth);
    for (int32_t allocation : allocationRecords)
        expandExtensionAllocation(state, row, partitionStart, mftStart, allocation, sectorsPerCluster, recursive,
                                  fillGivenRow, destinationPath, name, recordNumber, companionDepth);
    if (state.copyMode != 0)
        setCopyFolderTimes(state, copyDirectoryPath(state, destinationPath, name, recordNumber),
                           recordTimes(base.view()));
}

void expandRecord(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart, uint64_t mftStart,
                  int32_t recordNumber, int32_t sectorsPerCluster, int recursive, int fillGivenRow,
                  QString &destinationPath, int32_t depth, const QString &indexName)
{
    if (state.stopping)
        return;
    const std::optional<MftRecord> read = readFixedUpRecord(state, uint32_t(recordNumber));
    if (!read)
        return;
    const MftRecord &fixed = *read;
    const ByteView record = fixed.view();
    const uint16_t flags = fixed.flags();
    const bool directory = isDirectoryFlags(flags);
    const bool file = isFileFlags(flags);
    // The record the walk starts from is at depth 1 when it is a folder, a
    // folder L levels below it at L + 1.
    if (directory && ++depth > kMaxExpandDepth + 1) {
        noteTooDeep(state, destinationPath, indexName, recordNumber, depth - 1);
        return;
    }

    const FirstWalk walk = firstAttributeWalk(record);
    if (walk.type == kAttributeListType) {
        expandAttributeList(state, fixed, walk.position, AttributeListCaller::ExpandRecord, parentRow,
                            partitionStart, mftStart, recordNumber, sectorsPerCluster, recursive, fillGivenRow,
                            destinationPath, depth, indexName);
        return;
    }

    // The name: the index entry's when there is one, else the record's,
    // from the long-name $FILE_NAME when the first is a DOS name.
    QString name = indexName;
    uint64_t nameAttribute = walk.position;
    if (walk.type == kFileNameType) {
        nameAttribute = shownFileNameAttribute(record, nameAttribute, LengthField::Low16);
        const uint64_t value = valueStart(record, nameAttribute);
        name = shownName(state, indexName.isEmpty() ? fileNameText(record, value, NameHolder::Record) : indexName,
                         flags, parentRecordNumber(record, value), partitionStart, sectorsPerCluster);
    }

    if (file) {
        if (state.copyMode == 0 && state.previewMode == 0) {
            if (!parentRow)
                return;
            if (fillGivenRow == 1)
                parentRow->setCheckable(true);
            else
                addFileRow(state, parentRow, name, {{ColRecordNumber, QString::number(recordNumber)}});
            return;
        }
        writeFileRecordData(state, fixed, name, destinationPath, partitionStart, recordNumber, sectorsPerCluster,
                            mftStart);
        return;
    }
    if (!directory)
        return;

    ChildHandoff handoff;
    handoff.copyParent = parentRow;
    handoff.partitionStart = partitionStart;
    handoff.mftStart = mftStart;
    handoff.sectorsPerCluster = sectorsPerCluster;
    handoff.recursive = recursive;
    handoff.fillGivenRow = fillGivenRow;
    handoff.depth = depth;
    if (state.copyMode == 0) {
        // A folder reached while previewing has no row to be listed into.
        if (state.previewMode != 0 || !parentRow)
            return;
        QStandardItem *row = parentRow;
        if (recordNumber != int32_t(kRootRecord) && fillGivenRow != 1)
            row = newFolderRow(state, parentRow, name, recordNumber, QStringLiteral("Y"));
        row->setCheckable(true);
        row->setUserTristate(true);
        handoff.listRow = row;
    } else {
        handoff.copyFolder = destinationPath;
        if (!copyDirectoryFolder(state, handoff.copyFolder, name, recordNumber))
            return;
        // A folder named again (by itself, an ancestor's index or many
        // entries) gets its folder but not its contents a second time.
        if (!state.walkedFolders.firstVisit(partitionStart, uint32_t(recordNumber)))
            return;
    }

    handoff.filter = folderIndexFilter(state, fixed, partitionStart, sectorsPerCluster);
    // $INDEX_ROOT, searched from the $FILE_NAME whose name is shown.
    const std::optional<uint64_t> root = findAttributeFrom(record, nameAttribute, kIndexRootType, kListingIndexRootSearch);
    if (root) {
        walkRootChildren(state, record, valueStart(record, *root), uint32_t(recordNumber), handoff);

        // The attribute right after it, when it is $INDEX_ALLOCATION.
        const uint64_t next = nextAttribute(record, *root);
        if (attributeType(record, next) == kIndexAllocationType)
            walkBlockChildren(state, record, next, uint32_t(recordNumber), handoff);
    }
    // A copied folder gets its times once everything in it is written.
    if (state.copyMode != 0)
        setCopyFolderTimes(state, handoff.copyFolder, recordTimes(record));
}
