// The cluster writer: a file's non-resident data read from the drive run by
// run and written out in gathered spans, with the copy progress in whole
// MiB.
#pragma once

#include "copy/copy_run.h"
#include "engine/engine_state.h"
#include "volume/output_sink.h"

#include <QString>
#include <cstdint>
#include <vector>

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

// What went wrong while a file's data was read and written. A file with
// any of it is listed in the copy's damage report (or, for a failed write,
// its failures).
struct ClusterWriteResult {
    // Writing the output failed (a full disk, a short write): the file is
    // incomplete and must not keep its name.
    bool writeFailed = false;
    QString writeError;
    // Bytes of the file that could not be read from the drive and were
    // written as zeros.
    uint64_t unreadableBytes = 0;
    // Bytes of runs that lie beyond the end of the drive, written as zeros.
    uint64_t pastDriveBytes = 0;
    // The runlist ended before the file's size: this many bytes were read
    // on from the clusters after its last run (a guess), or were missing.
    uint64_t readOnBytes = 0;
    uint64_t missingBytes = 0;
    // Compression units that did not decompress (written as zeros).
    uint64_t badCompressionUnits = 0;
    // A deleted file: how many of its clusters the volume now gives to
    // other files (their bytes are probably no longer this file's).
    uint64_t clustersNowInUse = 0;
    // The command was stopped before the file was complete: it is not
    // kept, and not reported either.
    bool stopped = false;

    bool damaged() const
    {
        return unreadableBytes != 0 || pastDriveBytes != 0 || readOnBytes != 0 || missingBytes != 0
            || badCompressionUnits != 0 || clustersNowInUse != 0;
    }
};

// What the blocks read past the end of the runs do to the progress bars.
enum class OverrunProgress {
    Counted, // counted like the blocks of a run (writeFileData)
    Silent,  // not shown (a file's own $DATA, written from the folder walk)
};

// The cluster writer: writes `dataBytes` bytes of `runs` (a file's runs in
// order, as mapFileRuns maps them), read from `drive` (the drive of
// the file's volume), to `output` (which may be
// closed: then nothing is read or written, but the progress is shown all
// the same).
// - Each run is read in 4096-byte blocks at (first sector) x 512 + k x 4096;
//   of each block only the part inside the run is used, and writing stops
//   when dataBytes are written.
// - When the runs hold less than dataBytes, reading goes on in 4096-byte
//   blocks right after the last run that lies on the drive (a runlist that
//   ended early), until the file holds allocatedBytes (the attribute's
//   allocated size: a data size from the disk far beyond it, say 1 TiB on
//   a small picture, must not make the writer copy the rest of the drive)
//   or reaches volumeEndByte (the byte past the volume, UINT64_MAX when
//   unknown), whichever comes first; it stops at the end of the drive in
//   any case.
// - A sparse run, and any part of a run beyond the end of the drive, is
//   written as zeros (a hole in the output); a block that cannot be read
//   is written as zeros.
// - After every 256th block of a run (and of the overrun when Counted) the
//   per-file counter goes up: setFileValue(counter), setTotalValue(
//   copiedMiB + counter), copiedMiB being that of `copy` (a copy's run;
//   none, a preview: 0). At the end, a file of at most 1 MiB sets the
//   run's copiedMiB to its copiedBytes >> 20 and shows it. The figures of
//   the run follow the bytes written.
// Spans of up to 1 MiB are gathered and written with one write; memory use
// does not grow with the file.
// Returns what went wrong: failed writes (the writing stops at the first)
// and the bytes that could not be read or were guessed.
ClusterWriteResult writeClusters(EngineState &state, DiskReader &drive, CopyRun *copy, OutputTarget output,
                                 const std::vector<DataRun> &runs, uint64_t dataBytes, uint64_t allocatedBytes,
                                 uint64_t volumeEndByte, int32_t sectorsPerCluster, OverrunProgress overrun);
