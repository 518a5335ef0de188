#include "browse/fill_child_row.h"

#include "browse/file_times.h"
#include "disk/size_text.h"
#include "engine/index_walk.h"
#include "engine/record_readers.h"
#include "engine/result_tree.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/file_name.h"
#include "ntfs/mft_record.h"
#include "ntfs/record_times.h"

#include <QStandardItem>

#include <algorithm>

namespace {

// Any name holding this (in capitals) is taken for the recycle bin.
const QString kRecycleMarker = QStringLiteral("RECYCLE");

// Whether `name` holds the marker once upper-cased. A name of plain ASCII
// is searched as it is, ignoring case, which is the same test without the
// upper-cased copy; any other is upper-cased whole, as a capital may take
// more units than its letter.
bool holdsRecycleMarker(const QString &name)
{
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return name.contains(kRecycleMarker, Qt::CaseInsensitive);
    return name.toUpper().contains(kRecycleMarker);
}

// Names of the recycle bin: any name holding "RECYCLE" is the bin itself;
// a recycled data file "$R…" is shown under the name that its information
// file "$I…" in the same folder kept.
QString shownChildName(Volume &volume, const QString &name, uint32_t parent)
{
    if (holdsRecycleMarker(name))
        return kRecycleBinShown;
    if (!name.startsWith(kRecycledDataPrefix) || name == kRecycleBinName)
        return name;
    const QString former = companionFormerName(volume, recycleInfoName(name), parent);
    return former.isEmpty() ? name : former;
}

} // namespace

RowDates fileNameDates(ByteView record, uint64_t valueStart)
{
    return {creationDateText(record.u64(valueStart + kCreationTimeOffset)),
            accessTimeText(record.u64(valueStart + kLastAccessTimeOffset))};
}

RowDates recordRowDates(ByteView record, const RowDates &fileNameFallback)
{
    const std::optional<RecordTimes> times = standardInformationTimes(record);
    if (!times)
        return fileNameFallback;
    return {creationDateText(times->created), accessTimeText(times->accessed)};
}

QStandardItem *addListedFileRow(EngineState &state, Volume &volume, QStandardItem *parentRow, RecordNumber dataRecord,
                                const QString &name, const RowDates &dates, RecordNumber fileRecord)
{
    const uint64_t size = extensionDataSize(volume, dataRecord).value_or(0);
    return addFileRow(state, parentRow, name,
                      {{ColSize, size != 0 ? formatBytes(size) : QString()},
                       {ColRecordNumber, QString::number(fileRecord)},
                       {ColCreated, dates.created},
                       {ColAccessed, dates.accessed}});
}

QStandardItem *addWalkedFolderRow(EngineState &state, QStandardItem *parentRow, const QString &name,
                                  RecordNumber recordNumber, const QString &readMarker, const RowDates &dates)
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

namespace {

// The row of a child with an attribute list at `listAttribute`, made from
// the records the list names: a file with its size, or a folder waiting
// for its double click ("N").
QStandardItem *listedChildRow(EngineState &state, QStandardItem *parentRow, Volume &volume, const MftRecord &base,
                              uint64_t listAttribute, RecordNumber recordNumber, const QString &indexName)
{
    const ListedRecord listed = readListedRecord(volume, base, listAttribute);
    if (!listed.usable)
        return nullptr;
    const QString name = indexName.isEmpty() ? listed.name : indexName;
    RowDates nameDates;
    if (listed.nameTimes)
        nameDates = {creationDateText(listed.nameTimes->first), accessTimeText(listed.nameTimes->second)};
    const RowDates dates = recordRowDates(base.view(), nameDates);
    if (listed.dataRecord)
        return addListedFileRow(state, volume, parentRow, *listed.dataRecord, name, dates, recordNumber);
    if (!listed.isFolder())
        return nullptr;
    return addWalkedFolderRow(state, parentRow, name, recordNumber, QStringLiteral("N"), dates);
}

// The row of a child whose attributes are all in its own record.
QStandardItem *ownChildRow(EngineState &state, QStandardItem *parentRow, Volume &volume, const MftRecord &fixed,
                           int listLooks, RecordNumber recordNumber, const QString &indexName)
{
    const ByteView record = fixed.view();
    // $FILE_NAME; a DOS name gives way to the attribute after it. The name
    // is the index entry's when there is one.
    QString name = indexName;
    RowDates dates;
    if (const std::optional<uint64_t> fileName = findAttribute(record, kFileNameType, kFullLengthNameSearch)) {
        const uint64_t value = valueStart(record, shownFileNameAttribute(record, *fileName, LengthField::Full32));
        dates = fileNameDates(record, value);
        name = shownChildName(volume, indexName.isEmpty() ? fileNameText(record, value, NameHolder::Record) : indexName,
                              parentRecordNumber(record, value));
    }
    dates = recordRowDates(record, dates);

    const uint16_t flags = fixed.flags();
    if (isFileFlags(flags)) {
        // $DATA within what is left of the shared attribute budget.
        uint64_t size = 0;
        const AttributeWalkPolicy dataSearch = kDataAfterListTest.lookingAtMost(kListTestBudget - listLooks);
        if (const std::optional<uint64_t> data = findAttribute(record, kDataType, dataSearch))
            size = isResident(record, *data) ? valueLength16(record, *data) : dataSize48(record, *data);
        return addFileRow(state, parentRow, name,
                          {{ColSize, size != 0 ? formatBytes(size) : QString()},
                           {ColRecordNumber, QString::number(recordNumber)},
                           {ColCreated, dates.created},
                           {ColAccessed, dates.accessed}});
    }
    if (isDirectoryFlags(flags) && recordNumber != kRootRecord)
        return addWalkedFolderRow(state, parentRow, name, recordNumber, QStringLiteral("N"), dates);
    return nullptr;
}

} // namespace

bool fillChildRow(EngineState &state, QStandardItem *parentRow, Volume &volume, RecordNumber recordNumber,
                  const QString &indexName, bool ticked)
{
    ++state.listedEntries;
    state.ui->setScanValue(state.listedEntries);
    // A stop keeps the rows listed so far.
    if (!pumpEventsSpaced(state) || !parentRow)
        return true;

    const RecordRead read = volume.readRecordChecked(recordNumber);
    if (!read.record)
        return !losesRecord(read.problem);
    const MftRecord fixed = fixedUpRecord(*read.record);
    const ByteView record = fixed.view();

    // An attribute list among the first attributes: the row is made
    // through the records it names. A $FILE_NAME ends the test.
    const AttributeWalkResult listTest = walkAttributes(record, kAttributeListTest, [&](uint64_t p) {
        const uint32_t type = attributeType(record, p);
        return type == kAttributeListType || type == kFileNameType;
    });
    QStandardItem *row = listTest.found() && attributeType(record, listTest.position) == kAttributeListType
        ? listedChildRow(state, parentRow, volume, fixed, listTest.position, recordNumber, indexName)
        : ownChildRow(state, parentRow, volume, fixed, listTest.looks, recordNumber, indexName);
    if (row && ticked)
        row->setCheckState(Qt::Checked);
    return true;
}
