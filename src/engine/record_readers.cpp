#include "engine/record_readers.h"

#include "engine/result_tree.h"
#include "ntfs/file_name.h"
#include "ntfs/index.h"
#include "volume/non_resident.h"

#include <QStandardItem>

QString recordName(EngineState &state, Volume &volume, uint32_t recordNumber, QStandardItem *parentRow,
                   int addDirectoryRow, int64_t shownNumber)
{
    const std::optional<MftRecord> record = volume.readRecord(RecordNumber(recordNumber));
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

QString recycledFormerName(Volume &volume, uint32_t recordNumber, const QString &expectedName, bool fullPath)
{
    const std::optional<MftRecord> record = volume.readRecord(RecordNumber(recordNumber));
    if (!record)
        return QString();
    return recycledFormerName(record->view(), expectedName, fullPath);
}

QString recycleInfoName(const QString &dataName)
{
    QString infoName = dataName;
    return infoName.replace(kRecycledDataPrefix, kRecycledInfoPrefix);
}

QString companionFormerName(Volume &volume, const QString &infoName, uint32_t directory)
{
    const int64_t found = findChildByName(volume, infoName, directory);
    if (found <= 0)
        return QString();
    return recycledFormerName(volume, uint32_t(found), infoName);
}
