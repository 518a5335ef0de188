// The compressed-data writer: a compressed $DATA (ntfs/compression_units.h)
// read unit by unit from the drive, decompressed where a unit is stored
// compressed, and written out as the file's bytes.
#pragma once

#include "copy/cluster_writer.h"
#include "engine/engine_state.h"
#include "volume/output_sink.h"

#include <cstdint>
#include <vector>

// Writes the first `dataBytes` bytes of a compressed attribute whose runs
// are `runs` (in VCN order, as mapFileRuns maps them, sparse runs
// kept) and whose units are `unitClusters` clusters to `output` (which may
// be closed: then nothing is read or written, but the progress is shown
// all the same).
// - A stored unit is copied, a compressed one decompressed, a sparse one
//   left as a hole (the file is extended to its length at the end); the
//   data size cuts the last unit.
// - Each unit's clusters are read with one read per stretch that is
//   contiguous on the drive. Bytes that cannot be read are taken as zeros
//   and counted in unreadableBytes, bytes past the end of the drive in
//   pastDriveBytes (for a compressed unit, bytes of its clusters; for a
//   stored one, of the file).
// - A compressed unit that does not decompress cleanly, or a unit with
//   allocated clusters after a sparse one, counts in badCompressionUnits;
//   the file gets what decompressed and zeros for the rest of the unit.
// - A unit size outside the limits of ntfs/compression_units.h makes the
//   whole attribute one bad unit: zeros for as much of the data as the
//   runs cover.
// - Data beyond the last unit the runs reach is not written; it counts in
//   missingBytes.
// - A failed or short write sets writeFailed and writeError and ends the
//   file.
// - Every MiB of the file written moves the per-file counter:
//   setFileValue(counter), setTotalValue(copiedMiB + counter); at the end a
//   file of at most 1 MiB sets copiedMiB to copiedBytes >> 20 and shows it,
//   as the cluster writer does (of `run`; 0 for a preview), and so do the
//   figures of the run.
// Memory holds two units at most, whatever the file's size.
ClusterWriteResult writeCompressedClusters(EngineState &state, DiskReader &drive, CopyRun *run, OutputTarget output,
                                           const std::vector<DataRun> &runs, uint64_t dataBytes,
                                           int32_t sectorsPerCluster, uint32_t unitClusters);
