#include "extract/cluster_writer.h"

#include "engine/result_tree.h"
#include "extract/copy_figures.h"
#include "platform/destination_writer.h"
#include "platform/disk_reader.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Whole blocks are read this many at a time (the largest read of the drive).
constexpr uint64_t kGroupBytes = kTableBytes;
constexpr uint64_t kGroupBlocks = kGroupBytes / kWriterBlockBytes;

// Gathered writes: up to this many bytes are written with one write.
constexpr size_t kSpanBytes = 1 << 20;
// Run lengths are cut here (in sectors) so byte arithmetic never overflows;
// no drive comes near it.
constexpr uint64_t kMaxRunSectors = uint64_t(1) << 52;

// The output of the cluster writer: blocks gathered into one buffer and
// written in one piece; zeros are left as holes (a seek) instead of being
// written, and the file is extended to its length at the end.
class OutputSpan {
public:
    explicit OutputSpan(QFile &file) : file_(file), buffer_(takeSpanBuffer()) {}
    ~OutputSpan()
    {
        if (&buffer_ == &sharedBuffer())
            sharedBufferTaken() = false;
    }
    OutputSpan(const OutputSpan &) = delete;
    OutputSpan &operator=(const OutputSpan &) = delete;

    // Writing goes on while the file is open and no write has failed.
    bool active() const { return file_.isOpen() && error_.isEmpty(); }
    bool failed() const { return !error_.isEmpty(); }
    const QString &error() const { return error_; }
    // Room for one read (up to kGroupBytes) at the end of the gathered bytes.
    uint8_t *blockSlot() { return buffer_.data() + used_; }
    // The first `bytes` of the block slot belong to the file.
    void keep(size_t bytes)
    {
        if (holeBytes_ != 0)
            skipHole();
        used_ += bytes;
        if (used_ >= kSpanBytes)
            flush();
    }
    void zeros(uint64_t bytes)
    {
        if (bytes == 0)
            return;
        flush();
        holeBytes_ += bytes;
    }
    void finish()
    {
        flush();
        if (holeBytes_ != 0 && active() && !file_.resize(file_.pos() + qint64(holeBytes_)))
            fail();
        holeBytes_ = 0;
    }

private:
    void flush()
    {
        // A short write is a failure too (a full disk): the file is cut.
        if (used_ != 0 && active()
            && file_.write(reinterpret_cast<const char *>(buffer_.data()), qint64(used_)) != qint64(used_))
            fail();
        used_ = 0;
    }
    void skipHole()
    {
        if (active() && !file_.seek(file_.pos() + qint64(holeBytes_)))
            fail();
        holeBytes_ = 0;
    }
    void fail()
    {
        error_ = file_.errorString();
        if (error_.isEmpty() || file_.error() == QFileDevice::NoError)
            error_ = shortWriteReason(file_);
    }

    QFile &file_;
    // One buffer for every file of the thread's copies: a fresh megabyte
    // per file would cost its zeroing and page faults for each of a
    // volume's many small files.
    // (A writer started while another one runs gets its own.)
    static std::vector<uint8_t> &sharedBuffer()
    {
        thread_local std::vector<uint8_t> buffer(kSpanBytes + kGroupBytes);
        return buffer;
    }
    static bool &sharedBufferTaken()
    {
        thread_local bool taken = false;
        return taken;
    }
    std::vector<uint8_t> &takeSpanBuffer()
    {
        if (sharedBufferTaken()) {
            own_.resize(kSpanBytes + kGroupBytes);
            return own_;
        }
        sharedBufferTaken() = true;
        return sharedBuffer();
    }

    std::vector<uint8_t> own_;
    std::vector<uint8_t> &buffer_;
    size_t used_ = 0;
    uint64_t holeBytes_ = 0;
    QString error_;
};

class ClusterWriter {
public:
    ClusterWriter(EngineState &state, QFile &output, uint64_t dataBytes)
        : state_(state), out_(output), dataBytes_(dataBytes), driveBytes_(state.driveHandle.byteSize())
    {
    }

    // Complete, or no longer worth going on: a write failed.
    bool done() const { return written_ >= dataBytes_ || out_.failed() || result_.stopped; }
    uint64_t written() const { return written_; }
    ClusterWriteResult &result() { return result_; }

    // Blocks of one run (or of the overrun, with runBytes the most it may
    // take). `zeros` for a sparse run. Stops when the file is complete.
    void writeRun(uint64_t firstByte, uint64_t runBytes, bool zeros, bool countProgress, bool stopAtDriveEnd)
    {
        uint64_t k = 0;
        for (uint64_t consumed = 0; consumed < runBytes && !done(); consumed += kWriterBlockBytes, ++k) {
            const uint64_t byteOffset = firstByte + consumed;
            const bool pastDrive = driveBytes_ != 0 && byteOffset >= driveBytes_;
            if (pastDrive && stopAtDriveEnd)
                return;
            if (zeros || pastDrive) {
                // Nothing to read for the rest of the run: hand it over as
                // one hole and move the bars as the blocks would have.
                const uint64_t bytes = std::min(runBytes - consumed, dataBytes_ - written_);
                const uint64_t blocks = (bytes + kWriterBlockBytes - 1) / kWriterBlockBytes;
                if (pastDrive)
                    result_.pastDriveBytes += bytes;
                out_.zeros(bytes);
                written_ += bytes;
                if (countProgress) {
                    const uint64_t steps = (k % kBlocksPerProgressStep + blocks) / kBlocksPerProgressStep;
                    if (steps != 0)
                        advanceProgress(int32_t(steps));
                }
                return;
            }
            // Four whole blocks at once where they all belong to the file:
            // the same bytes and the same progress, a quarter of the reads.
            if (out_.active() && runBytes - consumed >= kGroupBytes && dataBytes_ - written_ >= kGroupBytes
                && (driveBytes_ == 0 || driveBytes_ - byteOffset >= kGroupBytes)
                && state_.driveHandle.read(byteOffset, out_.blockSlot(), kGroupBytes)) {
                out_.keep(kGroupBytes);
                written_ += kGroupBytes;
                for (uint64_t last = k + kGroupBlocks - 1; k < last; ++k) {
                    if (countProgress && k % kBlocksPerProgressStep == kBlocksPerProgressStep - 1)
                        advanceProgress(1);
                }
                consumed += kGroupBytes - kWriterBlockBytes;
                if (countProgress && k % kBlocksPerProgressStep == kBlocksPerProgressStep - 1)
                    advanceProgress(1);
                continue;
            }
            const uint64_t inRun = std::min(kWriterBlockBytes, runBytes - consumed);
            const uint64_t use = std::min(inRun, dataBytes_ - written_);
            if (out_.active()) {
                uint8_t *slot = out_.blockSlot();
                // An unreadable block is written as zeros: stale bytes of
                // another block must not end up in the file.
                if (!state_.driveHandle.read(byteOffset, slot, kWriterBlockBytes)) {
                    std::memset(slot, 0, kWriterBlockBytes);
                    // A block that straddles the end of the drive keeps
                    // the part that is there.
                    const bool straddles = driveBytes_ > byteOffset && driveBytes_ - byteOffset < kWriterBlockBytes;
                    if (straddles && state_.driveHandle.read(byteOffset, slot, size_t(driveBytes_ - byteOffset))) {
                        const uint64_t there = driveBytes_ - byteOffset;
                        if (use > there)
                            result_.pastDriveBytes += use - there;
                    } else {
                        result_.unreadableBytes += use;
                    }
                }
                out_.keep(size_t(use));
            }
            written_ += use;
            if (countProgress && k % kBlocksPerProgressStep == kBlocksPerProgressStep - 1)
                advanceProgress(1);
        }
    }

    void finish()
    {
        out_.finish();
        if (out_.failed()) {
            result_.writeFailed = true;
            result_.writeError = out_.error();
        }
    }

private:
    void advanceProgress(int32_t steps)
    {
        fileCounter_ += steps;
        state_.ui->setFileValue(fileCounter_);
        state_.ui->setTotalValue(state_.copiedMiB + fileCounter_);
        showCopyFileWritten(state_, written_);
        // A large file keeps the window alive and can be stopped.
        if (!pumpEventsSpaced(state_) && written_ < dataBytes_)
            result_.stopped = true;
    }

    EngineState &state_;
    OutputSpan out_;
    uint64_t dataBytes_;
    uint64_t driveBytes_;
    uint64_t written_ = 0;
    int32_t fileCounter_ = 0;
    ClusterWriteResult result_;
};

} // namespace

namespace {

// Bytes of a run of clusterCount clusters of sectorBytes-byte sectors (0
// for a length that is not positive), cut at kMaxRunSectors.
uint64_t runByteLength(int64_t clusterCount, int32_t sectorsPerCluster, uint64_t sectorBytes)
{
    if (clusterCount <= 0 || sectorsPerCluster <= 0)
        return 0;
    const unsigned __int128 sectors = (unsigned __int128)uint64_t(clusterCount) * uint32_t(sectorsPerCluster);
    const uint64_t cut = sectors > kMaxRunSectors ? kMaxRunSectors : uint64_t(sectors);
    return cut * sectorBytes;
}

bool isPlaced(const DataRun &run) { return !run.sparse; }

} // namespace

ClusterWriteResult writeClusters(EngineState &state, QFile &output, const std::vector<DataRun> &runs, uint64_t dataBytes,
                   uint64_t allocatedBytes, uint64_t volumeEndByte, int32_t sectorsPerCluster,
                   OverrunProgress overrun)
{
    ClusterWriter writer(state, output, dataBytes);
    const DiskReader &drive = state.driveHandle;
    for (const DataRun &run : runs) {
        if (writer.done())
            break;
        const uint64_t runBytes = runByteLength(run.clusterCount, sectorsPerCluster, drive.sectorBytes());
        writer.writeRun(drive.sectorToByte(uint64_t(run.firstSector)), runBytes, run.sparse, true, false);
    }
    // A runlist that describes less than the size (one cut short): the rest
    // is read on from the end of the last run that lies on the drive.
    if (!writer.done()) {
        const auto last = std::find_if(runs.rbegin(), runs.rend(), isPlaced);
        if (last != runs.rend() && allocatedBytes > writer.written()) {
            const uint64_t runEnd = drive.sectorToByte(uint64_t(last->firstSector))
                + runByteLength(last->clusterCount, sectorsPerCluster, drive.sectorBytes());
            const uint64_t readOn =
                std::min(allocatedBytes - writer.written(), volumeEndByte > runEnd ? volumeEndByte - runEnd : 0);
            if (readOn != 0) {
                const uint64_t before = writer.written();
                writer.writeRun(runEnd, readOn, false, overrun == OverrunProgress::Counted, true);
                writer.result().readOnBytes = writer.written() - before;
            }
        }
        // What neither the runs nor the read-on gave: the file ends short.
        if (writer.written() < dataBytes && !writer.result().stopped)
            writer.result().missingBytes = dataBytes - writer.written();
    }
    writer.finish();
    if (dataBytes < kSmallFileBytes + 1) {
        state.copiedMiB = int32_t(state.copiedBytes >> 20);
        state.ui->setTotalValue(state.copiedMiB);
    }
    return writer.result();
}
