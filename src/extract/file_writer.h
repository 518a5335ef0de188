// The file contents writer: a record's $DATA written out to a new file,
// resident values from the record itself, non-resident data cluster by
// cluster from the drive, with the copy progress in whole MiB.
//
// Names of files and folders come from the disk and are outside input:
// every name written goes through outputName, so no record can make a
// path that leaves the destination folder.
#pragma once

#include "engine/engine_state.h"
#include "ntfs/mft_record.h"

#include <QString>
#include <cstdint>

class QFile;
class QStandardItem;

// Blocks the writer reads and writes: 4096 bytes at a time.
constexpr uint64_t kWriterBlockBytes = 4096;
// The progress bars move once per this many blocks (1 MiB).
constexpr uint64_t kBlocksPerProgressStep = 256;
// Files of at most this many bytes recompute the MiB total at their end;
// larger ones report it block by block.
constexpr uint64_t kSmallFileBytes = 0x100000;
// The per-file bar of writeFileData counts in units of this many bytes
// (0xFFFBE, just short of a MiB, as the progress window has always shown).
constexpr uint64_t kFileBarUnitBytes = 1048510;

// `name` as one path component under a destination folder: "/" and NUL
// become "_"; a name "." or ".." becomes "_." or "_.." (except the volume
// root's own "." when volumeRoot is set, which keeps meaning "the
// destination itself"); a name whose UTF-8 form is longer than the 255
// bytes a Linux file name may hold is shortened, its suffix kept.
QString outputName(const QString &name, bool volumeRoot = false);

// Creates `path` for writing with create-new semantics: an existing file
// (or link) is never opened, truncated or followed. False when it fails.
bool createNewFile(QFile &file, const QString &path);

// What the blocks read past the end of the runs do to the progress bars.
enum class OverrunProgress {
    Counted, // counted like the blocks of a run (writeFileData)
    Silent,  // not shown (a file's own $DATA, written from expandRecord)
};

// The cluster writer: writes `dataBytes` bytes of the runs in
// state.fileExtents to `output` (which may be closed: then nothing is read
// or written, but the progress is shown all the same).
// - Each run is read in 4096-byte blocks at (first sector) x 512 + k x 4096;
//   of each block only the part inside the run is used, and writing stops
//   when dataBytes are written.
// - When the runs hold less than dataBytes, reading goes on in 4096-byte
//   blocks right after the last run that lies on the drive (a runlist that
//   ended early); it stops at the end of the drive.
// - A sparse run, and any part of a run beyond the end of the drive, is
//   written as zeros (a hole in the output); a block that cannot be read
//   is written as zeros.
// - After every 256th block of a run (and of the overrun when Counted) the
//   per-file counter goes up: setFileValue(counter), setTotalValue(
//   copiedMiB + counter). At the end, a file of at most 1 MiB sets
//   copiedMiB to copiedBytes >> 20 and shows it.
// Spans of up to 1 MiB are gathered and written with one write; memory use
// does not grow with the file.
void writeClusters(EngineState &state, QFile &output, uint64_t dataBytes, int32_t sectorsPerCluster,
                   OverrunProgress overrun);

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

// A directory record in copy mode: destinationPath becomes destinationPath
// + name + "/" and that folder is created (an existing folder is no error).
// The root record's name "." makes the destination itself: copying a whole
// volume fills the destination folder.
void copyDirectoryFolder(QString &destinationPath, const QString &name, int32_t recordNumber);

// A file record in copy or preview mode (the record read by expandRecord,
// `name` its display name): finds $DATA, picks the output (copy mode:
// destinationPath + name; preview mode: the preview file of previewSuffix,
// deleted first), and writes the resident value or the non-resident data,
// with the copy progress in copy mode. Nothing when the record has no
// $DATA or preview mode has no preview file for the suffix.
void writeFileRecordData(EngineState &state, const MftRecord &record, const QString &name,
                         const QString &destinationPath, uint64_t partitionStart, int32_t recordNumber,
                         int32_t sectorsPerCluster);
