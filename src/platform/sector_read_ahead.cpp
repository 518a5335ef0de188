// Sector reads served from aligned blocks read ahead.
#include "platform/sector_read_ahead.h"

#include <algorithm>

SectorReadAhead::SectorReadAhead(DiskReader &reader)
    : reader_(reader), driveSectors_(reader.sectorCount()), sectorBytes_(reader.sectorBytes())
{
}

const uint8_t *SectorReadAhead::readAlone(uint64_t sector)
{
    return reader_.read(reader_.sectorToByte(sector), alone_.data(), alone_.size()) ? alone_.data() : nullptr;
}

const uint8_t *SectorReadAhead::sector(uint64_t sector)
{
    const uint64_t previous = previousSector_;
    previousSector_ = sector;
    // Also keeps sector x sector size from wrapping for absurd sector numbers.
    if (sector >= driveSectors_)
        return nullptr;
    const uint64_t blockStart = sector - sector % kBlockSectors;
    for (Block &block : blocks_) {
        if (block.holds(sector)) {
            block.lastUse = ++uses_;
            return block.bytes.data() + (sector - block.firstSector) * sectorBytes_;
        }
        // Filled already, but short: the sector lies at or after one that
        // could not be read.
        if (block.firstSector == blockStart)
            return readAlone(sector);
    }
    const uint64_t distance = sector > previous ? sector - previous : previous - sector;
    if (previous == UINT64_MAX || distance >= kBlockSectors)
        return readAlone(sector);

    Block &block = blocks_[0].lastUse <= blocks_[1].lastUse ? blocks_[0] : blocks_[1];
    block.bytes.resize(kBlockSectors * sectorBytes_);
    const uint64_t wanted = std::min(kBlockSectors, driveSectors_ - blockStart);
    const size_t arrived =
        reader_.readPrefix(reader_.sectorToByte(blockStart), block.bytes.data(), size_t(wanted * sectorBytes_));
    block.firstSector = blockStart;
    block.sectorsRead = arrived / sectorBytes_;
    block.lastUse = ++uses_;
    if (block.holds(sector))
        return block.bytes.data() + (sector - blockStart) * sectorBytes_;
    return readAlone(sector);
}
