// Record readers over a volume: they read records through the volume's
// drive and MFT map (Volume::readRecord), and the name reader can add a
// directory row to the result tree.
#pragma once

#include "engine/engine_state.h"
#include "ntfs/mft_record.h"
#include "volume/volume.h"

#include <QString>
#include <cstdint>
#include <optional>

class QStandardItem;

// The name of record N: its name, "找不到30属性" when it has no $FILE_NAME,
// or empty text when it is missing or the walk leaves the record. When
// addDirectoryRow is non-zero, a name was read and the record is a
// directory (flags 2 or 3, deleted or in use), a folder row is appended to
// parentRow: folder icon and name, column 6 shownNumber, column 8 "N",
// checkable and tristate.
QString recordName(EngineState &state, Volume &volume, uint32_t recordNumber, QStandardItem *parentRow,
                   int addDirectoryRow, int64_t shownNumber);

// The former name (or, with fullPath, the whole former path: the repair of
// deleted files' paths) of a recycled file, from its information file,
// record N, whose name must be expectedName.
QString recycledFormerName(Volume &volume, uint32_t recordNumber, const QString &expectedName, bool fullPath = false);

// The recycle bin: its folder, shown as "回收站", and in it each recycled
// file "$R…" beside its information file "$I…", which keeps the path the
// file had before it was deleted.
inline const QString kRecycleBinName = QStringLiteral("$RECYCLE.BIN");
inline const QString kRecycleBinShown = QStringLiteral("回收站");
inline const QString kRecycledDataPrefix = QStringLiteral("$R");
inline const QString kRecycledInfoPrefix = QStringLiteral("$I");

// The information file's name for recycled file `dataName`: every "$R"
// in it becomes "$I".
QString recycleInfoName(const QString &dataName);

// The former name kept by information file `infoName`, looked up by name
// in folder `directory`; empty when it is not there or keeps none.
QString companionFormerName(Volume &volume, const QString &infoName, uint32_t directory);
