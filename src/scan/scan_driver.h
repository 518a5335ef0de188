// The scan command: a partition row of the disk list is scanned for its
// NTFS volume; a physical-disk row is searched for lost volumes.
#pragma once

#include "engine/engine_state.h"

// What one scan came to. A scan that found nothing to list has said why in
// a box; Scanned may have warned that the partition runs past the drive's
// end.
enum class ScanOutcome {
    NotRun,         // another command runs, or there is no row
    Scanned,        // a volume was mapped, or a disk searched
    Stopped,        // the person stopped it; what was found stays
    DriveNotOpened, // the row's drive does not open (any more)
    NoVolume,       // neither an NTFS boot sector nor an MFT at the row's partition
    NoMft,          // an NTFS boot sector, but its MFT is neither in place nor found
    NothingOnDisk,  // a disk without partition rows on which no volume was found
};

// Scans disk-list row `row` (a double click on the row).
ScanOutcome on_listWidget_doubleClicked(EngineState &state, int row);
// Scans the disk list's current row; nothing when there is none (-1).
ScanOutcome on_ScanButton_clicked(EngineState &state, int currentRow);
