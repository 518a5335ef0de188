#include "engine/record_readers.h"

#include "engine/result_tree.h"
#include "ntfs/file_name.h"
#include "ntfs/index.h"
#include "volume/non_resident.h"

#include <QStandardItem>

RecordRead readRecordChecked(EngineState &state, uint32_t recordNumber)
{
    // A record the listing read ahead: the bytes a lone read gives, under
    // the same check.
    if (!state.listingReadAhead.isEmpty()) {
        const std::optional<RecordLocation> location =
            locateRecord(state.mftExtents, recordNumber, state.driveHandle.sectorsPerRecord());
        RecordRead read;
        read.record.emplace();
        if (location && state.listingReadAhead.copy(*location, read.record->bytes.data())) {
            if (const StructureCheck check = checkRecord(read.record->view(), recordNumber);
                check != StructureCheck::Intact) {
                read.problem = check == StructureCheck::Damaged ? RecordProblem::Damaged : RecordProblem::NotThis;
                read.record.reset();
            }
            return read;
        }
    }
    return readRecordChecked(state.driveHandle, state.mftExtents, recordNumber);
}

std::optional<MftRecord> readRecord(EngineState &state, uint32_t recordNumber)
{
    return readRecordChecked(state, recordNumber).record;
}

QString recordName(EngineState &state, uint32_t recordNumber, QStandardItem *parentRow, int addDirectoryRow,
                   int64_t shownNumber)
{
    const std::optional<MftRecord> record = readRecord(state, recordNumber);
    if (!record)
        return QString();
    const ByteView view = record->view();
    const RecordFileName found = findRecordFileName(view);
    if (found.status == RecordFileName::NoFileName)
        return noFileNameText();
    if (found.status != RecordFileName::Found)
        return QString();
    const QString name = fileNameText(view, found.valueStart, NameHolder::Record);

    const uint16_t flags = record->flags();
    const bool directory = isDirectoryFlags(flags);
    if (addDirectoryRow != 0 && directory && parentRow)
        addFolderRow(state, parentRow, name,
                     {{ColRecordNumber, QString::number(shownNumber)}, {ColRead, QStringLiteral("N")}});
    return name;
}

QString recycledFormerName(EngineState &state, uint32_t recordNumber, const QString &expectedName, bool fullPath)
{
    const std::optional<MftRecord> record = readRecord(state, recordNumber);
    if (!record)
        return QString();
    return recycledFormerName(record->view(), expectedName, fullPath);
}

QString recycleInfoName(const QString &dataName)
{
    QString infoName = dataName;
    return infoName.replace(kRecycledDataPrefix, kRecycledInfoPrefix);
}

QString companionFormerName(EngineState &state, const QString &infoName, uint32_t directory, uint64_t partitionStart,
                            int sectorsPerCluster)
{
    const int64_t found = findChildByName(state, infoName, directory, partitionStart, sectorsPerCluster);
    if (found <= 0)
        return QString();
    return recycledFormerName(state, uint32_t(found), infoName);
}

int64_t findChildByName(EngineState &state, const QString &name, uint32_t directory, uint64_t partitionStart,
                        int sectorsPerCluster)
{
    return findChildByName(state.driveHandle, state.mftExtents, name, directory, partitionStart, sectorsPerCluster);
}
