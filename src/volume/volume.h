// A volume of the result tree: what reading it needs, kept as one value
// that the tree's top-level rows reach by a key. A row never finds its
// volume by its place among the rows or by the texts it shows.
#pragma once

#include "ntfs/extents.h"
#include "ntfs/mft_record.h"

#include <cstdint>
#include <map>
#include <optional>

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
    int diskNumber = -1;
    // First sector of the volume on its drive.
    uint64_t startSector = 0;
    // First sector of the MFT, from the volume's start.
    uint64_t mftRelativeSector = 0;
    int64_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = uint32_t(kSectorBytes);
    uint32_t recordBytes = uint32_t(kRecordBytes);
    // Where the records of the volume's MFT lie; empty when no MFT was
    // found (a formatted volume whose old MFT is gone).
    MftExtentList mftExtents;

    // Absolute first sector of the MFT: where record 0 lies.
    uint64_t mftSector() const
    {
        return mftExtents.empty() ? startSector + mftRelativeSector : uint64_t(mftExtents.front().firstSector);
    }
};

// The volumes of one result tree.
class VolumeTable {
public:
    VolumeKey add(Volume volume);
    // The volume kept under `key`; null when there is none (any more).
    const Volume *find(VolumeKey key) const;
    Volume *find(VolumeKey key);
    // Forgets every volume; the keys given so far stay used.
    void clear() { volumes_.clear(); }
    size_t size() const { return volumes_.size(); }

private:
    std::map<VolumeKey, Volume> volumes_;
    uint32_t lastKey_ = 0;
};
