// The one routine through which the result tree below a volume grows and
// through which a record leaves the disk: a directory's children are
// listed into the tree, a record is recreated under a destination folder
// (copy mode), or a file is written to a preview file (preview mode).
#pragma once

#include "engine/engine_state.h"

#include <QString>
#include <cstdint>

class QStandardItem;

// Directory levels below which expandRecord goes no deeper.
constexpr int32_t kMaxExpandDepth = 200;

// Lists, copies or previews MFT record `recordNumber` of the volume that
// starts at `partitionStart`, as state.copyMode and state.previewMode say.
// parentRow: the row new rows go under, or (fillGivenRow 1) the record's
// own row; null in preview and copy mode. mftStart is carried along only.
// recursive 1 lists children with their own children. destinationPath is
// the copy destination folder (ending in a separator).
void expandRecord(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart, uint64_t mftStart,
                  int32_t recordNumber, int32_t sectorsPerCluster, int recursive, int fillGivenRow,
                  QString &destinationPath, int32_t depth);
