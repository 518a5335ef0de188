#include "extract/compressed_writer.h"

#include "engine/result_tree.h"
#include "extract/copy_figures.h"
#include "ntfs/compression_units.h"
#include "ntfs/lznt1.h"
#include "platform/destination_writer.h"
#include "platform/disk_reader.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// The output file: bytes written as each unit is done, zeros left as holes
// (a seek before the next bytes; a resize at the end). Every write is
// checked; after a failure nothing more is written.
class UnitOutput {
public:
    UnitOutput(QFile &file, ClusterWriteResult &result) : file_(file), result_(result) {}

    bool active() const { return file_.isOpen() && !result_.writeFailed; }

    void write(const uint8_t *bytes, size_t size)
    {
        if (!active() || size == 0)
            return;
        if (holeBytes_ != 0) {
            if (!file_.seek(file_.pos() + qint64(holeBytes_)))
                return fail();
            holeBytes_ = 0;
        }
        if (file_.write(reinterpret_cast<const char *>(bytes), qint64(size)) != qint64(size))
            fail();
    }
    void zeros(uint64_t bytes) { holeBytes_ += bytes; }
    void finish()
    {
        if (holeBytes_ != 0 && active() && !file_.resize(file_.pos() + qint64(holeBytes_)))
            fail();
        holeBytes_ = 0;
    }

private:
    void fail()
    {
        result_.writeFailed = true;
        result_.writeError = file_.errorString();
        if (result_.writeError.isEmpty() || file_.error() == QFileDevice::NoError)
            result_.writeError = shortWriteReason(file_);
    }

    QFile &file_;
    ClusterWriteResult &result_;
    uint64_t holeBytes_ = 0;
};

// The per-file counter moves once per MiB of the file written.
class MiBProgress {
public:
    explicit MiBProgress(EngineState &state) : state_(state) {}

    void reached(uint64_t writtenBytes)
    {
        const uint64_t steps = writtenBytes / kMiB - shownMiB_;
        if (steps == 0)
            return;
        shownMiB_ += steps;
        state_.ui->setFileValue(int32_t(shownMiB_));
        state_.ui->setTotalValue(state_.copiedMiB + int32_t(shownMiB_));
        showCopyFileWritten(state_, writtenBytes);
        pumpEventsSpaced(state_);
    }

private:
    EngineState &state_;
    uint64_t shownMiB_ = 0;
};

// Reads `size` bytes at byteOffset into `buffer`: one read for all of it,
// and where that comes up short, 4096-byte blocks for the rest. What lies
// past the end of the drive or cannot be read is zeros, counted in the
// result.
void readStretch(DiskReader &drive, uint64_t byteOffset, uint8_t *buffer, size_t size, ClusterWriteResult &result)
{
    const uint64_t driveBytes = drive.byteSize();
    size_t done = drive.readPrefix(byteOffset, buffer, size);
    while (done < size) {
        const uint64_t at = byteOffset + done;
        if (driveBytes != 0 && at >= driveBytes) {
            std::memset(buffer + done, 0, size - done);
            result.pastDriveBytes += size - done;
            return;
        }
        size_t block = std::min<size_t>(kWriterBlockBytes, size - done);
        // A block that straddles the end of the drive keeps the part that is there.
        if (driveBytes != 0)
            block = size_t(std::min<uint64_t>(block, driveBytes - at));
        if (!drive.read(at, buffer + done, block)) {
            std::memset(buffer + done, 0, block);
            result.unreadableBytes += block;
        }
        done += block;
    }
}

// Reads the first `size` bytes of a unit's allocated clusters, stretch by
// stretch, into `buffer`; returns the bytes placed (fewer when the
// clusters hold fewer).
size_t readUnitClusters(DiskReader &drive, const std::vector<DataRun> &clusters, uint64_t clusterBytes,
                        uint8_t *buffer, size_t size, ClusterWriteResult &result)
{
    size_t placed = 0;
    for (const DataRun &stretch : clusters) {
        if (placed >= size)
            break;
        const size_t bytes = size_t(std::min<uint64_t>(uint64_t(stretch.clusterCount) * clusterBytes, size - placed));
        readStretch(drive, drive.sectorToByte(uint64_t(stretch.firstSector)), buffer + placed, bytes, result);
        placed += bytes;
    }
    return placed;
}

// Bytes of `count` units of unitBytes, at most `limit`.
uint64_t unitSpan(uint64_t count, uint64_t unitBytes, uint64_t limit)
{
    return count > limit / unitBytes ? limit : count * unitBytes;
}

// Bytes the runs cover, at most `limit`.
uint64_t mappedBytes(const std::vector<DataRun> &runs, uint64_t clusterBytes, uint64_t limit)
{
    uint64_t total = 0;
    for (const DataRun &run : runs) {
        if (run.clusterCount > 0)
            total += unitSpan(uint64_t(run.clusterCount), clusterBytes, limit - total);
        if (total >= limit)
            break;
    }
    return total;
}

} // namespace

ClusterWriteResult writeCompressedClusters(EngineState &state, QFile &output, const std::vector<DataRun> &runs,
                                           uint64_t dataBytes, int32_t sectorsPerCluster, uint32_t unitClusters)
{
    ClusterWriteResult result;
    UnitOutput out(output, result);
    MiBProgress progress(state);
    uint64_t written = 0;

    if (!isUsableCompressionUnit(unitClusters, sectorsPerCluster)) {
        // The units cannot be told apart: nothing of the data can be
        // trusted to decompress.
        const uint64_t clusterBytes = state.driveHandle.clusterBytes(std::max(sectorsPerCluster, 1));
        written = mappedBytes(runs, clusterBytes, dataBytes);
        out.zeros(written);
        progress.reached(written);
        result.badCompressionUnits = 1;
    } else {
        const uint64_t clusterBytes = state.driveHandle.clusterBytes(sectorsPerCluster);
        const size_t unitBytes = size_t(unitClusters * clusterBytes);
        // The unit's clusters as read, and the unit decompressed from them.
        std::vector<uint8_t> packed;
        std::vector<uint8_t> unitData;
        CompressionUnitWalk walk(runs, unitClusters, sectorsPerCluster);
        CompressionUnit unit;
        while (written < dataBytes && !result.writeFailed && !state.stopping && walk.next(unit)) {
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
                    readUnitClusters(state.driveHandle, unit.clusters, clusterBytes, unitData.data(), bytes, result);
                } else {
                    if (packed.empty())
                        packed.resize(unitBytes);
                    const size_t packedBytes = readUnitClusters(state.driveHandle, unit.clusters, clusterBytes,
                                                                packed.data(), unitBytes, result);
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
    if (written < dataBytes && state.stopping)
        result.stopped = true;
    else if (written < dataBytes && !result.writeFailed)
        result.missingBytes = dataBytes - written;
    out.finish();
    if (dataBytes < kSmallFileBytes + 1) {
        state.copiedMiB = int32_t(state.copiedBytes >> 20);
        state.ui->setTotalValue(state.copiedMiB);
    }
    return result;
}
