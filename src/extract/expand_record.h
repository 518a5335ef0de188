// The one routine through which the result tree below a volume grows and
// through which a record leaves the disk: a directory's children are
// listed into the tree, a record is recreated under a destination folder
// (copy mode), or a file is written to a preview file (preview mode).
#pragma once

#include "engine/engine_state.h"
#include "ntfs/mft_record.h"

#include <QString>
#include <cstdint>

class QStandardItem;

// Directory levels below which expandRecord goes no deeper (a folder
// past them is a failure of the copy).
constexpr int32_t kMaxExpandDepth = kMaxFolderDepth;

// Lists, copies or previews MFT record `recordNumber` of the volume that
// starts at `partitionStart`, as state.copyMode and state.previewMode say.
// parentRow: the row new rows go under, or (fillGivenRow 1) the record's
// own row; null in preview and copy mode. mftStart is carried along only.
// recursive 1 lists children with their own children. destinationPath is
// the copy destination folder (ending in a separator). indexName: the name
// the folder's index entry gives the record (a file with hard links has one
// per entry); empty for the record's own first name.
void expandRecord(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart, uint64_t mftStart,
                  int32_t recordNumber, int32_t sectorsPerCluster, int recursive, int fillGivenRow,
                  QString &destinationPath, int32_t depth, const QString &indexName = QString());

// Who follows a record's attribute list: expandRecord for a record it was
// given (the record's row is parentRow when fillGivenRow is 1 or the
// record is the root), or fillChildRow for a child that gets a new row
// under parentRow.
enum class AttributeListCaller { ExpandRecord, ChildRow };

// The attribute-list path shared by expandRecord and fillChildRow: the
// record `base` (number recordNumber) has its $ATTRIBUTE_LIST at record
// position `listAttribute`. The list names the records that hold the
// name, the file's $DATA or the folder's index; the record is then listed
// (or copied) through those records. indexName, when not empty, stands
// for the name the list's $FILE_NAME gives (see expandRecord).
void expandAttributeList(EngineState &state, const MftRecord &base, uint64_t listAttribute,
                         AttributeListCaller caller, QStandardItem *parentRow, uint64_t partitionStart,
                         uint64_t mftStart, int32_t recordNumber, int32_t sectorsPerCluster, int recursive,
                         int fillGivenRow, QString &destinationPath, int32_t depth,
                         const QString &indexName = QString());

// A folder whose $INDEX_ALLOCATION lives in extension record
// `extensionRecord`: walks its index blocks and hands every entry that is
// a child of `directoryRecord` on, as expandRecord hands its own children.
// In copy mode the folder destinationPath + name + "/" is created first.
void expandExtensionAllocation(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart,
                               uint64_t mftStart, int32_t extensionRecord, int32_t sectorsPerCluster, int recursive,
                               int fillGivenRow, QString destinationPath, const QString &name,
                               int32_t directoryRecord, int32_t depth);
// The same for a folder's $INDEX_ROOT kept in record `extensionRecord`.
void expandExtensionRoot(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart, uint64_t mftStart,
                         int32_t extensionRecord, int32_t sectorsPerCluster, int recursive, int fillGivenRow,
                         QString destinationPath, const QString &name, int32_t directoryRecord, int32_t depth);
