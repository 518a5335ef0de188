// The run stream: byte ranges of a non-resident attribute through its runs.
#include "volume/run_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// After a short read, the rest is tried in blocks of this size, so one bad
// sector costs at most this many bytes.
constexpr uint64_t kRetryBlockBytes = kBlockBytes;

// Near the top of the 64-bit range the sum stays at UINT64_MAX instead of wrapping to a small
// drive byte, which readOn would take for a valid place to go on from.
uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

} // namespace

void readDriveBytes(DiskReader &drive, uint64_t at, uint8_t *buffer, size_t size, RunTally &tally)
{
    // A drive size of 0 counts as not known: the end checks below are then off, and only the wrap
    // test or failing reads bound the range.
    const uint64_t driveBytes = drive.byteSize();
    size_t done = 0;
    if (driveBytes == 0 || at < driveBytes)
        done = drive.readPrefix(at, buffer, size);
    // Goes on from the first byte the prefix read did not deliver. Each pass fills at least one
    // byte, with data or with zeros, so the buffer ends up complete whatever fails.
    while (done < size) {
        const uint64_t here = at + done;
        // The second test catches a position that wrapped past 2^64 - 1, which would otherwise
        // read from the start of the drive.
        if ((driveBytes != 0 && here >= driveBytes) || here < at) {
            std::memset(buffer + done, 0, size - done);
            tally.pastDriveBytes += size - done;
            return;
        }
        size_t block = size_t(std::min<uint64_t>(kRetryBlockBytes, size - done));
        // Cut at the end of the drive, so the part that exists is still read and the next pass
        // zeros the rest. On a drive of 10000 bytes, a block at 8192 shrinks from 4096 to 1808
        // bytes.
        if (driveBytes != 0)
            block = size_t(std::min<uint64_t>(block, driveBytes - here));
        if (!drive.read(here, buffer + done, block)) {
            // Overwrites whatever the failed read may have left in the block.
            std::memset(buffer + done, 0, block);
            tally.unreadableBytes += block;
        }
        done += block;
    }
}

RunStream::RunStream(DiskReader &drive, const std::vector<DataRun> &runs, int64_t sectorsPerCluster)
    : drive_(drive), sectorsPerCluster_(sectorsPerCluster > 0 ? uint64_t(sectorsPerCluster) : 0),
      driveBytes_(drive.byteSize())
{
    // Without a cluster size nothing is added: size() stays 0 and segmentAt answers End
    // everywhere.
    if (sectorsPerCluster_ == 0)
        return;
    const uint64_t sectorBytes = drive.sectorBytes();
    for (const DataRun &run : runs) {
        if (size_ == UINT64_MAX)
            break;
        add(placeRun(run, sectorsPerCluster_, sectorBytes, driveBytes_), false);
    }
}

RunStream::RunStream(DiskReader &drive, const std::vector<DecodedRun> &runs, int64_t sectorsPerCluster)
    : RunStream(drive, toDataRuns(runs), sectorsPerCluster)
{
}

void RunStream::add(const RunPlace &place, bool readOn)
{
    // Clamped so that size_ cannot wrap; a full stream takes nothing more.
    const uint64_t bytes = std::min(place.bytes, UINT64_MAX - size_);
    if (bytes == 0)
        return;
    // Has to come before addPiece, which moves size_ on: the run's offset is the size before its
    // bytes are added.
    runs_.push_back(Run{size_, bytes, place.sparse, readOn});
    // Returns before placedEnd_ is touched, so after trailing sparse runs readOn still goes on
    // from the last run with a place.
    if (place.sparse) {
        addPiece(bytes, 0, SegmentKind::Sparse);
        return;
    }
    // The part on the drive comes first, then the part beyond it. A run of 8192 bytes with 5000
    // placed gives pieces of 5000 and 3192; an empty part is dropped by addPiece.
    const uint64_t placed = std::min(place.placedBytes, bytes);
    addPiece(placed, place.firstByte, SegmentKind::Placed);
    addPiece(bytes - placed, 0, SegmentKind::PastDrive);
    // A run whose first byte does not fit (placeRun gives it no place and
    // no first byte) ends beyond any drive: nothing can be read on after it.
    placedEnd_ =
        place.placedBytes == 0 && place.firstByte == 0 ? UINT64_MAX : saturatingAdd(place.firstByte, place.bytes);
    hasPlacedEnd_ = true;
}

void RunStream::addPiece(uint64_t bytes, uint64_t driveByte, SegmentKind kind)
{
    if (bytes == 0)
        return;
    // Neighbours of one kind that continue one another are one piece.
    if (!pieces_.empty()) {
        Piece &last = pieces_.back();
        // Placed pieces are kept apart because each needs its own drive byte. The other kinds have
        // none, so lengthening the last piece is enough.
        if (last.kind == kind && kind != SegmentKind::Placed) {
            last.bytes += bytes;
            size_ += bytes;
            return;
        }
    }
    pieces_.push_back(Piece{size_, bytes, driveByte, kind});
    size_ += bytes;
}

uint64_t RunStream::readOn(uint64_t bytes, uint64_t limitByte)
{
    // A placedEnd_ of UINT64_MAX ends here for any limit.
    if (!hasPlacedEnd_ || bytes == 0 || placedEnd_ >= limitByte)
        return 0;
    uint64_t take = std::min(bytes, limitByte - placedEnd_);
    if (driveBytes_ != 0) {
        // Reading stops at the end of the drive, after the block that
        // straddles it.
        if (placedEnd_ >= driveBytes_)
            return 0;
        const uint64_t toEnd = driveBytes_ - placedEnd_;
        // Whole blocks counted from placedEnd_, rounded up. With 5000 bytes left on the drive that
        // is 2 blocks, so up to 8192 bytes are taken, 5000 of them placed and 3192 past the drive.
        const uint64_t blocks = toEnd / kBlockBytes + (toEnd % kBlockBytes != 0);
        take = std::min(take, blocks > UINT64_MAX / kBlockBytes ? UINT64_MAX : blocks * kBlockBytes);
    }
    RunPlace place;
    place.bytes = take;
    place.firstByte = placedEnd_;
    place.placedBytes = driveBytes_ == 0 ? take : std::min(take, driveBytes_ - placedEnd_);
    const uint64_t before = size_;
    add(place, true);
    // The growth is returned rather than take, since add may have cut it at the stream's limit.
    // add also moved placedEnd_, so another call goes on after these bytes.
    return size_ - before;
}

size_t RunStream::pieceAt(uint64_t offset) const
{
    // The last piece that starts at or before offset.
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                        [](uint64_t at, const Piece &piece) { return at < piece.offset; });
    // Needs at least one piece: the first starts at 0, so the subtraction cannot go below zero.
    // With pieces at 0, 4096 and 12288, offset 5000 gives index 1.
    return size_t(after - pieces_.begin()) - 1;
}

RunSegment RunStream::segmentAt(uint64_t offset) const
{
    if (offset >= size_ || pieces_.empty())
        return {};
    const Piece &piece = pieces_[pieceAt(offset)];
    const uint64_t into = offset - piece.offset;
    RunSegment segment;
    segment.kind = piece.kind;
    segment.bytes = piece.bytes - into;
    segment.driveByte = piece.kind == SegmentKind::Placed ? piece.driveByte + into : 0;
    return segment;
}

size_t RunStream::read(uint64_t offset, uint8_t *buffer, size_t size, RunTally &tally)
{
    size_t done = 0;
    while (done < size) {
        const RunSegment segment = segmentAt(offset + done);
        if (segment.kind == SegmentKind::End)
            break;
        // A segment other than End holds at least one byte here, so the loop advances.
        const size_t take = size_t(std::min<uint64_t>(segment.bytes, size - done));
        switch (segment.kind) {
        case SegmentKind::Placed:
            readDriveBytes(drive_, segment.driveByte, buffer + done, take, tally);
            break;
        case SegmentKind::Sparse:
            std::memset(buffer + done, 0, take);
            tally.sparseBytes += take;
            break;
        case SegmentKind::PastDrive:
            std::memset(buffer + done, 0, take);
            tally.pastDriveBytes += take;
            break;
        case SegmentKind::End:
            break;
        }
        done += take;
    }
    // Counts zeroed bytes too; only the tally tells whether they were read.
    return done;
}
