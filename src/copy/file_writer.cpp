#include "copy/file_writer.h"

#include "copy/cluster_writer.h"
#include "copy/compressed_writer.h"
#include "copy/copy_figures.h"
#include "copy/copy_output.h"
#include "copy/file_extents.h"
#include "disk/size_text.h"
#include "engine/extent_map.h"
#include "engine/index_walk.h"
#include "engine/preview_files.h"
#include "engine/record_readers.h"
#include "engine/result_tree.h"
#include "ntfs/attribute_list.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/boot_sector.h"
#include "ntfs/compression_units.h"
#include "ntfs/record_times.h"
#include "ntfs/runlist.h"
#include "volume/clusters_in_use.h"
#include "volume/run_stream.h"

#include <QFile>
#include <QStandardItem>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

namespace {

// A resident value is copied only when it ends before this position: the
// end of a 1024-byte record (a 4096-byte record's own end for such records).
constexpr uint64_t kResidentValueLimit = 0x400;
// A non-resident $DATA is written only when its runlist starts in this
// range (behind the 0x40-byte non-resident header, inside the first sector).
constexpr uint16_t kMinRunlistOffset = 0x40;
constexpr uint16_t kMaxRunlistOffset = 0x200;

} // namespace

namespace {

// The byte past the volume, for the read-on of a runlist cut short; only
// read from the boot sector when the runs hold less than the size (no
// read-on can happen otherwise, and a copy of many files would read the
// boot sector once per file).
uint64_t readOnBound(Volume &volume, const std::vector<DataRun> &runs, uint64_t dataBytes)
{
    if (RunStream(volume.drive, runs, volume.sectorsPerCluster).size() >= dataBytes)
        return UINT64_MAX;
    return volumeEndByte(volume.drive, volume.startSector);
}

// The resident value of the attribute at `attribute`, copied out of the
// record with the last word of each sector from the update-sequence array.
// None when the value would reach the end of the record or its offset is 0.
bool residentValue(const MftRecord &record, uint64_t attribute, QByteArray &value)
{
    const ByteView view = record.view();
    const uint16_t valueOffset = view.u16(attribute + kValueOffsetOffset);
    const uint64_t start = attribute + valueOffset;
    const uint64_t length = valueLength16(view, attribute);
    const uint64_t limit = std::max<uint64_t>(kResidentValueLimit, view.size());
    if (valueOffset == 0 || start + length >= limit)
        return false;
    value.resize(int(length));
    for (uint64_t i = 0; i < length; ++i)
        value[int(i)] = char(fixedByte(view, start + i));
    return true;
}

void writeResident(EngineState &state, CopyRun &run, const QString &path, const CopySource &source,
                   const QByteArray &value, const std::optional<RecordTimes> &times)
{
    OutputFile output(state, &run);
    output.writeWhole(path, source, value, times);
}

// The times of a file whose data lies in an extension record: its base
// record's.
std::optional<RecordTimes> baseRecordTimes(Volume &volume, int32_t baseRecord)
{
    const std::optional<MftRecord> base = readFixedUpRecord(volume, uint32_t(baseRecord));
    return base ? recordTimes(base->view()) : std::nullopt;
}

bool runlistOffsetUsable(ByteView record, uint64_t attribute)
{
    const uint16_t offset = record.u16(attribute + kRunlistOffsetOffset);
    return offset >= kMinRunlistOffset && offset <= kMaxRunlistOffset;
}

// Where and how a file record's contents go: the copy's file (with its item
// and times) or the preview file (no run).
struct RecordOutput {
    CopyRun *run;
    QString path;
    CopySource source;
    std::optional<RecordTimes> times;
};

// Writes the resident value of the $DATA at `attribute`. True when the
// file is there.
bool writeResidentData(EngineState &state, const MftRecord &record, uint64_t attribute, const RecordOutput &out)
{
    QByteArray value;
    if (!residentValue(record, attribute, value))
        return false;
    OutputFile output(state, out.run);
    return output.writeWhole(out.path, out.source, value, out.times);
}

// Maps and writes the non-resident $DATA at `attribute` (`size` bytes).
// Given the volume's MFT start, a deleted file's clusters are checked
// against the volume's bitmap. True when the file is there.
bool writeNonResidentData(EngineState &state, Volume &volume, const MftRecord &record, uint64_t attribute,
                          uint64_t size, const RecordOutput &out, int32_t recordNumber,
                          std::optional<uint64_t> overwriteCheckMftStart)
{
    const ByteView view = record.view();
    const int32_t sectorsPerCluster = int32_t(volume.sectorsPerCluster);
    const std::vector<DataRun> runs = mapFileRuns(volume, recordNumber);
    if (runs.empty()) {
        // Nothing is on the drive. An empty file still gets its (empty)
        // copy; a file with data but no runs is not created.
        if (size != 0)
            return false;
        OutputFile output(state, out.run);
        return output.open(out.path, out.source) && output.finish(out.times);
    }
    OutputFile output(state, out.run);
    output.open(out.path, out.source, size);
    ClusterWriteResult result = isCompressed(view, attribute)
        ? writeCompressedClusters(state, volume.drive, out.run, output.target(), runs, size, sectorsPerCluster,
                                  compressionUnitClusters(compressionUnitExponent(view, attribute), sectorsPerCluster))
        : writeClusters(state, volume.drive, out.run, output.target(), runs, size, allocatedSize(view, attribute),
                        readOnBound(volume, runs, size), sectorsPerCluster, OverrunProgress::Silent);
    // A deleted file whose clusters the volume has since given to others.
    if (overwriteCheckMftStart && !isInUseFlags(record.flags()) && output.isOpen())
        result.clustersNowInUse =
            clustersInUse(volume, Sector(volume.startSector + *overwriteCheckMftStart), runs).value_or(0);
    return output.finish(result, out.times);
}

} // namespace

void writeFileData(EngineState &state, CopyRun &run, Volume &volume, int32_t dataRecord, const QString &destinationPath,
                   const QString &name, int32_t fileRecord)
{
    const int32_t sectorsPerCluster = int32_t(volume.sectorsPerCluster);
    const std::optional<RecordAttribute> data = readRecordAttribute(
        volume.drive, volume.mftExtents, volume.recordBytes(), uint32_t(dataRecord), kDataType, kExtensionDataSearch);
    if (!data)
        return;
    const ByteView view = data->view();
    const uint64_t p = data->position;

    const QString outputPath = destinationPath + outputName(name);
    if (isResident(view, p)) {
        // Counted towards the total like the files the copy walk writes, so
        // the total bar reaches its end.
        run.copiedBytes += valueLength16(view, p);
        QByteArray value;
        if (residentValue(data->record, p, value))
            writeResident(state, run, outputPath, recordSource(fileRecord, name), value,
                          baseRecordTimes(volume, fileRecord));
        return;
    }
    if (!runlistOffsetUsable(view, p))
        return;
    const uint64_t size = dataSize48(view, p);
    run.copiedBytes += size;
    std::vector<DataRun> runs = fileExtentMap(view, volume.startSector, sectorsPerCluster);
    // This extent ends before the file does: the rest is in further extents.
    const std::optional<uint64_t> extentBytes =
        clustersToBytes(highestVcn(view, p) + 1, uint64_t(std::max(sectorsPerCluster, 1)), volume.drive.sectorBytes());
    if (extentBytes && *extentBytes < size)
        appendFurtherExtents(volume, uint32_t(fileRecord), runs);
    OutputFile output(state, &run);
    output.open(outputPath, recordSource(fileRecord, name), size);
    showCopyFile(state, run, name, size);
    state.ui->startFile(int(size / kFileBarUnitBytes));
    const ClusterWriteResult result = isCompressed(view, p)
        ? writeCompressedClusters(state, volume.drive, &run, output.target(), runs, size, sectorsPerCluster,
                                  compressionUnitClusters(compressionUnitExponent(view, p), sectorsPerCluster))
        : writeClusters(state, volume.drive, &run, output.target(), runs, size, allocatedSize(view, p),
                        readOnBound(volume, runs, size), sectorsPerCluster, OverrunProgress::Counted);
    output.finish(result, baseRecordTimes(volume, fileRecord));
}

void writeFileRecordData(EngineState &state, CopyRun &run, Volume &volume, const MftRecord &record, const QString &name,
                         const QString &destinationPath, int32_t recordNumber, std::optional<uint64_t> mftStart)
{
    const ByteView view = record.view();
    const std::optional<uint64_t> data = findAttribute(view, kDataType, kDataSearch);
    if (!data)
        return;
    const uint64_t p = *data;
    const RecordOutput out{&run, destinationPath + outputName(name), recordSource(recordNumber, name),
                           recordTimes(view)};

    if (isResident(view, p)) {
        const uint16_t length = valueLength16(view, p);
        run.copiedBytes += length;
        showCopyFile(state, run, name, length);
        // The window is kept alive a few times a second, not once per
        // file: a volume of small files would spend its time there.
        if (!pumpEventsSpaced(state))
            return;
        if (run.residentInTotal)
            state.selectionTotal += length;
        writeResidentData(state, record, p, out);
        return;
    }

    if (!runlistOffsetUsable(view, p))
        return;
    const uint64_t size = dataSize48(view, p);
    run.copiedBytes += size;
    showCopyFile(state, run, name, size);
    if (size > kSmallFileBytes)
        state.ui->startFile(int(size >> 20));
    if (!pumpEventsSpaced(state))
        return;
    writeNonResidentData(state, volume, record, p, size, out, recordNumber, mftStart);
}

void previewFileRecordData(EngineState &state, Volume &volume, const MftRecord &record, const QString &name,
                           int32_t recordNumber)
{
    const ByteView view = record.view();
    const std::optional<uint64_t> data = findAttribute(view, kDataType, kDataSearch);
    if (!data)
        return;
    const uint64_t p = *data;
    const QString path = previewFileFor(state.preview.suffix);
    if (path.isEmpty())
        return;
    QFile::remove(path);
    const RecordOutput out{nullptr, path, CopySource(), std::nullopt};

    if (isResident(view, p)) {
        if (writeResidentData(state, record, p, out))
            state.preview.lastWritten = path;
        return;
    }
    if (!runlistOffsetUsable(view, p))
        return;
    const uint64_t size = dataSize48(view, p);
    if (size > kMaxPreviewBytes) {
        state.preview.note = previewTooLargeNote(name);
        state.ui->setStatus(state.preview.note);
        return;
    }
    if (writeNonResidentData(state, volume, record, p, size, out, recordNumber, std::nullopt))
        state.preview.lastWritten = path;
}
