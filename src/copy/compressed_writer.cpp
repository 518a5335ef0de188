#include "copy/compressed_writer.h"

#include "copy/copy_figures.h"
#include "engine/result_tree.h"
#include "ntfs/compression_units.h"
#include "ntfs/lznt1.h"
#include "volume/output_sink.h"
#include "volume/run_stream.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// The per-file counter moves once per MiB of the file written.
class MiBProgress {
public:
    MiBProgress(EngineState &state, CopyRun *run) : state_(state), run_(run) {}

    void reached(uint64_t writtenBytes)
    {
        const uint64_t steps = writtenBytes / kMiB - shownMiB_;
        if (steps == 0)
            return;
        shownMiB_ += steps;
        state_.ui->setFileValue(int32_t(shownMiB_));
        state_.ui->setTotalValue((run_ ? run_->copiedMiB : 0) + int32_t(shownMiB_));
        if (run_)
            showCopyFileWritten(state_, *run_, writtenBytes);
        pumpEventsSpaced(state_);
    }

private:
    EngineState &state_;
    CopyRun *run_;
    uint64_t shownMiB_ = 0;
};

// Reads the first `size` bytes of a unit's allocated clusters through the
// run stream into `buffer`; returns the bytes placed (fewer when the
// clusters hold fewer). Unreadable and past-drive bytes are zeros, counted.
size_t readUnitClusters(DiskReader &drive, const std::vector<DataRun> &clusters, int32_t sectorsPerCluster,
                        uint8_t *buffer, size_t size, ClusterWriteResult &result)
{
    RunStream stream(drive, clusters, sectorsPerCluster);
    RunTally tally;
    const size_t placed = stream.read(0, buffer, size, tally);
    result.unreadableBytes += tally.unreadableBytes;
    result.pastDriveBytes += tally.pastDriveBytes;
    return placed;
}

// Bytes of `count` units of unitBytes, at most `limit`.
uint64_t unitSpan(uint64_t count, uint64_t unitBytes, uint64_t limit)
{
    return count > limit / unitBytes ? limit : count * unitBytes;
}

// Bytes the runs cover, at most `limit`.
uint64_t mappedBytes(DiskReader &drive, const std::vector<DataRun> &runs, int32_t sectorsPerCluster, uint64_t limit)
{
    return std::min(RunStream(drive, runs, sectorsPerCluster).size(), limit);
}

} // namespace

ClusterWriteResult writeCompressedClusters(EngineState &state, DiskReader &drive, CopyRun *run, OutputTarget output,
                                           const std::vector<DataRun> &runs, uint64_t dataBytes,
                                           int32_t sectorsPerCluster, uint32_t unitClusters)
{
    ClusterWriteResult result;
    OutputSink out(output);
    MiBProgress progress(state, run);
    uint64_t written = 0;

    if (!isUsableCompressionUnit(unitClusters, sectorsPerCluster)) {
        // The units cannot be told apart: nothing of the data can be
        // trusted to decompress.
        written = mappedBytes(drive, runs, std::max(sectorsPerCluster, 1), dataBytes);
        out.zeros(written);
        progress.reached(written);
        result.badCompressionUnits = 1;
    } else {
        const uint64_t clusterBytes = drive.clusterBytes(sectorsPerCluster);
        const size_t unitBytes = size_t(unitClusters * clusterBytes);
        // The unit's clusters as read, and the unit decompressed from them.
        std::vector<uint8_t> packed;
        std::vector<uint8_t> unitData;
        CompressionUnitWalk walk(runs, unitClusters, sectorsPerCluster);
        CompressionUnit unit;
        while (written < dataBytes && !out.failed() && !state.stopping && walk.next(unit)) {
            const uint64_t left = dataBytes - written;
            if (unit.allocatedAfterHole)
                ++result.badCompressionUnits;
            if (unit.kind == UnitKind::Sparse) {
                const uint64_t bytes = unitSpan(unit.unitCount, unitBytes, left);
                out.zeros(bytes);
                written += bytes;
                progress.reached(written);
                continue;
            }
            const size_t bytes = size_t(std::min<uint64_t>(unitBytes, left));
            if (out.active()) {
                if (unitData.empty())
                    unitData.resize(unitBytes);
                if (unit.kind == UnitKind::Stored) {
                    readUnitClusters(drive, unit.clusters, sectorsPerCluster, unitData.data(), bytes, result);
                } else {
                    if (packed.empty())
                        packed.resize(unitBytes);
                    const size_t packedBytes =
                        readUnitClusters(drive, unit.clusters, sectorsPerCluster, packed.data(), unitBytes, result);
                    const Lznt1Result decoded =
                        decompressLznt1Unit(ByteView(packed.data(), packedBytes), unitData.data(), unitBytes);
                    if (!decoded.wellFormed)
                        ++result.badCompressionUnits;
                }
                out.write(unitData.data(), bytes);
            }
            written += bytes;
            progress.reached(written);
        }
    }
    out.finish();
    if (out.failed()) {
        result.writeFailed = true;
        result.writeError = out.error();
    }
    if (written < dataBytes && state.stopping)
        result.stopped = true;
    else if (written < dataBytes && !result.writeFailed)
        result.missingBytes = dataBytes - written;
    if (dataBytes < kSmallFileBytes + 1) {
        // A preview counts into no copy's total.
        if (run)
            run->copiedMiB = int32_t(run->copiedBytes >> 20);
        state.ui->setTotalValue(run ? run->copiedMiB : 0);
    }
    return result;
}
