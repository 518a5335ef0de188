// Single-sector reads for walks that step through a drive one sector at a
// time, forward or backward, without a system call per sector.
#pragma once

#include "platform/disk_reader.h"

#include <array>
#include <cstdint>
#include <vector>

// Serves each sector (its first 512 bytes on a drive of larger sectors)
// exactly as a 512-byte read of the drive would: the
// same bytes, and a miss for a sector past the drive's end or one that
// cannot be read. A read near the previous one (a walk, in either
// direction) fills the aligned block around it, so the next thousands of
// sectors cost nothing; a read far from the previous one (a probe every few
// thousand sectors) reads its sector alone, so sparse probes never pull
// whole blocks. Sectors after an unreadable one in a block are read one by
// one. Nothing is ever written.
class SectorReadAhead {
public:
    // 1 MiB per block: a forward walk of 3 GiB takes about 3,000 reads, and
    // a backward walk of 20,000 sectors about ten.
    static constexpr uint64_t kBlockSectors = 2048;

    explicit SectorReadAhead(DiskReader &reader);

    SectorReadAhead(const SectorReadAhead &) = delete;
    SectorReadAhead &operator=(const SectorReadAhead &) = delete;

    // The 512 bytes of `sector`, valid until the next call; null when the
    // drive has no such sector or it cannot be read.
    const uint8_t *sector(uint64_t sector);

private:
    struct Block {
        uint64_t firstSector = UINT64_MAX; // UINT64_MAX: never filled
        uint64_t sectorsRead = 0;          // sectors that arrived from firstSector on
        uint64_t lastUse = 0;
        std::vector<uint8_t> bytes;
        bool holds(uint64_t sector) const { return sector >= firstSector && sector - firstSector < sectorsRead; }
    };

    const uint8_t *readAlone(uint64_t sector);

    DiskReader &reader_;
    uint64_t driveSectors_;
    uint64_t sectorBytes_; // the drive's sector size: the stride of a block
    // Two blocks: a backward walk that leaves for a short search elsewhere
    // (below an MFT it computed) finds its own block again on return.
    std::array<Block, 2> blocks_;
    uint64_t uses_ = 0;
    uint64_t previousSector_ = UINT64_MAX;
    std::array<uint8_t, kSectorBytes> alone_{};
};
