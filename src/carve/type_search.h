// The search by file type ("按文件类型搜索"): where no MFT record says
// where a file lies, the sectors of a partition (or of a whole disk) are
// read in order and every cluster start is tested for a file signature;
// a file whose own structure checks out (formats/file_formats.h) is kept
// as its byte range. The result tree gets one top-level row
// "按类型找到的文件": a file that an index block still names (see
// carve/surviving_names.h) under its own folders and name, every other in
// a folder per type, named f<first sector>.<type>. The rows preview, tick,
// size and copy like any other row.
#pragma once

#include "carve/surviving_names.h"
#include "engine/command_result.h"
#include "engine/engine_state.h"
#include "formats/file_formats.h"

#include <cstdint>
#include <vector>

// One file found: where it lies on the drive and what it is.
struct FoundByType {
    uint64_t byteOffset = 0; // on the drive; a sector boundary
    uint64_t byteLength = 0;
    const char *extension = "";
};

// What to search: the sectors [firstSector, endSector) of the open drive,
// tested every `stepSectors` sectors from firstSector; `freeClusters`, when
// not empty, is the volume's cluster bitmap and only cluster starts it
// marks free are tested.
struct TypeSearchArea {
    uint64_t firstSector = 0;
    uint64_t endSector = 0;
    uint64_t stepSectors = 1;
    std::vector<uint8_t> clusterBitmap;
};

// Searches `area` of state.driveHandle; progress through the scan
// progress window and the status line, stoppable (what was found before a
// stop is kept). At most kMaxFoundByType files are kept: `cutShort` is set
// when the search ended there, before the area's end. Every intact index
// block at a test point (in use or free) goes to `names`.
std::vector<FoundByType> searchByType(EngineState &state, const TypeSearchArea &area, SurvivingNames &names,
                                      bool *cutShort = nullptr);

// The most files one search keeps: a disk full of tiny files that pass
// (or a forged one) must not take all memory.
constexpr size_t kMaxFoundByType = 1000000;

// The command on disk-list row `row`: a partition row searches the
// partition (only its free clusters where its volume's cluster bitmap can
// be read), a physical-disk row the whole disk. The tree is cleared and
// gets the top-level row of what was found.
CommandOutcome carveDiskRow(EngineState &state, int row);
