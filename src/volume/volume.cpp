/*
 * Volumes live in a map under counted keys; the first is 1, so a default key finds nothing.
 */
#include "volume/volume.h"

#include <utility>

VolumeKey VolumeTable::add(Volume volume)
{
    const VolumeKey key{++lastKey_};
    volumes_.emplace(key, std::move(volume));
    return key;
}

// The pointer survives later add calls, but not clear.
const Volume *VolumeTable::find(VolumeKey key) const
{
    const auto found = volumes_.find(key);
    return found == volumes_.end() ? nullptr : &found->second;
}

Volume *VolumeTable::find(VolumeKey key)
{
    const auto found = volumes_.find(key);
    return found == volumes_.end() ? nullptr : &found->second;
}
