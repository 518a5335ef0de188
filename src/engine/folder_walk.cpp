#include "engine/folder_walk.h"

#include "engine/index_walk.h"
#include "engine/live_index.h"
#include "engine/record_readers.h"
#include "ntfs/attribute_list.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/file_name.h"
#include "ntfs/index.h"
#include "ntfs/runlist.h"
#include "volume/record_read_ahead.h"

#include <set>
#include <utility>

namespace {

// The name and times of the $FILE_NAME kept in record nameRecord (named by
// an attribute list entry). The name readers step over a record's first
// attribute unseen, which is right for a base record (it starts with
// $STANDARD_INFORMATION) but not for an extension record, whose first
// attribute may be the very $FILE_NAME: so here the first attribute is
// looked at too. Empty name when the record is missing; the "no $FILE_NAME"
// text when it has none.
struct ExtensionName {
    QString name;
    std::optional<std::pair<uint64_t, uint64_t>> times;
};

ExtensionName extensionFileName(Volume &volume, RecordNumber nameRecord)
{
    const std::optional<MftRecord> read = readFixedUpRecord(volume, nameRecord);
    if (!read)
        return {};
    const ByteView record = read->view();
    const AttributeWalkResult walk = walkAttributes(
        record, kExtensionNameSearch, [&](uint64_t p) { return attributeType(record, p) == kFileNameType; });
    if (walk.end == WalkEnd::PastLastPosition)
        return {};
    if (!walk.found())
        return {noFileNameText(), {}};
    const uint64_t value = valueStart(record, shownFileNameAttribute(record, walk.position, LengthField::Low16));
    return {fileNameText(record, value, NameHolder::Record),
            std::make_pair(record.u64(value + kCreationTimeOffset), record.u64(value + kLastAccessTimeOffset))};
}

// The name the record table of the deleted-file detection keeps for record
// r. Until a volume's record table is built every name is empty, so a
// deleted recycled file finds no companion and keeps its own name.
QString recordTableName(const EngineState &state, RecordNumber r)
{
    const RecordEntry *entry = state.recordTable.find(r);
    return entry ? entry->name : QString();
}

// The recycle-bin names of a record: "$RECYCLE.BIN" is shown as the
// recycle bin, and a recycled data file "$R…" under the name its
// information file "$I…" kept.
QString shownName(EngineState &state, Volume &volume, const QString &name, uint16_t flags, RecordNumber parent)
{
    if (name == kRecycleBinName)
        return kRecycleBinShown;
    if (!name.startsWith(kRecycledDataPrefix))
        return name;
    const QString companion = recycleInfoName(name);
    QString former;
    if (flags == kFlagsFile || flags == kFlagsDirectory) {
        former = companionFormerName(volume, companion, parent);
    } else {
        for (uint32_t r : state.recycleInfoRecords) {
            if (r > 0 && recordTableName(state, RecordNumber(r)) == companion)
                former = recycledFormerName(volume, r, companion);
        }
    }
    return former.isEmpty() ? name : former;
}

// Where the first attribute walk stopped: at an attribute list, at a
// $FILE_NAME, or elsewhere (end marker, zero length, past the limit).
struct FirstWalk {
    uint32_t type = 0;
    uint64_t position = 0;
};

FirstWalk firstAttributeWalk(ByteView record)
{
    const AttributeWalkResult walk = walkAttributes(record, kNameOrListWalk, [&](uint64_t p) {
        const uint32_t type = attributeType(record, p);
        return type == kAttributeListType || type == kFileNameType;
    });
    if (walk.found())
        return {attributeType(record, walk.position), walk.position};
    if (walk.end == WalkEnd::EndMarker)
        return {kEndMarkerType, walk.position};
    return {0, walk.position};
}

// Index of the first entry of `type` from `from` on, or -1.
int findEntry(const std::vector<ListEntry> &entries, uint32_t type, size_t from = 0)
{
    for (size_t i = from; i < entries.size(); ++i)
        if (entries[i].type == type)
            return int(i);
    return -1;
}

// One folder's walk: where its children go, the filter its index is read
// with, the depth its children are at.
struct FolderFrame {
    EngineState &state;
    Volume &volume;
    RecordNumber directory;
    int32_t depth;
    FolderVisitor &visitor;
    FolderIndexFilter filter;
};

// The children an index walk finds, handed on in index order. A batched
// visitor gets them a batch at a time: the walk gathers the batch's
// children, their records are read ahead in runs of neighbours, then they
// are handed on. Any other takes each child as the walk finds it.
class ChildBatch {
public:
    // Children per batch: the records of a batch stay in memory until it is
    // handed on (at most 256 KiB and the gaps of its runs).
    static constexpr size_t kBatchChildren = 256;

    explicit ChildBatch(const FolderFrame &frame) : frame_(frame), batched_(frame.visitor.batched()) {}
    ChildBatch(const ChildBatch &) = delete;
    ChildBatch &operator=(const ChildBatch &) = delete;

    void add(const IndexEntry &entry)
    {
        if (frame_.state.stopping)
            return;
        FolderChild child{RecordNumber(entry.recordNumber()), entry.sequenceNumber(), entry.name()};
        if (!batched_) {
            handOn(child);
            return;
        }
        pending_.push_back(std::move(child));
        if (pending_.size() == kBatchChildren)
            finish();
    }

    // Hands on the children gathered so far.
    void finish()
    {
        if (pending_.empty())
            return;
        EngineState &state = frame_.state;
        // The innermost batch holds the runs: a folder walked while the
        // children of another are handed on (a copy going down) reads its
        // own batch ahead in their place, and the rest of the outer batch
        // is read record by record. The files, which are most of what is
        // read, lie in the innermost folders, and one buffer serves every
        // level.
        Volume &volume = frame_.volume;
        RecordReadAhead &readAhead = volume.readAhead;
        std::vector<uint32_t> records;
        records.reserve(pending_.size());
        for (const FolderChild &child : pending_)
            records.push_back(child.record);
        readAhead.readAhead(volume.drive, volume.mftExtents, volume.recordBytes(), records);
        for (size_t i = 0; i < pending_.size() && !state.stopping; ++i)
            handOn(pending_[i]);
        readAhead.clear();
        pending_.clear();
    }

private:
    void handOn(const FolderChild &child)
    {
        const FolderFrame &f = frame_;
        if (f.filter.live && !isLiveChild(f.volume, child.record, child.sequence, f.directory))
            return;
        f.visitor.child(child, f.depth);
    }

    const FolderFrame &frame_;
    const bool batched_;
    std::vector<FolderChild> pending_;
};

// Where an index walk goes after an entry `verdict` judged; a child is
// gathered into `children`.
WalkStep takeEntry(const FolderFrame &frame, ChildBatch &children, const IndexEntry &entry, ChildVerdict verdict)
{
    if (frame.state.stopping)
        return WalkStep::Stop;
    if (verdict == ChildVerdict::EndOfEntries)
        return WalkStep::EndBlock;
    if (verdict == ChildVerdict::Child)
        children.add(entry);
    return WalkStep::Continue;
}

// The children in the $INDEX_ROOT value at `value` of `record`.
void walkRootChildren(const FolderFrame &frame, ByteView record, uint64_t value)
{
    ChildBatch children(frame);
    walkIndexRoot(record, value, [&](const IndexEntry &entry) {
        return takeEntry(frame, children, entry, isRootChild(entry, frame.directory));
    });
    children.finish();
}

// The children in the index blocks of the $INDEX_ALLOCATION attribute at
// `attribute` of `record`.
void walkBlockChildren(const FolderFrame &frame, ByteView record, uint64_t attribute)
{
    Volume &volume = frame.volume;
    const auto runs =
        decodeRunlist(record, runlistStart(record, attribute), volume.startSector, volume.sectorsPerCluster);
    ChildBatch children(frame);
    const IndexBlockInUse inUse = indexBlocksInUse(
        frame.filter,
        firstIndexBlock(record, attribute, int32_t(volume.sectorsPerCluster), volume.drive.sectorBytes()));
    uint64_t unreadableBlocks = 0;
    walkIndexAllocation(
        volume.drive, runs, volume.sectorsPerCluster,
        [&](const IndexEntry &entry) {
            return takeEntry(frame, children, entry, isBlockChild(entry, frame.directory));
        },
        inUse, &unreadableBlocks);
    children.finish();
    if (unreadableBlocks != 0)
        frame.visitor.unreadableIndex(unreadableBlocks);
}

// The children of a folder whose index lies in its own record: the
// $INDEX_ROOT found from the $FILE_NAME at `nameAttribute` on, and the
// $INDEX_ALLOCATION right after it.
void walkOwnIndex(const FolderFrame &frame, ByteView record, uint64_t nameAttribute)
{
    const std::optional<uint64_t> root =
        findAttributeFrom(record, nameAttribute, kIndexRootType, kIndexRootAfterNameSearch);
    if (!root)
        return;
    walkRootChildren(frame, record, valueStart(record, *root));
    const uint64_t next = nextAttribute(record, *root);
    if (attributeType(record, next) == kIndexAllocationType)
        walkBlockChildren(frame, record, next);
}

// The attribute of `type` in extension record `extension`.
void walkExtensionIndex(const FolderFrame &frame, RecordNumber extension, uint32_t type)
{
    const RecordRead read = frame.volume.readRecordChecked(extension);
    if (!read.record) {
        // The part of the folder's index it holds is lost, and with it
        // the children that part names.
        if (losesRecord(read.problem))
            frame.visitor.unreadableIndex(1);
        return;
    }
    const MftRecord fixed = fixedUpRecord(*read.record);
    const ByteView record = fixed.view();
    const std::optional<uint64_t> attribute = findAttribute(record, type, kExtensionIndexSearch);
    if (!attribute)
        return;
    if (type == kIndexRootType)
        walkRootChildren(frame, record, valueStart(record, *attribute));
    else
        walkBlockChildren(frame, record, *attribute);
}

// A folder: entered, walked once per command, left. `walkIndex` hands its
// children on.
template <typename WalkIndex>
void walkFolder(const Volume &volume, const WalkedRecord &folder, FolderVisitor &visitor, WalkGuard &guard,
                WalkIndex walkIndex)
{
    if (!visitor.enterFolder(folder))
        return;
    // A folder named again (by itself, an ancestor's index or many
    // entries) is not walked a second time.
    if (!guard.folders.firstVisit(volume.startSector, folder.number)) {
        visitor.repeatedFolder(folder);
        visitor.leaveFolder(folder, false);
        return;
    }
    walkIndex();
    visitor.leaveFolder(folder, true);
}

// A record with an attribute list at `listAttribute`: walked through the
// records the list names.
void walkListed(EngineState &state, Volume &volume, const MftRecord &base, uint64_t listAttribute, WalkedRecord walked,
                const QString &indexName, int32_t depth, FolderVisitor &visitor, WalkGuard &guard)
{
    const ListedRecord listed = readListedRecord(volume, base, listAttribute);
    // Without its list the record's file or folder cannot be found.
    if (listed.unreadable)
        visitor.lostRecord(walked.number, indexName, RecordProblem::Unreadable);
    if (!listed.usable)
        return;
    walked.name = indexName.isEmpty() ? listed.name : indexName;
    if (listed.dataRecord) {
        walked.dataRecord = listed.dataRecord;
        visitor.file(walked);
        return;
    }
    if (!listed.isFolder())
        return;
    walkFolder(volume, walked, visitor, guard, [&] {
        const FolderFrame frame{state, volume, walked.number, depth, visitor, folderIndexFilter(volume, walked.number)};
        if (listed.rootRecord)
            walkExtensionIndex(frame, *listed.rootRecord, kIndexRootType);
        for (RecordNumber allocation : listed.allocationRecords)
            walkExtensionIndex(frame, allocation, kIndexAllocationType);
    });
}

} // namespace

ListedRecord readListedRecord(Volume &volume, const MftRecord &base, uint64_t listAttribute)
{
    const std::optional<AttributeList> read = readAttributeList(
        volume.drive, base.view(), listAttribute, volume.startSector, volume.sectorsPerCluster, kLow16List);
    ListedRecord listed;
    if (!read) {
        listed.usable = false;
        listed.unreadable = true;
        return listed;
    }
    const AttributeList &list = *read;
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
    if (nameEntry < 0 && list.resident) {
        listed.usable = false;
        return listed;
    }
    if (nameEntry >= 0) {
        ExtensionName found = extensionFileName(volume, RecordNumber(list.entries[size_t(nameEntry)].recordNumber));
        listed.name = found.name;
        listed.nameTimes = found.times;
    }
    const int dataEntry = findEntry(list.entries, kDataType, nameEntry < 0 ? 0 : size_t(nameEntry) + 1);
    if (dataEntry >= 0) {
        listed.dataRecord = RecordNumber(list.entries[size_t(dataEntry)].recordNumber);
        return listed;
    }
    // A folder: its index root and every distinct record that holds a
    // piece of its index allocation.
    if (const int rootEntry = findEntry(list.entries, kIndexRootType); rootEntry >= 0)
        listed.rootRecord = RecordNumber(list.entries[size_t(rootEntry)].recordNumber);
    std::set<RecordNumber> seen;
    for (const ListEntry &entry : list.entries) {
        if (entry.type == kIndexAllocationType && seen.insert(RecordNumber(entry.recordNumber)).second)
            listed.allocationRecords.push_back(RecordNumber(entry.recordNumber));
    }
    return listed;
}

std::optional<uint64_t> extensionDataSize(Volume &volume, RecordNumber dataRecord)
{
    const std::optional<MftRecord> read = readFixedUpRecord(volume, dataRecord);
    if (!read)
        return std::nullopt;
    const ByteView record = read->view();
    const std::optional<uint64_t> data = findAttribute(record, kDataType, kExtensionDataSearch);
    if (!data)
        return std::nullopt;
    return isResident(record, *data) ? uint64_t(valueLength16(record, *data)) : dataSize48(record, *data);
}

void walkRecord(EngineState &state, Volume &volume, RecordNumber recordNumber, const QString &indexName, int32_t depth,
                FolderVisitor &visitor, WalkGuard &guard)
{
    if (state.stopping)
        return;
    const RecordRead read = volume.readRecordChecked(recordNumber);
    if (!read.record) {
        // Where the command starts, the record was asked for by name (a
        // ticked row): whatever kept it from reading is told.
        if (losesRecord(read.problem) || depth == 0)
            visitor.lostRecord(recordNumber, indexName, read.problem);
        return;
    }
    visitor.recordRead();
    const MftRecord fixed = fixedUpRecord(*read.record);
    const ByteView record = fixed.view();
    const uint16_t flags = fixed.flags();
    const bool directory = isDirectoryFlags(flags);
    // The record the walk starts from is at depth 1 when it is a folder, a
    // folder L levels below it at L + 1.
    if (directory && ++depth > kMaxFolderDepth + 1) {
        visitor.tooDeep(recordNumber, indexName, depth - 1);
        return;
    }

    WalkedRecord walked{recordNumber, indexName, &fixed, std::nullopt};
    const FirstWalk first = firstAttributeWalk(record);
    if (first.type == kAttributeListType) {
        walkListed(state, volume, fixed, first.position, walked, indexName, depth, visitor, guard);
        return;
    }
    // The name: the index entry's when there is one, else the record's,
    // from the long-name $FILE_NAME when the first is a DOS name.
    uint64_t nameAttribute = first.position;
    if (first.type == kFileNameType) {
        nameAttribute = shownFileNameAttribute(record, nameAttribute, LengthField::Low16);
        const uint64_t value = valueStart(record, nameAttribute);
        walked.name =
            shownName(state, volume, indexName.isEmpty() ? fileNameText(record, value, NameHolder::Record) : indexName,
                      flags, RecordNumber(parentRecordNumber(record, value)));
    }
    if (isFileFlags(flags)) {
        visitor.file(walked);
        return;
    }
    if (!directory)
        return;
    walkFolder(volume, walked, visitor, guard, [&] {
        const FolderFrame frame{state, volume, recordNumber, depth, visitor, folderIndexFilter(volume, fixed)};
        walkOwnIndex(frame, record, nameAttribute);
    });
}
