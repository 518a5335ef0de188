// A volume of the result tree: what reading it needs, kept as one value
// that the tree's top-level rows reach by a key. A row never finds its
// volume by its place among the rows or by the texts it shows.
//
// The value owns its reading: the handle of the drive it lies on (shared
// with the other volumes of that drive, so a tree opened from a record
// can read volumes of several drives side by side), its geometry and
// record size from its boot sector, its MFT map and the records read
// ahead for the batch of rows being made, and its cluster bitmap while a
// command uses it. Every read of its records goes through it (readRecord).
#pragma once

#include "ntfs/extents.h"
#include "ntfs/mft_record.h"
#include "platform/disk_reader.h"
#include "volume/record_read_ahead.h"
#include "volume/units.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The name a volume is kept under for the life of its tree. Keys are
// never reused while the program runs, so a row that outlived its tree
// (held by a persistent index, say) finds nothing rather than another
// volume.
struct VolumeKey {
    uint32_t value = 0;
    bool operator==(const VolumeKey &o) const { return value == o.value; }
    bool operator!=(const VolumeKey &o) const { return value != o.value; }
    bool operator<(const VolumeKey &o) const { return value < o.value; }
};

struct Volume {
    // The drive the volume lies on: a handle that the other volumes of the
    // drive share (see DiskReader).
    DiskReader drive;
    int diskNumber = -1;
    // First sector of the volume on its drive.
    uint64_t startSector = 0;
    // First sector of the MFT, from the volume's start.
    uint64_t mftRelativeSector = 0;
    int64_t sectorsPerCluster = 0;
    // The drive's own sector size: the unit of every sector number above.
    uint32_t bytesPerSector = uint32_t(kSectorBytes);
    // The record size the boot sector names (1024 when it is not known).
    uint32_t bootRecordBytes = uint32_t(kRecordBytes);
    // Where the records of the volume's MFT lie; empty when no MFT was
    // found (a formatted volume whose old MFT is gone).
    MftExtentList mftExtents;
    // The records the running listing read ahead for the batch of rows it
    // is making (see RecordReadAhead); readRecord serves them from it.
    // Empty outside a batch; its buffer is kept for the next one.
    RecordReadAhead readAhead;
    // The volume's cluster bitmap once a command asked for it
    // (volume/clusters_in_use.h); bytes none: it could not be read, and
    // nothing is known. Dropped when the command ends.
    struct HeldClusterBitmap {
        std::optional<std::vector<uint8_t>> bytes;
    };
    std::optional<HeldClusterBitmap> clusterBitmap;

    // The size of one MFT record: the boot sector's, never smaller than a
    // sector of the drive.
    size_t recordBytes() const { return volumeRecordBytes(bootRecordBytes, bytesPerSector); }
    // Drive sectors per record.
    int64_t sectorsPerRecord() const { return ::sectorsPerRecord(recordBytes(), bytesPerSector); }

    // The volume's first sector.
    Sector start() const { return Sector(startSector); }
    // Absolute first sector of the MFT: where record 0 lies.
    Sector mftStart() const
    {
        return Sector(mftExtents.empty() ? startSector + mftRelativeSector : uint64_t(mftExtents.front().firstSector));
    }
    // The first sector of cluster `cluster`; none when it lies beyond the
    // last sector a 64-bit number holds, or the cluster size is unknown.
    std::optional<Sector> sectorOfCluster(Cluster cluster) const;
    // The drive byte at which sector `sector` begins; none past 2^64 - 1.
    std::optional<ByteOffset> byteOfSector(Sector sector) const;

    // Record N of the MFT map, checked; without a record, what kept it
    // from reading. Served from readAhead when that read it.
    RecordRead readRecordChecked(RecordNumber recordNumber);
    // The record alone; none when the map does not hold it or it fails its
    // checks.
    std::optional<MftRecord> readRecord(RecordNumber recordNumber) { return readRecordChecked(recordNumber).record; }
};

// A volume of the drive `drive` (disk `diskNumber`), its geometry still to
// be filled in: the sector size is the drive's.
Volume volumeOn(const DiskReader &drive, int diskNumber);

// The volumes of one result tree. A command holds the volume it reads
// (the pointer find gives) for as long as it reads it: a tree rebuilt
// while the command lets events through forgets the volume, but the
// command's reads stay good until it lets go.
class VolumeTable {
public:
    VolumeKey add(Volume volume);
    // The volume kept under `key`; null when there is none (any more).
    std::shared_ptr<Volume> find(VolumeKey key) const;
    // The drive handle a volume of disk `diskNumber` reads, so that another
    // volume of the disk shares it; none when no volume of it is kept.
    std::optional<DiskReader> driveOf(int diskNumber) const;
    // Lets go of the cluster bitmaps the volumes hold (but that of `keep`).
    void dropClusterBitmaps(const Volume *keep = nullptr);
    // Forgets every volume; the keys given so far stay used.
    void clear() { volumes_.clear(); }
    size_t size() const { return volumes_.size(); }

private:
    std::map<VolumeKey, std::shared_ptr<Volume>> volumes_;
    uint32_t lastKey_ = 0;
};
