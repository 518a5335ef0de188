#include "extract/expand_record.h"

#include "disk/size_text.h"
#include "extract/file_writer.h"
#include "extract/fill_child_row.h"
#include "extract/index_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/file_name.h"
#include "ntfs/index.h"
#include "ntfs/runlist.h"
#include "engine/record_readers.h"
#include "engine/result_tree.h"

#include <QStandardItem>

#include <functional>
#include <set>
#include <vector>

namespace {

// The first attribute walk and the $INDEX_ROOT search give up once the
// position passes this offset: an attribute that starts later has no room
// for a header and a value in the 1024-byte record.
constexpr uint64_t kAttributeWalkLimit = 1000;

// The extension companions look at the first attribute and then at most
// this many more.
constexpr int kExtensionFollowingAttributes = 11;

// A resident list is read no further than this record position.
constexpr uint64_t kResidentListLimit = 1000;

// Looks for $DATA in the record that holds a file's data: the first
// attribute is looked at too, then at most this many more.
constexpr int kDataRecordFollowingAttributes = 9;

// The data size of the file whose $DATA lies in record dataRecord: the
// value length when resident, the data size when not; none without $DATA.
std::optional<uint64_t> extensionDataSize(EngineState &state, int32_t dataRecord)
{
    const std::optional<MftRecord> read = readFixedUpRecord(state, uint32_t(dataRecord));
    if (!read)
        return std::nullopt;
    const MftRecord &fixed = *read;
    const ByteView record = fixed.view();
    const std::optional<uint64_t> data = findExtensionAttribute(record, kDataType, kDataRecordFollowingAttributes);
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
    uint64_t p = record.u16(kFirstAttributeOffset);
    // Bounded: every round moves forward by a non-zero length or ends.
    while (p <= kAttributeWalkLimit && attributeType(record, p) != kFileNameType) {
        const uint16_t length = attributeLength16(record, p);
        if (length == 0 || attributeType(record, p) == kEndMarkerType)
            return {noFileNameText(), {}};
        p += length;
    }
    if (p > kAttributeWalkLimit)
        return {};
    uint64_t value = valueStart(record, p);
    if (fileNameNamespace(record, value) == kDosNamespace)
        value = valueStart(record, p + attributeLength16(record, p));
    return {fileNameText(record, value, NameHolder::Record), fileNameDates(record, value)};
}

// The name the record table of the deleted-file detection keeps for record
// r. Until a volume's record table is built every name is empty, so a
// deleted recycled file finds no companion and keeps its own name.
QString recordTableName(const EngineState &, uint32_t)
{
    return QString();
}

// Where the first attribute walk stopped: at an attribute list, at a
// $FILE_NAME, or elsewhere (end marker, zero length, past the limit).
struct FirstWalk {
    uint32_t type = 0;
    uint64_t position = 0;
};

// The first attribute ($STANDARD_INFORMATION) is stepped over unseen; then
// each type is looked at, stepping by the 16-bit length.
FirstWalk firstAttributeWalk(ByteView record)
{
    uint64_t p = record.u16(kFirstAttributeOffset);
    uint16_t stepped = attributeLength16(record, p);
    p += stepped;
    // Bounded: every round moves forward by a non-zero length or ends.
    for (;;) {
        if (p > kAttributeWalkLimit)
            return {0, p};
        const uint32_t type = attributeType(record, p);
        if (type == kAttributeListType || type == kFileNameType || type == kEndMarkerType)
            return {type, p};
        if (stepped == 0)
            return {0, p};
        stepped = attributeLength16(record, p);
        p += stepped;
    }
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
};

void handOnChild(EngineState &state, const ChildHandoff &h, uint32_t child)
{
    if (state.copyMode != 0) {
        QString path = h.copyFolder;
        expandRecord(state, h.copyParent, h.partitionStart, h.mftStart, int32_t(child), h.sectorsPerCluster,
                     h.recursive, h.fillGivenRow, path, h.depth);
    } else if (h.recursive == 1) {
        QString noPath;
        expandRecord(state, h.listRow, h.partitionStart, h.mftStart, int32_t(child), h.sectorsPerCluster,
                     h.recursive, h.fillGivenRow, noPath, h.depth);
    } else {
        QString noPath;
        fillChildRow(state, h.listRow, h.partitionStart, h.mftStart, int32_t(child), h.sectorsPerCluster, 0,
                     h.fillGivenRow, noPath);
    }
}

// The children of `directory` in its $INDEX_ROOT value at `value`.
void walkRootChildren(EngineState &state, ByteView record, uint64_t value, uint32_t directory,
                      const ChildHandoff &h)
{
    walkIndexRoot(record, value, [&](const IndexEntry &entry) {
        const ChildVerdict verdict = isRootChild(entry, directory);
        if (verdict == ChildVerdict::EndOfEntries)
            return WalkStep::EndBlock;
        if (verdict == ChildVerdict::Child)
            handOnChild(state, h, entry.recordNumber());
        return WalkStep::Continue;
    });
}

// The children of `directory` in the index blocks of the $INDEX_ALLOCATION
// attribute at `attribute`.
void walkBlockChildren(EngineState &state, ByteView record, uint64_t attribute, uint32_t directory,
                       const ChildHandoff &h)
{
    const auto runs = decodeRunlist(record, runlistStart(record, attribute), h.partitionStart, h.sectorsPerCluster);
    walkIndexAllocation(state.driveHandle, runs, h.sectorsPerCluster, [&](const IndexEntry &entry) {
        const ChildVerdict verdict = isBlockChild(entry, directory);
        if (verdict == ChildVerdict::EndOfEntries)
            return WalkStep::EndBlock;
        if (verdict == ChildVerdict::Child)
            handOnChild(state, h, entry.recordNumber());
        return WalkStep::Continue;
    });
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

// The entries of an attribute list: type and holding record.
struct ListEntry {
    uint32_t type = 0;
    uint32_t recordNumber = 0;
};

struct AttributeList {
    bool resident = true;
    std::vector<ListEntry> entries;
};

std::vector<ListEntry> listEntries(ByteView list, uint64_t start, uint64_t end, uint64_t positionLimit)
{
    std::vector<ListEntry> entries;
    uint64_t p = start;
    // Bounded: each entry moves forward by a non-zero length, inside `end`.
    while (p < end && p <= positionLimit) {
        const uint32_t type = list.u32(p + kListEntryTypeOffset);
        const uint16_t length = list.u16(p + kListEntryLengthOffset);
        if (type == 0 || length == 0)
            break;
        entries.push_back({type, list.u32(p + kListEntryRecordOffset)});
        p += length;
    }
    return entries;
}

// Reads the list at attribute position `attribute`: a resident list from
// the record (as fixed up), a non-resident one from its clusters, all of
// its runs up to its data size.
AttributeList readAttributeList(EngineState &state, ByteView record, uint64_t attribute, uint64_t partitionStart,
                                int32_t sectorsPerCluster)
{
    AttributeList list;
    if (isResident(record, attribute)) {
        const uint64_t value = valueStart(record, attribute);
        list.entries = listEntries(record, value, value + valueLength16(record, attribute), kResidentListLimit);
        return list;
    }
    list.resident = false;
    const uint64_t dataBytes = std::min<uint64_t>(dataSize48(record, attribute), kMaxAttributeListBytes);
    const auto runs = decodeRunlist(record, runlistStart(record, attribute), partitionStart, sectorsPerCluster);
    const std::vector<uint8_t> bytes = readRunBytes(state.driveHandle, runs, sectorsPerCluster, dataBytes);
    const ByteView view(bytes.data(), bytes.size());
    list.entries = listEntries(view, 0, bytes.size(), bytes.size());
    return list;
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
    if (state.copyMode != 0)
        copyDirectoryFolder(destinationPath, name, directoryRecord);
    Extension extension{*read, 0};
    const std::optional<uint64_t> attribute = findExtensionAttribute(extension.record.view(), type, kExtensionFollowingAttributes);
    if (!attribute)
        return std::nullopt;
    extension.attribute = *attribute;
    return extension;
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
    const ChildHandoff handoff{parentRow,         parentRow, partitionStart,  mftStart, sectorsPerCluster,
                               recursive,         fillGivenRow, destinationPath, depth};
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
    const ChildHandoff handoff{parentRow,         parentRow, partitionStart,  mftStart, sectorsPerCluster,
                               recursive,         fillGivenRow, destinationPath, depth};
    walkRootChildren(state, record, valueStart(record, extension->attribute), uint32_t(directoryRecord), handoff);
}

void expandAttributeList(EngineState &state, const MftRecord &base, uint64_t listAttribute,
                         AttributeListCaller caller, QStandardItem *parentRow, uint64_t partitionStart,
                         uint64_t mftStart, int32_t recordNumber, int32_t sectorsPerCluster, int recursive,
                         int fillGivenRow, QString &destinationPath, int32_t depth)
{
    const AttributeList list = readAttributeList(state, base.view(), listAttribute, partitionStart, sectorsPerCluster);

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
        // Rows that expandRecord makes for itself carry no dates.
        if (caller == AttributeListCaller::ChildRow)
            dates = found.dates;
    }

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
    }
    if (rootEntry >= 0)
        expandExtensionRoot(state, row, partitionStart, mftStart, int32_t(list.entries[size_t(rootEntry)].recordNumber),
                            sectorsPerCluster, recursive, fillGivenRow, destinationPath, name, recordNumber,
                            companionDepth);
    for (int32_t allocation : allocationRecords)
        expandExtensionAllocation(state, row, partitionStart, mftStart, allocation, sectorsPerCluster, recursive,
                                  fillGivenRow, destinationPath, name, recordNumber, companionDepth);
}

void expandRecord(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart, uint64_t mftStart,
                  int32_t recordNumber, int32_t sectorsPerCluster, int recursive, int fillGivenRow,
                  QString &destinationPath, int32_t depth)
{
    if (depth > kMaxExpandDepth)
        return;
    const std::optional<MftRecord> read = readFixedUpRecord(state, uint32_t(recordNumber));
    if (!read)
        return;
    const MftRecord &fixed = *read;
    const ByteView record = fixed.view();
    const uint16_t flags = fixed.flags();
    const bool directory = isDirectoryFlags(flags);
    const bool file = isFileFlags(flags);
    if (directory)
        ++depth;

    const FirstWalk walk = firstAttributeWalk(record);
    if (walk.type == kAttributeListType) {
        expandAttributeList(state, fixed, walk.position, AttributeListCaller::ExpandRecord, parentRow,
                            partitionStart, mftStart, recordNumber, sectorsPerCluster, recursive, fillGivenRow,
                            destinationPath, depth);
        return;
    }

    // The name, from the long-name $FILE_NAME when the first is a DOS name.
    QString name;
    uint64_t nameAttribute = walk.position;
    if (walk.type == kFileNameType) {
        uint64_t value = valueStart(record, nameAttribute);
        if (fileNameNamespace(record, value) == kDosNamespace) {
            nameAttribute += attributeLength16(record, nameAttribute);
            value = valueStart(record, nameAttribute);
        }
        name = shownName(state, fileNameText(record, value, NameHolder::Record), flags,
                         parentRecordNumber(record, value), partitionStart, sectorsPerCluster);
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
        writeFileRecordData(state, fixed, name, destinationPath, partitionStart, recordNumber, sectorsPerCluster);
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
        copyDirectoryFolder(handoff.copyFolder, name, recordNumber);
    }

    // $INDEX_ROOT, searched from the $FILE_NAME whose name is shown.
    uint64_t p = nameAttribute;
    while (p <= kAttributeWalkLimit && attributeType(record, p) != kIndexRootType) {
        const uint16_t length = attributeLength16(record, p);
        if (length == 0)
            return;
        p += length;
    }
    if (p > kAttributeWalkLimit)
        return;
    walkRootChildren(state, record, valueStart(record, p), uint32_t(recordNumber), handoff);

    // The attribute right after it, when it is $INDEX_ALLOCATION.
    const uint64_t next = p + attributeLength16(record, p);
    if (attributeType(record, next) == kIndexAllocationType)
        walkBlockChildren(state, record, next, uint32_t(recordNumber), handoff);
}
