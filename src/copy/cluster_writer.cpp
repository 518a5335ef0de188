#include "copy/cluster_writer.h"

#include "copy/copy_figures.h"
#include "engine/result_tree.h"
#include "volume/output_sink.h"
#include "volume/run_stream.h"

#include <QFile>

#include <algorithm>

namespace {

// Reads go straight into the output's buffer, at most this many bytes at a
// time; every 1 MiB of a run (256 blocks) is one step of the bars, so a
// read never crosses such a step.
constexpr uint64_t kReadBytes = kWriterBlockBytes * kBlocksPerProgressStep;

class ClusterWriter {
public:
    ClusterWriter(EngineState &state, CopyRun *run, OutputTarget output, uint64_t dataBytes)
        : state_(state), run_(run), out_(output), dataBytes_(dataBytes)
    {
    }

    // Complete, or no longer worth going on: a write failed.
    bool done() const { return written_ >= dataBytes_ || out_.failed() || result_.stopped; }
    uint64_t written() const { return written_; }
    ClusterWriteResult &result() { return result_; }

    // The bytes of one run of the stream (a run of the file, or the read-on
    // after the last). After every 256th block of the run (4096 bytes each,
    // counted from the run's start, a last part block included) the bars
    // move when countProgress. Stops when the file is complete.
    void writeRun(RunStream &stream, const RunStream::Run &run, bool countProgress)
    {
        uint64_t consumed = 0;
        while (consumed < run.bytes && !done()) {
            const uint64_t at = run.offset + consumed;
            const RunSegment segment = stream.segmentAt(at);
            const uint64_t inRun = std::min(segment.bytes, run.bytes - consumed);
            uint64_t bytes = std::min(inRun, dataBytes_ - written_);
            if (segment.kind == SegmentKind::Placed) {
                // Up to the next step of the bars, at most kReadBytes.
                bytes = std::min(bytes, kReadBytes - consumed % kReadBytes);
                if (out_.active()) {
                    RunTally tally;
                    stream.read(at, out_.slot(size_t(bytes)), size_t(bytes), tally);
                    out_.keep(size_t(bytes));
                    result_.unreadableBytes += tally.unreadableBytes;
                    result_.pastDriveBytes += tally.pastDriveBytes;
                }
            } else {
                // Nothing to read (a sparse run, or the part of a run past
                // the end of the drive): one hole.
                if (segment.kind == SegmentKind::PastDrive)
                    result_.pastDriveBytes += bytes;
                out_.zeros(bytes);
            }
            written_ += bytes;
            if (countProgress) {
                // The blocks this part of the run spans (a last one cut
                // short counts), and the steps of 256 blocks they complete.
                const uint64_t firstBlock = (consumed + kWriterBlockBytes - 1) / kWriterBlockBytes;
                consumed += bytes;
                const uint64_t endBlock = (consumed + kWriterBlockBytes - 1) / kWriterBlockBytes;
                const uint64_t steps = endBlock / kBlocksPerProgressStep - firstBlock / kBlocksPerProgressStep;
                if (steps != 0)
                    advanceProgress(int32_t(steps));
            } else {
                consumed += bytes;
            }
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
        state_.ui->setTotalValue((run_ ? run_->copiedMiB : 0) + fileCounter_);
        if (run_)
            showCopyFileWritten(state_, *run_, written_);
        // A large file keeps the window alive and can be stopped.
        if (!pumpEventsSpaced(state_) && written_ < dataBytes_)
            result_.stopped = true;
    }

    EngineState &state_;
    CopyRun *run_;
    OutputSink out_;
    uint64_t dataBytes_;
    uint64_t written_ = 0;
    int32_t fileCounter_ = 0;
    ClusterWriteResult result_;
};

} // namespace

ClusterWriteResult writeClusters(EngineState &state, DiskReader &drive, CopyRun *copy, OutputTarget output,
                                 const std::vector<DataRun> &runs, uint64_t dataBytes, uint64_t allocatedBytes,
                                 uint64_t volumeEndByte, int32_t sectorsPerCluster, OverrunProgress overrun)
{
    ClusterWriter writer(state, copy, output, dataBytes);
    RunStream stream(drive, runs, sectorsPerCluster);
    for (const RunStream::Run &run : stream.runs()) {
        if (writer.done())
            break;
        writer.writeRun(stream, run, true);
    }
    // A runlist that describes less than the size (one cut short): the rest
    // is read on from the end of the last run that lies on the drive.
    if (!writer.done()) {
        if (allocatedBytes > writer.written() && stream.readOn(allocatedBytes - writer.written(), volumeEndByte) != 0) {
            const uint64_t before = writer.written();
            writer.writeRun(stream, stream.runs().back(), overrun == OverrunProgress::Counted);
            writer.result().readOnBytes = writer.written() - before;
        }
        // What neither the runs nor the read-on gave: the file ends short.
        if (writer.written() < dataBytes && !writer.result().stopped)
            writer.result().missingBytes = dataBytes - writer.written();
    }
    writer.finish();
    if (dataBytes < kSmallFileBytes + 1) {
        // A preview counts into no copy's total.
        if (copy)
            copy->copiedMiB = int32_t(copy->copiedBytes >> 20);
        state.ui->setTotalValue(copy ? copy->copiedMiB : 0);
    }
    return writer.result();
}
