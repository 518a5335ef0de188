// What the lost-partition searches share while they walk one disk: sector
// reads through a read-ahead, the two things a single sector can tell (an
// NTFS boot sector, an MFT record), the way back from an MFT that was found
// to the volume around it, and the acceptance of a volume.
//
// Sector arithmetic here is signed 64-bit: candidate starts are
// differences that may fall before sector 0, and such a sector is never
// read nor accepted.
#pragma once

#include "engine/engine_state.h"
#include "engine/result_tree.h"
#include "ntfs/bytes.h"
#include "platform/sector_read_ahead.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

// Where the searches take a boot sector's total sectors from: the quick and
// full-disk search read bytes 40..45 (48 bits), the free-space search the
// whole field at 40..47.
enum class TotalSectorsField { Low48Bits, All64Bits };

// The fields a search takes from an NTFS boot sector.
// The lost-volume search shows one bar, 0 .. kSearchBarSteps, over its
// phases; each phase moves it over its own span and never back.
constexpr int kSearchBarSteps = 1000;
struct BarSpan {
    int from = 0;
    int to = kSearchBarSteps;
    // The bar's value with `share` (0 .. 1) of the phase done.
    int at(double share) const { return from + int(std::min(1.0, std::max(0.0, share)) * (to - from)); }
};

struct BootFields {
    int64_t totalSectors = 0;      // bytes 40.., unsigned; capped at INT64_MAX
    int64_t sectorsPerCluster = 0; // byte 13, a plain count
    int64_t mftCluster = 0;        // bytes 48..51, signed 32-bit
    // From the volume start to its MFT: at most 255 x 2^31 sectors.
    int64_t mftDistance() const { return sectorsPerCluster * mftCluster; }
};

// A volume as the searches hand it on: its boot sector, its MFT record 0
// and its cluster size.
struct VolumePlace {
    int64_t startSector = 0;
    int64_t mftSector = 0;
    int sectorsPerCluster = 0;
};

// Volumes found through an MFT rather than a boot sector are taken to have
// clusters of this many sectors (4 KiB), unless their boot sector says
// otherwise (see placeThroughMft).
constexpr int kAssumedSectorsPerCluster = 8;

// The searches let the window paint once per this many sector reads.
constexpr uint64_t kReadsPerEventPump = 1000;

// a + b and a - b as sector numbers: none when the result would lie before
// sector 0 or not fit 64 bits.
std::optional<int64_t> sectorPlus(int64_t a, int64_t b);
std::optional<int64_t> sectorMinus(int64_t a, int64_t b);
// a + b, held at INT64_MAX instead of overflowing (a, b >= 0): a position
// past every drive.
int64_t sectorPlusSaturated(int64_t a, int64_t b);

// Sectors in `clusters` clusters: none when the product does not fit.
std::optional<int64_t> clusterSectors(int64_t clusters, int64_t sectorsPerCluster);

// What one sector tells, read from its bytes: its boot-sector fields when it
// passes isNtfsBootSector, and the record number (bytes 44..47, signed) of
// a FILE sector: "FILE" at its start and its update sequence number at its
// end (no fix-up).
std::optional<BootFields> bootFields(ByteView sector, TotalSectorsField total);
std::optional<int32_t> fileRecordNumber(ByteView sector);

class SearchWalk {
public:
    SearchWalk(EngineState &state, int diskNumber, std::vector<FoundPartition> &found);

    SearchWalk(const SearchWalk &) = delete;
    SearchWalk &operator=(const SearchWalk &) = delete;

    EngineState &state;
    const int diskNumber;
    // The volumes this search has accepted, in the order it found them.
    std::vector<FoundPartition> &found;

    // The 512 bytes of `sector`; null before sector 0, past the drive's end
    // and for a sector that cannot be read, and for every sector once the
    // command is stopping (each probe then fails and every walk ends).
    const uint8_t *sector(int64_t sector);

    // bootFields and fileRecordNumber of `sector`; none when it cannot be
    // read.
    std::optional<BootFields> bootSectorAt(int64_t sector, TotalSectorsField total);
    std::optional<int32_t> recordNumberAt(int64_t sector);
    // A FILE sector whose record number is `number`.
    bool recordAt(int64_t sector, int32_t number);

    // The probes of ntfs/boot_sector.h on the drive: the first cluster of
    // the $MFT whose record 0 (or mirror record) lies at `sector`, and the
    // volume size read from $Bitmap of the MFT at `mftSector`. 0 for a
    // sector before sector 0.
    int64_t mftFirstClusterAt(int64_t sector);
    int64_t volumeSectorsFromBitmapAt(int64_t mftSector);

    // The acceptance step: a fresh map of the volume's MFT is built
    // (appending it to `found` when record 0 yields extents)
    // and the status line shows how many volumes are known.
    void accept(const VolumePlace &place);

    // The event pump (pumpEvents of engine/result_tree.h): whether the
    // search may go on.
    bool pumpEvents() { return ::pumpEvents(state); }

private:
    SectorReadAhead reads_;
};

// A volume found through MFT record 0 (whose $MFT starts at cluster
// `mftCluster`) is first placed with the assumed 8 sectors per cluster.
// When the sector that would be its boot sector with that placing is none
// (or says otherwise) and, for another cluster size of 1, 2, 4, 16, 32, 64
// or 128 sectors, the sector `placeFor` gives as the start is an NTFS boot
// sector whose byte 13 is that size and whose MFT cluster is `mftCluster`,
// the volume is placed with that size; the first such size wins. `holds`
// is a further condition every placing must meet. None when no placing
// exists or meets it.
std::optional<VolumePlace> placeThroughMft(SearchWalk &walk, int64_t mftCluster,
                                           const std::function<std::optional<VolumePlace>(int)> &placeFor,
                                           const std::function<bool(const VolumePlace &)> &holds);
