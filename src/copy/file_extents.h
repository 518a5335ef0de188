// Where a file's data lies: the runs of its $DATA, including the extents
// an attribute list keeps in further records, read through the file's
// volume. The runs are the command's own list, handed to the writers.
#pragma once

#include "ntfs/extents.h"
#include "volume/volume.h"

#include <cstdint>
#include <vector>

// The runs of record `recordNumber`'s $DATA of `volume`
// (the engine is in copy or preview mode, so the map builder works in file
// mode). The record is read again as stored: the map builder checks its
// first-sector update sequence number, which a fixed-up copy no longer
// carries.
std::vector<DataRun> mapFileRuns(Volume &volume, int32_t recordNumber);

// A file whose runlist is too long for one record keeps it in several
// extents, in records named by the base record's attribute list; the first
// extent alone would leave the rest of the file to be guessed. Appends the
// runs of the extents after the first, in order, to `runs` (those of the
// first extent).
void appendFurtherExtents(Volume &volume, uint32_t baseRecord, std::vector<DataRun> &runs);
