#include "copy/carved_file.h"

#include "copy/cluster_writer.h"
#include "copy/copy_figures.h"
#include "copy/copy_output.h"
#include "engine/result_tree.h"

#include <QStandardItem>

#include <vector>

bool writeCarvedFile(EngineState &state, CopyRun *run, const QStandardItem *row, const QString &path)
{
    const std::optional<CarvedRange> range = carvedRange(row);
    if (!range)
        return false;
    const bool copying = run != nullptr;
    if (copying) {
        run->copiedBytes += range->byteLength;
        showCopyFile(state, *run, row->text(), range->byteLength);
        if (range->byteLength > kSmallFileBytes)
            state.ui->startFile(int(range->byteLength >> 20));
        if (!pumpEventsSpaced(state))
            return false;
    }
    OutputFile output(state, run);
    const CopySource source{QStringLiteral("found at byte %1").arg(range->byteOffset), row->text()};
    if (!output.open(path, copying ? source : CopySource()))
        return false;
    // Found files start at a sector: one run of one-sector clusters.
    const uint64_t sectors = (range->byteLength + kSectorBytes - 1) / kSectorBytes;
    const std::vector<DataRun> runs = {DataRun{int64_t(range->byteOffset / kSectorBytes), int64_t(sectors), false}};
    const ClusterWriteResult result = writeClusters(state, state.driveHandle, run, output.fd(), runs, range->byteLength,
                                                    range->byteLength, UINT64_MAX, 1, OverrunProgress::Silent);
    const bool written = output.finish(result, range->times);
    if (written && !copying)
        state.preview.lastWritten = path;
    return written;
}
