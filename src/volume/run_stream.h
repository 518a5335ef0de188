// The run stream: any byte range of a non-resident attribute, read from the
// drive through the attribute's decoded runs. The runs, taken in order, are
// one stream of bytes: byte n of the stream is byte n - (bytes of the runs
// before) of the run it falls in. Where a run lies on the drive comes from
// ntfs/runlist.h (placeRun: the one clusters-to-bytes rule), in the drive's
// own sector size.
//
// Nothing the stream hands out is stale or foreign: bytes of a sparse run,
// bytes past the end of the drive and bytes that could not be read are
// zeros, and each kind is counted (RunTally).
#pragma once

#include "ntfs/extents.h"
#include "ntfs/runlist.h"
#include "platform/disk_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What a read of the stream met besides bytes read from the drive.
struct RunTally {
    uint64_t unreadableBytes = 0; // on the drive, but a read of them failed
    uint64_t pastDriveBytes = 0;  // at or beyond the end of the drive
    uint64_t sparseBytes = 0;     // in sparse runs

    // Every byte came from the drive or a sparse run.
    bool whole() const { return unreadableBytes == 0 && pastDriveBytes == 0; }
};

// Reads `size` bytes at drive byte `at` into `buffer`: one read for all of
// it, and where that comes up short, 4096-byte blocks for the rest. What
// lies past the end of the drive or cannot be read is zeros, counted in
// `tally`. A block that straddles the end of the drive keeps the part
// that is there.
void readDriveBytes(DiskReader &drive, uint64_t at, uint8_t *buffer, size_t size, RunTally &tally);

// What the stream holds at a position, up to the end of that kind.
enum class SegmentKind {
    Placed,    // bytes on the drive
    Sparse,    // zeros of a sparse run
    PastDrive, // the part of a run beyond the end of the drive
    End,       // past the last run
};
struct RunSegment {
    SegmentKind kind = SegmentKind::End;
    uint64_t bytes = 0;     // from the position to the end of the segment
    uint64_t driveByte = 0; // Placed: the drive byte at the position
};

class RunStream {
public:
    // The runs as mapped (absolute first sectors) or as decoded; runs of no
    // clusters add nothing. A cluster size that is not positive makes an
    // empty stream.
    RunStream(DiskReader &drive, const std::vector<DataRun> &runs, int64_t sectorsPerCluster);
    RunStream(DiskReader &drive, const std::vector<DecodedRun> &runs, int64_t sectorsPerCluster);

    // Bytes the runs cover (at most 2^64 - 1: a run whose length does not
    // fit takes the rest of the stream).
    uint64_t size() const { return size_; }

    // One run of the stream: where it starts in the stream and its bytes.
    struct Run {
        uint64_t offset = 0;
        uint64_t bytes = 0;
        bool sparse = false;
        bool readOn = false; // added by readOn
    };
    const std::vector<Run> &runs() const { return runs_; }

    // A runlist cut short: the stream goes on with up to `bytes` bytes read
    // from the drive right after the last run that has a place there (none
    // when no run has one). They end at `limitByte` (the byte past the
    // volume) and at the end of the last 4096-byte block that begins on
    // the drive (its part past the end counts as past the drive). Returns
    // the bytes added.
    uint64_t readOn(uint64_t bytes, uint64_t limitByte = UINT64_MAX);

    // What lies at stream position `offset`.
    RunSegment segmentAt(uint64_t offset) const;

    // Reads up to `size` bytes from stream position `offset` into `buffer`;
    // returns how many the stream holds there (fewer at its end). Sparse,
    // unreadable and past-drive bytes are zeros, counted in `tally`.
    size_t read(uint64_t offset, uint8_t *buffer, size_t size, RunTally &tally);

private:
    struct Piece {
        uint64_t offset = 0; // in the stream
        uint64_t bytes = 0;
        uint64_t driveByte = 0; // Placed only
        SegmentKind kind = SegmentKind::Placed;
    };
    void add(const RunPlace &place, bool readOn);
    void addPiece(uint64_t bytes, uint64_t driveByte, SegmentKind kind);
    size_t pieceAt(uint64_t offset) const;

    DiskReader &drive_;
    uint64_t sectorsPerCluster_ = 0;
    uint64_t driveBytes_ = 0;
    uint64_t size_ = 0;
    // Drive byte after the last run with a place; hasPlacedEnd_ once one is known.
    uint64_t placedEnd_ = 0;
    bool hasPlacedEnd_ = false;
    std::vector<Piece> pieces_;
    std::vector<Run> runs_;
};
