#include "deleted/deleted_files.h"

#include "deleted/path_repair.h"
#include "disk/size_text.h"
#include "engine/busy_scope.h"
#include "engine/file_icons.h"
#include "engine/record_readers.h"
#include "engine/result_tree.h"
#include "ntfs/attribute_list.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/file_name.h"
#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"
#include "volume/clusters_in_use.h"
#include "volume/non_resident.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Records read at once in the pass over the MFT: as many as fit in the
// largest read (16 of 1024 bytes, 4 of 4096).
uint64_t recordsPerRead(uint64_t recordBytes)
{
    return kTableBytes / recordBytes;
}
// Record numbers are 32-bit signed in the record header.
constexpr uint64_t kMaxRecords = uint64_t(INT32_MAX);
// Record numbers below this are the volume's own files: never a recycled
// data file.
constexpr uint32_t kFirstUserRecord = 21;
// NTFS formats the records of its MFT in order as the MFT grows, and a
// record once formatted keeps its signature, deleted or not: past the
// formatted part an extent list (a forged record 0, a hand-edited record
// file) can only name space that never held a record. This many records
// in a row without a signature (256 MiB of MFT) end the pass there rather
// than read the rest of a drive.
constexpr uint64_t kMaxUnformattedRun = uint64_t(1) << 18;

// The box that says why the pass ended before the end of the MFT map.
const QString kUnfinishedTitle = QStringLiteral("查找已删除的文件未完成");

// The 16-bit runlist offset of a non-resident $DATA whose size is taken.
constexpr uint16_t kMinSizedRunlistOffset = 64;
constexpr uint16_t kMaxSizedRunlistOffset = 512;

// The tooltip of a deleted file whose clusters the bitmap now marks in use.
QString reusedClustersTip(uint64_t inUse, uint64_t total)
{
    return QStringLiteral("此文件的 %1 个簇中有 %2 个已被其他文件使用，内容可能已被覆盖").arg(total).arg(inUse);
}

// How many of a deleted file's clusters the bitmap marks in use, and how
// many it has.
struct ReusedClusters {
    uint64_t inUse = 0;
    uint64_t total = 0;
};

bool isDeleted(int32_t flags)
{
    return flags == kFlagsDeletedFile || flags == kFlagsDeletedDirectory;
}
bool isFile(int32_t flags)
{
    return flags == kFlagsDeletedFile || flags == kFlagsFile;
}

// Parent and name of the $FILE_NAME attribute at `attribute` (or, for a DOS
// name, of the attribute after it) into `entry`.
void takeFileName(ByteView record, uint64_t attribute, RecordEntry &entry)
{
    entry.parent = parentRecordNumber(record, valueStart(record, attribute));
    const uint64_t shown = valueStart(record, shownFileNameAttribute(record, attribute, LengthField::Low16));
    // A name of no characters stays empty: such a record gets no row.
    entry.name =
        record.u8(shown + kNameLengthOffset) == 0 ? QString() : fileNameText(record, shown, NameHolder::Record);
}

// The size of a file's $DATA: a non-resident one's 48-bit data size when
// its runlist offset is plausible, a resident one's value length.
std::optional<uint64_t> dataSize(ByteView record, uint64_t attribute)
{
    if (isResident(record, attribute))
        return valueLength32(record, attribute);
    const uint16_t runlist = record.u16(attribute + kRunlistOffsetOffset);
    if (runlist < kMinSizedRunlistOffset || runlist > kMaxSizedRunlistOffset)
        return std::nullopt;
    return dataSize48(record, attribute);
}

// The table and where the records of the MFT lie.
class RecordTableBuilder {
public:
    RecordTableBuilder(EngineState &state, Volume &volume, uint64_t startSector, uint64_t mftSector,
                       int32_t sectorsPerCluster)
        : state_(state), volume_(volume), startSector_(startSector), mftRelativeSector_(mftSector - startSector),
          sectorsPerCluster_(sectorsPerCluster), sectorsPerRecord_(uint64_t(volume.sectorsPerRecord())),
          recordBytes_(volume.recordBytes())
    {
    }

    // The deleted files whose clusters the volume's bitmap marks in use
    // now, by record number.
    const std::unordered_map<uint32_t, ReusedClusters> &reusedClusters() const { return reused_; }

    // How the pass ended: at the end of the map, or early.
    enum class End { Whole, OverBudget, Unformatted };
    End end() const { return end_; }
    // The record of the map where the pass ended early.
    uint64_t endRecord() const { return endRecord_; }

    // The record numbers the pass takes: those of the MFT map that lie on
    // the drive, so no extent list (a damaged volume's, a hand-edited
    // record file's) names records the drive could not hold. Only a bound:
    // the table grows with the records found, not with this number.
    uint64_t recordLimit() const
    {
        const uint64_t driveSectors = volume_.drive.sectorCount();
        uint64_t streamSectors = 0;
        uint64_t onDrive = 0;
        for (const MftExtent &extent : volume_.mftExtents) {
            const uint64_t sectors = uint64_t(extent.sectors());
            streamSectors += sectors;
            if (extent.firstSector >= 0 && uint64_t(extent.firstSector) < driveSectors)
                onDrive += std::min(sectors, driveSectors - uint64_t(extent.firstSector));
            if (streamSectors / sectorsPerRecord_ >= kMaxRecords)
                break;
        }
        return std::min({streamSectors / sectorsPerRecord_, onDrive / sectorsPerRecord_,
                         driveSectors / sectorsPerRecord_, kMaxRecords});
    }

    // Reads every record of the map once, in map order, into the table.
    void readAll(uint64_t count)
    {
        limit_ = count;
        uint64_t streamRecord = 0; // first record of the current extent in the stream
        uint64_t streamSector = 0;
        for (const MftExtent &extent : volume_.mftExtents) {
            if (streamRecord >= count || state_.stopping || end_ != End::Whole)
                break;
            const uint64_t sectors = uint64_t(extent.sectors());
            // Records wholly inside this extent: k with s k >= streamSector
            // and s k + s <= streamSector + sectors (s sectors per record,
            // 2 as a rule). A record cut by the extent's end is read where
            // the map puts its halves.
            const uint64_t s = sectorsPerRecord_;
            const uint64_t first = (streamSector + s - 1) / s;
            const uint64_t end = std::min((streamSector + sectors) / s, count);
            if (first > streamRecord && first - 1 < count)
                readOne(first - 1);
            const uint64_t perRead = recordsPerRead(recordBytes_);
            for (uint64_t k = first; k < end && !state_.stopping && end_ == End::Whole; k += perRead) {
                const uint64_t n = std::min(perRead, end - k);
                const uint64_t sector = uint64_t(extent.firstSector) + (s * k - streamSector);
                readRun(sector, k, n);
            }
            streamSector += sectors;
            streamRecord = streamSector / s;
        }
    }

private:
    void readRun(uint64_t sector, uint64_t firstRecord, uint64_t count)
    {
        std::array<uint8_t, kTableBytes> block{};
        if (volume_.drive.read(volume_.drive.sectorToByte(sector), block.data(), size_t(count * recordBytes_))) {
            for (uint64_t i = 0; i < count && end_ == End::Whole; ++i) {
                progress(firstRecord + i);
                take(ByteView(block.data() + i * recordBytes_, recordBytes_));
                checkEnd(firstRecord + i);
            }
            return;
        }
        // One unreadable sector loses its record, not its neighbours.
        for (uint64_t i = 0; i < count && end_ == End::Whole; ++i)
            readOne(firstRecord + i);
    }

    void readOne(uint64_t streamRecord)
    {
        progress(streamRecord);
        const std::optional<RecordLocation> location =
            locateRecord(volume_.mftExtents, uint32_t(streamRecord), int64_t(sectorsPerRecord_));
        MftRecord record;
        record.size = recordBytes_;
        if (location && readRecordBytes(volume_.drive, *location, record.bytes.data(), recordBytes_))
            take(record.view());
        checkEnd(streamRecord);
    }

    // Ends the pass at a table past its budget or a long run of records
    // that were never formatted.
    void checkEnd(uint64_t streamRecord)
    {
        if (state_.recordTable.overBudget())
            end_ = End::OverBudget;
        else if (unformattedRun_ >= kMaxUnformattedRun)
            end_ = End::Unformatted;
        else
            return;
        endRecord_ = streamRecord;
    }

    void progress(uint64_t streamRecord)
    {
        pumpEventsSpaced(state_);
        if ((streamRecord & 0x3FF) == 0)
            state_.ui->setScanValue(int(streamRecord));
    }

    // One record as read: its flags, parent, name and size into the entry
    // of the number its header gives.
    void take(ByteView record)
    {
        if (!hasRecordSignature(record) || !firstSectorUsnMatches(record)) {
            ++unformattedRun_;
            return;
        }
        unformattedRun_ = 0;
        const int32_t number = int32_t(record.u32(kRecordNumberOffset));
        if (number < 0 || uint64_t(number) >= limit_)
            return;
        // An extension record holds attributes of another record's file;
        // the file is that record's.
        if (record.u64(kBaseRecordOffset) != 0)
            return;
        RecordTable &table = state_.recordTable;
        const int32_t flags = record.u16(kRecordFlagsOffset);
        const uint16_t first = record.u16(kFirstAttributeOffset);
        if (first < 1 || first > kTypeFitsLastPosition) {
            table.keepFlags(uint32_t(number), flags);
            return;
        }

        const std::optional<uint64_t> list = findAttribute(record, kAttributeListType, kAttributeListSearch);
        if (list) {
            table.entry(uint32_t(number)).flags = flags;
            takeFromList(record, *list, uint32_t(number));
            return;
        }
        const AttributeWalkResult name = walkAttributes(record, kAnyFileNameSearch, [&](uint64_t p) {
            const uint32_t type = attributeType(record, p);
            return type != kStandardInformationType && type != kAttributeListType;
        });
        if (!name.found() || attributeType(record, name.position) != kFileNameType) {
            table.keepFlags(uint32_t(number), flags);
            return;
        }
        RecordEntry read;
        read.flags = flags;
        takeFileName(record, name.position, read);
        // A file in use is never placed and its name is never shown from
        // the table; only the recycle bin's files are looked up by name. A
        // deleted record without a name gets no row. Both keep only their
        // flags, which keeps the table small on big volumes.
        const bool recycled = read.name.startsWith(kRecycledDataPrefix) || read.name.startsWith(kRecycledInfoPrefix);
        if ((flags == kFlagsFile && !recycled) || (isDeleted(flags) && read.name.isEmpty())) {
            table.keepFlags(uint32_t(number), flags);
            return;
        }
        if (isFile(flags)) {
            if (const std::optional<uint64_t> data = findAttribute(record, kDataType, kDataWhileTypeFitsSearch)) {
                if (const std::optional<uint64_t> size = dataSize(record, *data))
                    read.size = *size;
                if (flags == kFlagsDeletedFile && !isResident(record, *data))
                    noteReusedClusters(uint32_t(number), dataRuns(record, *data));
            }
        }
        table.countName(read.name);
        RecordEntry &entry = table.entry(uint32_t(number));
        entry.flags = read.flags;
        entry.parent = read.parent;
        entry.size = read.size;
        entry.name = std::move(read.name);
    }

    // A record whose attributes lie in several records: the name and the
    // size come from the records the list names for $FILE_NAME and $DATA.
    void takeFromList(ByteView record, uint64_t attribute, uint32_t number)
    {
        const std::optional<AttributeList> list =
            readAttributeList(volume_.drive, record, attribute, startSector_, sectorsPerCluster_, kStoredList);
        if (!list)
            return;
        const auto named = std::find_if(list->entries.begin(), list->entries.end(),
                                        [](const ListEntry &e) { return e.type == kFileNameType; });
        if (named == list->entries.end())
            return;
        lookupRecordName(state_, volume_, named->recordNumber);
        const auto data =
            std::find_if(named, list->entries.end(), [](const ListEntry &e) { return e.type == kDataType; });
        if (data != list->entries.end())
            lookupRecordSize(state_, volume_, data->recordNumber);
        const RecordEntry *entry = state_.recordTable.find(number);
        if (entry && entry->flags == kFlagsDeletedFile && !entry->name.isEmpty())
            noteReusedClusters(number, listedDataRuns(*list, number));
    }

    // The runs of the non-resident attribute at `attribute`.
    std::vector<DataRun> dataRuns(ByteView record, uint64_t attribute) const
    {
        return toDataRuns(
            decodeRunlist(record, runlistStart(record, attribute), startSector_, sectorsPerCluster_, SparseRuns::Keep));
    }

    // The runs of every extent of the unnamed $DATA that base record
    // `base`'s list names, each from the record that holds it (the
    // attribute whose first virtual cluster the list gives), in list
    // order. Only which clusters they name matters here, not where in the
    // file. A holding record that names another base record now belongs
    // to another file: its runs are that file's clusters, in use.
    std::vector<DataRun> listedDataRuns(const AttributeList &list, uint32_t base)
    {
        std::vector<DataRun> runs;
        std::set<std::pair<uint32_t, uint64_t>> taken;
        for (const ListEntry &e : list.entries) {
            if (e.type != kDataType || e.nameLength != 0 || !taken.insert({e.recordNumber, e.startVcn}).second)
                continue;
            const std::optional<MftRecord> holder = volume_.readRecord(RecordNumber(e.recordNumber));
            if (!holder)
                continue;
            const ByteView view = holder->view();
            if (e.recordNumber != base && view.u32(kBaseRecordOffset) != base)
                continue;
            const AttributeWalkResult extent = walkAttributes(view, kDataExtentWalk, [&](uint64_t p) {
                return attributeType(view, p) == kDataType && !isResident(view, p) && lowestVcn(view, p) == e.startVcn;
            });
            if (!extent.found())
                continue;
            const std::vector<DataRun> extentRuns = dataRuns(view, extent.position);
            runs.insert(runs.end(), extentRuns.begin(), extentRuns.end());
        }
        return runs;
    }

    // Keeps deleted file r among the reused ones when the volume's bitmap
    // marks any of its clusters in use. An unknown bitmap marks none.
    void noteReusedClusters(uint32_t r, const std::vector<DataRun> &runs)
    {
        uint64_t total = 0;
        for (const DataRun &run : runs)
            if (!run.sparse && run.clusterCount > 0)
                total += uint64_t(run.clusterCount);
        if (total == 0)
            return;
        const std::optional<uint64_t> inUse = clustersInUse(volume_, Sector(startSector_ + mftRelativeSector_), runs);
        if (inUse && *inUse > 0)
            reused_[r] = ReusedClusters{std::min(*inUse, total), total};
    }

    EngineState &state_;
    Volume &volume_;
    uint64_t startSector_;
    uint64_t mftRelativeSector_;
    int32_t sectorsPerCluster_;
    uint64_t sectorsPerRecord_; // drive sectors per record: 2 for 1024-byte records on 512-byte sectors
    size_t recordBytes_;
    std::unordered_map<uint32_t, ReusedClusters> reused_;
    uint64_t limit_ = 0;
    uint64_t unformattedRun_ = 0;
    End end_ = End::Whole;
    uint64_t endRecord_ = 0;
};

// The entry of a record number, kept whole in the table or not: a record
// kept by its flags alone gets an entry with those flags, one the table
// does not hold stands for a record that was never read (flags -1,
// parent 0). References stay valid while the entries are placed.
class Entries {
public:
    explicit Entries(RecordTable &table) : table_(table) {}
    RecordEntry &operator[](uint32_t r)
    {
        if (RecordEntry *kept = table_.find(r))
            return *kept;
        auto found = outside_.find(r);
        if (found == outside_.end()) {
            RecordEntry made;
            made.flags = table_.flags(r);
            found = outside_.emplace(r, std::move(made)).first;
        }
        return found->second;
    }

private:
    RecordTable &table_;
    std::unordered_map<uint32_t, RecordEntry> outside_;
};

// A top-level row of kind `kind` that collects the deleted records of the
// volume kept under `volume`, which starts at startSector.
QStandardItem *addCollectionRow(EngineState &state, TopRowKind kind, VolumeKey volume, uint64_t startSector,
                                uint64_t mftSector, int32_t sectorsPerCluster)
{
    const QString &name = kind == TopRowKind::DeletedFiles ? kDeletedFilesRowName : kLostPathRowName;
    QStandardItem *row = addVolumeRow(state.resultModel.get(), new QStandardItem(state.ui->folderIcon(), name),
                                      {{ColPartitionStart, QString::number(startSector)},
                                       {ColFileSystem, QStringLiteral("NTFS")},
                                       {ColMftStart, QString::number(mftSector - startSector)},
                                       {ColClusterSectors, QString::number(sectorsPerCluster)}});
    row->setCheckable(true);
    row->setUserTristate(true);
    setTopRow(row, kind, volume);
    return row;
}

// A second detection on the same volume replaces its rows.
void removeCollectionRows(EngineState &state, VolumeKey volume)
{
    QStandardItemModel *model = state.resultModel.get();
    for (int i = model->rowCount() - 1; i >= 0; --i) {
        const QStandardItem *row = model->item(i, ColName);
        if (row && isCollectionRow(row) && rowVolumeKey(row) == volume)
            model->removeRow(i);
    }
}

// Places deleted record i under the rows of its folders, making rows for
// the folders on its way that have none yet.
void placeRecord(EngineState &state, Entries &entries, uint32_t i, QStandardItem *lostPathRow)
{
    std::vector<uint32_t> stack{i};
    std::unordered_set<uint32_t> onPath{i};
    bool lost = false;
    uint32_t p = entries[i].parent;
    for (;;) {
        if (entries[p].row || p == kRootRecord)
            break;
        // Parent numbers that come back to a record on the path: the path
        // is lost, not walked for ever.
        if (!onPath.insert(p).second) {
            lost = true;
            break;
        }
        stack.push_back(p);
        if (isFile(entries[p].flags)) {
            // The folder that held it is gone: its record now holds a file.
            lost = true;
            break;
        }
        p = entries[p].parent;
    }

    for (size_t k = stack.size(); k-- > 0;) {
        const uint32_t e = stack[k];
        RecordEntry &entry = entries[e];
        QStandardItem *parentRow = entries[entry.parent].row;
        if (entry.name.toUpper().contains(QStringLiteral("RECYCLE")))
            entry.name = kRecycleBinShown;
        if (entry.row)
            continue;
        if (lost && k == stack.size() - 1) {
            // The outermost record of a lost path: a folder row named by
            // its number under the lost-path row.
            entry.row = addFolderRow(state, lostPathRow, QString::number(e), {});
            continue;
        }
        if (!parentRow)
            continue;
        if (entry.flags == kFlagsDeletedDirectory || entry.flags == kFlagsDirectory)
            entry.row = addFolderRow(state, parentRow, entry.name,
                                     {{ColRecordNumber, QString::number(e)}, {ColRead, QStringLiteral("Y")}});
        else if (entry.flags == kFlagsDeletedFile)
            entry.row = addFileRow(state, parentRow, entry.name,
                                   {{ColSize, formatBytes(entry.size)},
                                    {ColRecordNumber, QString::number(e)},
                                    {ColRead, QStringLiteral("Y")}});
        else
            // A record that was never read, or holds something else, on
            // the way to a deleted record: a folder for what lies below.
            entry.row = addFolderRow(state, parentRow, entry.name,
                                     {{ColRecordNumber, QString::number(e)}, {ColRead, QStringLiteral("Y")}});
    }
}

// Gives each file row below `row` whose record's clusters are now in use
// the tooltip that says so: the rows placed where the file was and the
// rows of recycled files at their former paths. Folder rows (tristate)
// are passed over, as a former path's folders carry the number of the
// recycled file they lead to.
void markReusedClusters(QStandardItem *row, const std::unordered_map<uint32_t, ReusedClusters> &reused)
{
    for (int i = 0; i < row->rowCount(); ++i) {
        QStandardItem *child = row->child(i, ColName);
        if (!child)
            continue;
        if (child->isUserTristate()) {
            markReusedClusters(child, reused);
            continue;
        }
        const auto found = reused.find(uint32_t(rowNumber(child, ColRecordNumber)));
        if (found != reused.end())
            child->setToolTip(reusedClustersTip(found->second.inUse, found->second.total));
    }
}

} // namespace

namespace {

// Record r and where its first attribute of `type` lies, as `search` finds
// it; none for a record past the table's bound, unread, or without one.
struct FoundAttribute {
    MftRecord record;
    uint64_t position = 0;
};

std::optional<FoundAttribute> lookupAttribute(Volume &volume, uint32_t r, uint32_t type,
                                              const AttributeWalkPolicy &search)
{
    if (r > kMaxRecords)
        return std::nullopt;
    std::optional<MftRecord> read = volume.readRecord(RecordNumber(r));
    if (!read)
        return std::nullopt;
    const std::optional<uint64_t> position = findAttribute(read->view(), type, search);
    if (!position)
        return std::nullopt;
    return FoundAttribute{std::move(*read), *position};
}

} // namespace

void lookupRecordName(EngineState &state, Volume &volume, uint32_t r)
{
    const std::optional<FoundAttribute> name = lookupAttribute(volume, r, kFileNameType, kListedNameSearch);
    if (!name)
        return;
    RecordEntry &entry = state.recordTable.entry(r);
    takeFileName(name->record.view(), name->position, entry);
    state.recordTable.countName(entry.name);
}

void lookupRecordSize(EngineState &state, Volume &volume, uint32_t r)
{
    const std::optional<FoundAttribute> data = lookupAttribute(volume, r, kDataType, kListedDataSearch);
    if (!data)
        return;
    const ByteView record = data->record.view();
    state.recordTable.entry(r).size =
        isResident(record, data->position) ? valueLength32(record, data->position) : dataSize48(record, data->position);
}

namespace {

// Says where a pass through the MFT that ended early ended.
void reportUnfinishedPass(EngineState &state, const RecordTableBuilder &builder, uint64_t limit)
{
    if (builder.end() == RecordTableBuilder::End::OverBudget)
        state.ui->information(
            kUnfinishedTitle,
            QStringLiteral("MFT 中的记录超出了内存上限 %1，读到第 %2 条记录时停止，其后的记录没有查找")
                .arg(formatBytes(state.recordTable.budgetBytes))
                .arg(builder.endRecord()));
    else if (builder.end() == RecordTableBuilder::End::Unformatted)
        state.ui->information(kUnfinishedTitle,
                              QStringLiteral("MFT 从第 %1 条记录起连续 %2 条都不是 MFT 记录，其后的 %3 条没有读取"
                                             "（分区或扫描记录给出的 MFT 比实际的大）")
                                  .arg(builder.endRecord() + 1 - kMaxUnformattedRun)
                                  .arg(kMaxUnformattedRun)
                                  .arg(limit - builder.endRecord() - 1));
}

// Places every deleted record of the table that has a name in the tree
// (under its folder, else under lostPathRow), with the scan progress.
// False when stopped; the rows placed so far stay.
bool placeDeletedRecords(EngineState &state, QStandardItem *lostPathRow)
{
    RecordTable &table = state.recordTable;
    std::vector<uint32_t> deleted;
    table.forEachEntry([&](uint32_t number, const RecordEntry &entry) {
        if (isDeleted(entry.flags) && !entry.name.isEmpty())
            deleted.push_back(number);
    });
    state.ui->setStatus(QStringLiteral("加入到目录树中"));
    const int lastPlaced = deleted.empty() ? 0 : int(std::min<size_t>(deleted.size() - 1, size_t(INT32_MAX)));
    state.ui->setScanRange(0, lastPlaced);
    Entries entries(table);
    for (size_t k = 0; k < deleted.size(); ++k) {
        if ((k & 0x3FF) == 0)
            state.ui->setScanValue(int(std::min<size_t>(k, size_t(INT32_MAX))));
        if (!pumpEventsSpaced(state))
            return false;
        placeRecord(state, entries, deleted[k], lostPathRow);
    }
    state.ui->setScanValue(lastPlaced);
    return true;
}

// The recycle bins' records of the table: "$R…" data files (never below
// the first user record) and "$I…" information files.
void collectRecycleRecords(EngineState &state)
{
    state.recordTable.forEachEntry([&](uint32_t number, const RecordEntry &entry) {
        if (entry.name.startsWith(kRecycledDataPrefix) && entry.name != kRecycleBinName && number >= kFirstUserRecord)
            state.recycleDataRecords.push_back(number);
        if (entry.name.startsWith(kRecycledInfoPrefix))
            state.recycleInfoRecords.push_back(number);
    });
}

} // namespace

CommandOutcome detectDeletedFiles(EngineState &state, Volume &read, QStandardItem *volumeRow)
{
    const uint64_t startSector = read.startSector;
    const uint64_t mftSector = read.mftStart().value();
    const int32_t sectorsPerCluster = int32_t(read.sectorsPerCluster);
    const VolumeKey volume = rowVolumeKey(volumeRow);
    RecordTable &table = state.recordTable;
    table.clear();
    state.recycleDataRecords.clear();
    state.recycleInfoRecords.clear();
    RecordTableBuilder builder(state, read, startSector, mftSector, sectorsPerCluster);
    const uint64_t limit = builder.recordLimit();

    removeCollectionRows(state, volume);
    QStandardItem *deletedRow =
        addCollectionRow(state, TopRowKind::DeletedFiles, volume, startSector, mftSector, sectorsPerCluster);
    QStandardItem *lostPathRow =
        addCollectionRow(state, TopRowKind::LostPath, volume, startSector, mftSector, sectorsPerCluster);
    table.entry(0).row = lostPathRow;
    table.entry(kRootRecord).row = deletedRow;

    state.ui->setStatus(QStringLiteral("正在初始化，请稍等..."));
    state.ui->setScanRange(0, limit == 0 ? 0 : int(limit - 1));
    state.ui->setScanValue(0);
    builder.readAll(limit);
    // Stopped while reading: a part of the table cannot tell which files
    // are deleted and where they belong; the rows come only from a whole one.
    if (state.stopping) {
        removeCollectionRows(state, volume);
        table.clear();
        return CommandOutcome::Stopped;
    }
    table.seal();
    // A pass that ended early places what it read (records whose folders
    // were not read go under the lost-path row) and says where it ended.
    reportUnfinishedPass(state, builder, limit);
    // A stop keeps the rows placed so far.
    if (!placeDeletedRecords(state, lostPathRow))
        return CommandOutcome::Stopped;
    collectRecycleRecords(state);
    state.ui->setStatus(QStringLiteral("检测删除文件结束"));
    repairPaths(state, read);
    if (!builder.reusedClusters().empty()) {
        markReusedClusters(deletedRow, builder.reusedClusters());
        markReusedClusters(lostPathRow, builder.reusedClusters());
    }
    if (state.stopping)
        return CommandOutcome::Stopped;
    return builder.end() == RecordTableBuilder::End::Whole ? CommandOutcome::Done : CommandOutcome::Incomplete;
}

CommandOutcome findDeletedFiles(EngineState &state, int volumeRow)
{
    if (state.idle != 1)
        return CommandOutcome::NotRun;
    QStandardItem *row = state.resultModel->item(volumeRow, ColName);
    if (!row || !isVolumeRow(row) || isCollectionRow(row))
        return CommandOutcome::NotRun;
    BusyScope busy(state);
    const std::shared_ptr<Volume> volume = rowVolume(state, row);
    if (!volume || volume->mftExtents.empty()) {
        // A formatted volume whose old MFT was not found has no map.
        state.ui->setStatus(QStringLiteral("没有找到这个分区的MFT，无法查找已删除的文件"));
        return CommandOutcome::Failed;
    }
    state.ui->showScanProgress();
    const CommandOutcome outcome = detectDeletedFiles(state, *volume, row);
    state.ui->closeScanProgress();
    return outcome;
}
