// MFT records read ahead in runs for the rows of one folder: the files of a
// folder are mostly written together, so the records its index names lie
// side by side in the MFT, and a run of neighbours costs one read instead
// of one read per record.
#pragma once

#include "ntfs/extents.h"
#include "ntfs/mft_record.h"
#include "platform/disk_reader.h"

#include <cstdint>
#include <vector>

// Serves each record exactly as a lone read of its two sectors would: the
// same bytes, or nothing, and then the caller reads it alone. Records whose
// halves are not adjacent, records without a neighbour close enough, and
// the records of a run at or after a sector that could not be read are
// left to the lone read, so an unreadable sector costs only its own record.
class RecordReadAhead {
public:
    // Records at most this many records apart share a run: reading the
    // records between them (at most 4 KiB) costs less than a second read.
    static constexpr uint64_t kMaxGapRecords = 4;
    // The longest run, in records (64 KiB): a run is read straight into the
    // buffer, and a batch of rows never holds more than its runs.
    static constexpr uint64_t kMaxRunRecords = 64;

    // Reads the records `records` names (in any order, repeats allowed)
    // through the MFT map `extents` of records of `recordBytes` bytes, in
    // runs of neighbours; what was read before is dropped.
    void readAhead(DiskReader &reader, const MftExtentList &extents, size_t recordBytes,
                   const std::vector<uint32_t> &records);
    // Copies the 1024 bytes at `location` into `bytes` when a run holds them.
    bool copy(const RecordLocation &location, uint8_t *bytes) const;
    // Drops every run (the buffer's memory stays for the next batch).
    void clear();
    // Whether no run is held.
    bool isEmpty() const { return runs_.empty(); }

private:
    struct Run {
        uint64_t firstSector = 0;
        uint64_t sectorCount = 0; // sectors that arrived
        size_t byteOffset = 0;    // where they lie in bytes_
    };

    std::vector<Run> runs_; // in sector order
    std::vector<uint8_t> bytes_;
};
