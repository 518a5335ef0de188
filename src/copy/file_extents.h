// Where a file's data lies: the runs of its $DATA, mapped into
// state.fileExtents, including the extents an attribute list keeps in
// further records.
#pragma once

#include "engine/engine_state.h"

#include <cstdint>

// Maps the runs of record `recordNumber`'s $DATA of `volume` into state.fileExtents
// (the engine is in copy or preview mode, so the map builder works in file
// mode). The record is read again as stored: the map builder checks its
// first-sector update sequence number, which a fixed-up copy no longer
// carries.
void mapFileRuns(EngineState &state, Volume &volume, int32_t recordNumber);

// A file whose runlist is too long for one record keeps it in several
// extents, in records named by the base record's attribute list; the first
// extent alone would leave the rest of the file to be guessed. Appends the
// runs of the extents after the first, in order, to state.fileExtents.
void appendFurtherExtents(EngineState &state, Volume &volume, uint32_t baseRecord);
