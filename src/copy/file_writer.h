// The file contents writer: a record's $DATA written out to a new file,
// resident values from the record itself, non-resident data cluster by
// cluster from the drive (copy/cluster_writer.h), below the copy's
// destination (copy/copy_output.h) or to a preview file.
#pragma once

#include "copy/cluster_writer.h"
#include "copy/copy_output.h"
#include "engine/engine_state.h"
#include "ntfs/mft_record.h"
#include "volume/volume.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QFile;
class QStandardItem;

// Every read goes through `volume`, the volume of the file's row.
//
// The copy of a file whose $DATA lies in record dataRecord (an extension
// record named by an attribute list; fileRecord is the file's base
// record): writes the file to destinationPath + name (resident values in
// one write; non-resident data through the cluster writer, with the file
// name, size and a per-file bar of size / 1,048,510 units) and adds its
// size to the run's copiedBytes.
void writeFileData(EngineState &state, CopyRun &run, Volume &volume, int32_t dataRecord, const QString &destinationPath,
                   const QString &name, int32_t fileRecord);

// The copy of a file record (the record read by the folder walk, `name`
// its display name): finds $DATA and writes the resident value or the
// non-resident data to destinationPath + name, with the copy progress.
// Nothing when the record has no $DATA. Given the volume's MFT start
// (relative to the partition), a deleted file's clusters are checked
// against the volume's bitmap and the file is reported as probably
// overwritten when other files now hold any of them.
void writeFileRecordData(EngineState &state, CopyRun &run, Volume &volume, const MftRecord &record, const QString &name,
                         const QString &destinationPath, int32_t recordNumber,
                         std::optional<uint64_t> mftStart = std::nullopt);

// The preview of a file record: its $DATA written to the preview file of
// state.preview.suffix (deleted first, then named in
// state.preview.lastWritten). Nothing when the record has no $DATA or
// there is no preview file for the suffix; a preview of more than 256 MiB
// is refused with a status message.
void previewFileRecordData(EngineState &state, Volume &volume, const MftRecord &record, const QString &name,
                           int32_t recordNumber);
