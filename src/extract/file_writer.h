// The file contents writer: a record's $DATA written out to a new file,
// resident values from the record itself, non-resident data cluster by
// cluster from the drive (extract/cluster_writer.h), below the copy's
// destination (extract/copy_output.h) or to a preview file.
#pragma once

#include "engine/engine_state.h"
#include "extract/cluster_writer.h"
#include "extract/copy_output.h"
#include "ntfs/mft_record.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QFile;
class QStandardItem;

// The entry point for a record that holds a file's $DATA (an extension
// record named by an attribute list). Copy mode: writes the file to
// destinationPath + name (resident values in one write; non-resident data
// through the cluster writer, with the file name, size and a per-file bar
// of size / 1,048,510 units) and adds its size to copiedBytes. Listing mode
// with fillGivenRow 1: appends a file row for `name` under parentRow
// (icon, name, size text, record number fileRecord). mftStart and
// recursive are not used.
void writeFileData(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart, uint64_t mftStart,
                   int32_t dataRecord, int32_t sectorsPerCluster, int recursive, int fillGivenRow,
                   const QString &destinationPath, const QString &name, int32_t fileRecord);

// A file record in copy or preview mode (the record read by the folder walk,
// `name` its display name): finds $DATA, picks the output (copy mode:
// destinationPath + name; preview mode: the preview file of
// state.preview.suffix, deleted first, then named in
// state.preview.lastWritten), and writes the resident value or the
// non-resident data, with the copy progress in copy mode. Nothing when the
// record has no $DATA or preview mode has no preview file for the suffix;
// a preview of more than 256 MiB is refused with a status message.
// A copy given the volume's MFT start (relative to the partition) checks a
// deleted file's clusters against the volume's bitmap and reports the file
// as probably overwritten when other files now hold any of them.
void writeFileRecordData(EngineState &state, const MftRecord &record, const QString &name,
                         const QString &destinationPath, uint64_t partitionStart, int32_t recordNumber,
                         int32_t sectorsPerCluster, std::optional<uint64_t> mftStart = std::nullopt);
