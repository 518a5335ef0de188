// Finding the MFT of a volume whose boot sector or MFT start is damaged,
// or that was quick-formatted over an older MFT.
#pragma once

#include "engine/engine_state.h"
#include "volume/volume.h"

#include <cstdint>

// Maps the MFT without trusting the boot sector: first as one unfragmented
// run at `mftSector`, else by searching the first three gigabytes of the
// partition for MFT records. Nothing at or past `endSector` (the end of
// the partition scanned, or of the drive) is read: the records of a
// volume behind the partition are not this partition's. Returns the
// partition start it settled on (`partitionStart` unless the search
// derived another one); the map is appended to volume.mftExtents, the
// volume's drive and record size read it. Shows its status and drives the
// scan progress.
uint64_t damagedMftFallback(EngineState &state, Volume &volume, uint64_t partitionStart, uint64_t mftSector,
                            uint64_t endSector);
