// The run stream over an in-memory drive: runs decoded from the input (holes
// kept), any cluster size, 512- or 4096-byte sectors, a drive of any size,
// some bad byte ranges; reads of any ranges, the read-on of a cut runlist.
// Checks that every read stays inside its buffer and the stream, that the
// counts never exceed the bytes handed out, and that the segments tile the
// stream.
#include "fuzz_support.h"
#include "ntfs/runlist.h"
#include "platform/block_source.h"
#include "volume/run_stream.h"

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A read of the stream checked against what it may do.
void checkedRead(RunStream &stream, uint64_t offset, size_t size)
{
    // Guard bytes on both sides of the buffer.
    constexpr size_t kGuard = 16;
    std::vector<uint8_t> buffer(size + 2 * kGuard, 0xA5);
    RunTally tally;
    const size_t got = stream.read(offset, buffer.data() + kGuard, size, tally);
    const uint64_t expected = offset >= stream.size() ? 0 : std::min<uint64_t>(size, stream.size() - offset);
    if (got != expected)
        abort();
    if (tally.unreadableBytes + tally.pastDriveBytes + tally.sparseBytes > got)
        abort();
    for (size_t i = 0; i < kGuard; ++i)
        if (buffer[i] != 0xA5 || buffer[kGuard + size + i] != 0xA5)
            abort();
    fuzz::keep(tally.unreadableBytes + tally.pastDriveBytes + tally.sparseBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 24)
        return 0;
    // Parameters first, then the runlist (and the drive is the whole input).
    const ByteView head(data, 24);
    const int64_t sectorsPerCluster = int8_t(head.u8(0));
    const uint32_t sectorBytes = (head.u8(1) & 1) ? kLargeSectorBytes : uint32_t(kSectorBytes);
    const uint64_t partitionStart = head.u16(2);
    const uint64_t badFirst = head.u16(4);
    const uint64_t badEnd = badFirst + head.u16(6);
    const uint64_t offset = head.u64(8);
    const size_t readSize = head.u16(16) % 70000;
    const uint64_t readOnBytes = head.u16(18) * uint64_t(head.u8(20) + 1);
    const ByteView record(data + 24, size - 24);
    const std::vector<DecodedRun> runs = decodeRunlist(record, 0, partitionStart, sectorsPerCluster, SparseRuns::Keep);

    DiskReader drive(std::make_unique<BadSectorSource>(QByteArray(reinterpret_cast<const char *>(data), int(size)),
                                                       std::vector<BadSectorSource::Range>{{badFirst, badEnd}},
                                                       sectorBytes));
    RunStream stream(drive, runs, sectorsPerCluster);

    // The runs follow one another from 0, and the segments tile the stream.
    uint64_t next = 0;
    for (const RunStream::Run &run : stream.runs()) {
        if (run.offset != next || run.bytes == 0)
            abort();
        next += run.bytes;
    }
    if (next != stream.size())
        abort();
    uint64_t at = 0;
    for (size_t steps = 0; at < stream.size() && steps < 4 * runs.size() + 4; ++steps) {
        const RunSegment segment = stream.segmentAt(at);
        if (segment.kind == SegmentKind::End || segment.bytes == 0 || segment.bytes > stream.size() - at)
            abort();
        if (segment.kind == SegmentKind::Placed && drive.byteSize() != 0
            && segment.driveByte + segment.bytes > drive.byteSize())
            abort();
        at += segment.bytes;
    }
    if (at != stream.size() || stream.segmentAt(stream.size()).kind != SegmentKind::End)
        abort();

    // Reads at the start, at the given offset (modulo the stream, and as
    // given), across its end.
    checkedRead(stream, 0, readSize);
    if (stream.size() != 0)
        checkedRead(stream, offset % stream.size(), readSize);
    checkedRead(stream, offset, readSize);
    if (stream.size() > readSize / 2)
        checkedRead(stream, stream.size() - readSize / 2, readSize);

    // The read-on of a cut runlist adds at most what was asked, one run.
    const uint64_t before = stream.size();
    const size_t runsBefore = stream.runs().size();
    const uint64_t added = stream.readOn(readOnBytes, head.u8(21) ? UINT64_MAX : partitionStart * sectorBytes + size);
    if (added > readOnBytes || stream.size() != before + added || stream.runs().size() != runsBefore + (added != 0))
        abort();
    if (added != 0)
        checkedRead(stream, before, size_t(std::min<uint64_t>(added, 70000)));
    return 0;
}
