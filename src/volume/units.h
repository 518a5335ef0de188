// The units of a position on a volume's drive, as types of their own: an
// absolute sector (in the drive's own sectors), a cluster (a logical
// cluster number, counted from the volume's start) and a byte offset on
// the drive. Each is made from a number only by name and gives its number
// back only through value(), so one is never passed where another is meant
// (a cluster where a sector is, a volume-relative number where an
// absolute one is). Volume converts between them (sectorOfCluster,
// byteOfSector); the loops of ntfs/ go on with plain 64-bit numbers.
#pragma once

#include <cstdint>

template <typename Tag>
class Position {
public:
    constexpr explicit Position(uint64_t value) : value_(value) {}
    constexpr uint64_t value() const { return value_; }

    constexpr bool operator==(Position o) const { return value_ == o.value_; }
    constexpr bool operator!=(Position o) const { return value_ != o.value_; }
    constexpr bool operator<(Position o) const { return value_ < o.value_; }
    constexpr bool operator<=(Position o) const { return value_ <= o.value_; }
    constexpr bool operator>(Position o) const { return value_ > o.value_; }
    constexpr bool operator>=(Position o) const { return value_ >= o.value_; }

private:
    uint64_t value_;
};

struct SectorTag;
struct ClusterTag;
struct ByteOffsetTag;

// An absolute sector of a drive, in the drive's own sector size.
using Sector = Position<SectorTag>;
// A logical cluster number of a volume: clusters from the volume's start.
using Cluster = Position<ClusterTag>;
// A byte offset on a drive.
using ByteOffset = Position<ByteOffsetTag>;
