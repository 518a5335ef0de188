// The row of one child found in a directory index: name, icon, size,
// dates, record number and, for a folder, the read marker "N".
#pragma once

#include "engine/engine_state.h"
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
// own MFT record and advances the scan progress by one listed entry. A
// record with an attribute list goes through expandAttributeList. A
// record that cannot be read, or whose flags are neither a file's nor a
// folder's, gives no row. With state.checkedExpansion set, the new row is
// born ticked. recursive is always 0 here; destinationPath is unused.
// indexName: the name the folder's index entry gives the child (a file
// with hard links has one per entry); empty for the record's own name.
void fillChildRow(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart, uint64_t mftStart,
                  int32_t recordNumber, int32_t sectorsPerCluster, int recursive, int fillGivenRow,
                  QString &destinationPath, const QString &indexName = QString());
