// The row of one child found in a directory index: name, icon, size,
// dates, record number and, for a folder, the read marker "N".
#pragma once

#include "engine/engine_state.h"
#include "engine/folder_walk.h"
#include "ntfs/bytes.h"

#include <QIcon>
#include <QString>
#include <cstdint>

class QStandardItem;

// The two date texts of a row.
struct RowDates {
    QString created;  // creation date, "2014年3月6日"
    QString accessed; // last access time, "2014/03/05 09:02:02"
};

// The dates of the $FILE_NAME value at `valueStart` of a fixed-up record
// (the record as fixedUpRecord gives it, so no sector end is read raw).
RowDates fileNameDates(ByteView record, uint64_t valueStart);
// The dates a row shows for a fixed-up base record: the times of its
// $STANDARD_INFORMATION, which Windows shows and keeps up to date (a
// $FILE_NAME's change only when the file is created or renamed), else
// `fileNameFallback`, the dates of the $FILE_NAME the row names.
RowDates recordRowDates(ByteView record, const RowDates &fileNameFallback);

// Makes the row of child `recordNumber` under `parentRow` from the child's
// own MFT record (or, for a record with an attribute list, the records
// the list names) and advances the scan progress by one listed entry. A
// record that cannot be read, or whose flags are neither a file's nor a
// folder's, gives no row. `ticked`: the new row is born ticked (its folder
// was). indexName: the name the folder's index entry gives the child (a
// file with hard links has one per entry); empty for the record's own name.
// False when the child is lost: its record is there but cannot be read
// whole (losesRecord).
bool fillChildRow(EngineState &state, QStandardItem *parentRow, Volume &volume, RecordNumber recordNumber,
                  const QString &indexName = QString(), bool ticked = false);

// The row of a file listed through its attribute list, its $DATA in
// record dataRecord: icon, name, size text (empty for 0), record number
// fileRecord and `dates`.
QStandardItem *addListedFileRow(EngineState &state, Volume &volume, QStandardItem *parentRow, RecordNumber dataRecord,
                                const QString &name, const RowDates &dates, RecordNumber fileRecord);
// A folder row: name, record number, read marker ("N": its children are
// listed when it is opened; "Y": listed now) and `dates` when it has any.
QStandardItem *addWalkedFolderRow(EngineState &state, QStandardItem *parentRow, const QString &name,
                                  RecordNumber recordNumber, const QString &readMarker, const RowDates &dates = {});
