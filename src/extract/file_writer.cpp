#include "extract/file_writer.h"

#include "disk/size_text.h"
#include "ntfs/attributes.h"
#include "ntfs/runlist.h"
#include "engine/preview_files.h"
#include "engine/extent_map.h"
#include "engine/record_readers.h"
#include "engine/result_tree.h"

#include <QDir>
#include <QFile>
#include <QStandardItem>

#include <algorithm>
#include <array>
#include <set>
#include <cstring>
#include <vector>

namespace {

// A Linux file name holds at most this many bytes.
constexpr int kMaxNameBytes = 255;
// A suffix longer than this is not kept when a name must be shortened.
constexpr int kMaxKeptSuffixBytes = 32;

// The expandRecord file step gives up its $DATA search once a step lands
// past this position: an attribute header no longer fits there.
constexpr uint64_t kFileDataSearchLimit = 0x3F9;
// writeFileData's $DATA search looks at most at nine attributes after the
// first (a file record holds few).
constexpr int kDataRecordSearchSteps = 9;
// A resident value is copied only when it ends before this position.
constexpr uint64_t kResidentValueLimit = 0x400;
// A non-resident $DATA is written only when its runlist starts in this
// range (behind the 0x40-byte non-resident header, inside the first sector).
constexpr uint16_t kMinRunlistOffset = 0x40;
constexpr uint16_t kMaxRunlistOffset = 0x200;

// A non-resident attribute may be split over several records (its extents,
// named in the base record's attribute list); each extent says which
// virtual clusters it maps.
constexpr uint64_t kLowestVcnOffset = 0x10;  // 64-bit, first virtual cluster of this extent
constexpr uint64_t kHighestVcnOffset = 0x18; // 64-bit, last virtual cluster of this extent
// Attribute walks inside one record step at most this many times (a 1024-
// byte record cannot hold more attributes of the smallest size, 0x18).
constexpr int kMaxAttributesPerRecord = 1024 / 0x18;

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
    explicit OutputSpan(QFile &file) : file_(file), buffer_(kSpanBytes + kGroupBytes) {}

    bool active() const { return file_.isOpen(); }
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
        if (holeBytes_ != 0 && active())
            file_.resize(file_.pos() + qint64(holeBytes_));
        holeBytes_ = 0;
    }

private:
    void flush()
    {
        if (used_ != 0 && active())
            file_.write(reinterpret_cast<const char *>(buffer_.data()), qint64(used_));
        used_ = 0;
    }
    void skipHole()
    {
        if (active())
            file_.seek(file_.pos() + qint64(holeBytes_));
        holeBytes_ = 0;
    }

    QFile &file_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    uint64_t holeBytes_ = 0;
};

class ClusterWriter {
public:
    ClusterWriter(EngineState &state, QFile &output, uint64_t dataBytes)
        : state_(state), out_(output), dataBytes_(dataBytes), driveBytes_(state.driveHandle.byteSize())
    {
    }

    bool done() const { return written_ >= dataBytes_; }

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
                    if (driveBytes_ > byteOffset && driveBytes_ - byteOffset < kWriterBlockBytes)
                        state_.driveHandle.read(byteOffset, slot, size_t(driveBytes_ - byteOffset));
                }
                out_.keep(size_t(use));
            }
            written_ += use;
            if (countProgress && k % kBlocksPerProgressStep == kBlocksPerProgressStep - 1)
                advanceProgress(1);
        }
    }

    void finish() { out_.finish(); }

private:
    void advanceProgress(int32_t steps)
    {
        fileCounter_ += steps;
        state_.ui->setFileValue(fileCounter_);
        state_.ui->setTotalValue(state_.copiedMiB + fileCounter_);
    }

    EngineState &state_;
    OutputSpan out_;
    uint64_t dataBytes_;
    uint64_t driveBytes_;
    uint64_t written_ = 0;
    int32_t fileCounter_ = 0;
};

} // namespace

namespace {

// Bytes of a run of clusterCount clusters (0 for a length that is not
// positive), cut at kMaxRunSectors.
uint64_t runByteLength(int64_t clusterCount, int32_t sectorsPerCluster)
{
    if (clusterCount <= 0 || sectorsPerCluster <= 0)
        return 0;
    const unsigned __int128 sectors = (unsigned __int128)uint64_t(clusterCount) * uint32_t(sectorsPerCluster);
    const uint64_t cut = sectors > kMaxRunSectors ? kMaxRunSectors : uint64_t(sectors);
    return cut * kSectorBytes;
}

bool isPlaced(const DataRun &run) { return !run.sparse; }

} // namespace

void writeClusters(EngineState &state, QFile &output, uint64_t dataBytes, int32_t sectorsPerCluster,
                   OverrunProgress overrun)
{
    ClusterWriter writer(state, output, dataBytes);
    const std::vector<DataRun> &runs = state.fileExtents;
    for (const DataRun &run : runs) {
        if (writer.done())
            break;
        const uint64_t runBytes = runByteLength(run.clusterCount, sectorsPerCluster);
        writer.writeRun(sectorToByte(uint64_t(run.firstSector)), runBytes, run.sparse, true, false);
    }
    // A runlist that describes less than the size (one cut short): the rest
    // is read on from the end of the last run that lies on the drive.
    if (!writer.done()) {
        const auto last = std::find_if(runs.rbegin(), runs.rend(), isPlaced);
        if (last != runs.rend()) {
            const uint64_t runEnd = sectorToByte(uint64_t(last->firstSector))
                + runByteLength(last->clusterCount, sectorsPerCluster);
            writer.writeRun(runEnd, UINT64_MAX - runEnd, false, overrun == OverrunProgress::Counted, true);
        }
    }
    writer.finish();
    if (dataBytes < kSmallFileBytes + 1) {
        state.copiedMiB = int32_t(state.copiedBytes >> 20);
        state.ui->setTotalValue(state.copiedMiB);
    }
}

QString outputName(const QString &name, bool volumeRoot)
{
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    safe.replace(QChar(0), QLatin1Char('_'));
    if (safe == QLatin1String(".") || safe == QLatin1String("..")) {
        if (!(volumeRoot && safe == QLatin1String(".")))
            safe.prepend(QLatin1Char('_'));
        return safe;
    }
    if (safe.toUtf8().size() <= kMaxNameBytes)
        return safe;
    // Too long for the file system: shorten the stem, keep the suffix.
    const int dot = safe.lastIndexOf(QLatin1Char('.'));
    QString suffix = dot > 0 ? safe.mid(dot) : QString();
    if (suffix.toUtf8().size() > kMaxKeptSuffixBytes)
        suffix.clear();
    QString stem = suffix.isEmpty() ? safe : safe.left(dot);
    while (!stem.isEmpty() && (stem + suffix).toUtf8().size() > kMaxNameBytes) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.at(stem.size() - 1).isHighSurrogate())
            stem.chop(1);
    }
    return stem + suffix;
}

bool createNewFile(QFile &file, const QString &path)
{
    if (path.isEmpty())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
}

namespace {

// The resident value of the attribute at `attribute`, copied out of the
// record with the last word of each sector from the update-sequence array.
// None when the value would reach the end of the record or its offset is 0.
bool residentValue(const MftRecord &record, uint64_t attribute, QByteArray &value)
{
    const ByteView view = record.view();
    const uint16_t valueOffset = view.u16(attribute + kValueOffsetOffset);
    const uint64_t start = attribute + valueOffset;
    const uint64_t length = valueLength16(view, attribute);
    if (valueOffset == 0 || start + length >= kResidentValueLimit)
        return false;
    value.resize(int(length));
    for (uint64_t i = 0; i < length; ++i)
        value[int(i)] = char(fixedByte(view, start + i));
    return true;
}

void writeResident(const QString &path, const QByteArray &value)
{
    QFile file;
    if (createNewFile(file, path))
        file.write(value);
}

// $DATA of a file's own record (expandRecord): from the first attribute,
// which is looked at, by 16-bit lengths; a length of 0 ends the search.
std::optional<uint64_t> findOwnData(ByteView record)
{
    return findAttribute(record, kDataType, kFileDataSearchLimit);
}

// $DATA of an extension record (writeFileData): the first attribute, then
// at most nine more.
std::optional<uint64_t> findExtensionData(ByteView record)
{
    return findExtensionAttribute(record, kDataType, kDataRecordSearchSteps);
}

bool runlistOffsetUsable(ByteView record, uint64_t attribute)
{
    const uint16_t offset = record.u16(attribute + kRunlistOffsetOffset);
    return offset >= kMinRunlistOffset && offset <= kMaxRunlistOffset;
}

// Maps the file's runs into state.fileExtents (the engine is in copy or
// preview mode, so the map builder works in file mode). The record is read
// again as stored: the map builder checks its first-sector update sequence
// number, which the fixed-up copy the caller holds no longer carries.
void mapFileRuns(EngineState &state, uint64_t partitionStart, int32_t recordNumber, int32_t sectorsPerCluster)
{
    state.fileExtents.clear();
    const std::optional<RecordLocation> location = locateRecord(state.mftExtents, uint32_t(recordNumber));
    std::array<uint8_t, kRecordBytes> bytes{};
    if (location && readRecordBytes(state.driveHandle, *location, bytes.data()))
        buildExtentMapFromRecord(state, partitionStart, ByteView(bytes.data(), bytes.size()), sectorsPerCluster);
}


// The attribute list of a base record, read whole: the resident value, or
// the clusters of a non-resident list. Empty without one.
std::vector<uint8_t> attributeList(EngineState &state, const MftRecord &base, uint64_t partitionStart,
                                   int32_t sectorsPerCluster)
{
    const ByteView view = base.view();
    uint64_t p = view.u16(kFirstAttributeOffset);
    for (int step = 0; step < kMaxAttributesPerRecord && p < kRecordBytes; ++step) {
        const uint32_t type = attributeType(view, p);
        if (type == kEndMarkerType)
            break;
        if (type == kAttributeListType) {
            if (isResident(view, p)) {
                std::vector<uint8_t> list;
                const uint64_t start = valueStart(view, p);
                const uint64_t length = std::min<uint64_t>(view.u32(p + kValueLengthOffset), kRecordBytes);
                for (uint64_t i = 0; i < length && view.contains(start + i); ++i)
                    list.push_back(fixedByte(view, start + i));
                return list;
            }
            const uint64_t size = std::min<uint64_t>(dataSize48(view, p), kMaxAttributeListBytes);
            const auto runs = decodeRunlist(view, runlistStart(view, p), partitionStart, sectorsPerCluster);
            return readRunBytes(state.driveHandle, runs, sectorsPerCluster, size);
        }
        const uint32_t length = attributeLength32(view, p);
        if (length == 0)
            break;
        p += length;
    }
    return {};
}

// The extent of the unnamed $DATA that starts at virtual cluster
// `startVcn` in record `recordNumber`, decoded; none when it is not there.
std::optional<std::vector<DataRun>> dataExtent(EngineState &state, uint32_t recordNumber, uint64_t startVcn,
                                               uint64_t partitionStart, int32_t sectorsPerCluster)
{
    const std::optional<MftRecord> record = readRecord(state, recordNumber);
    if (!record)
        return std::nullopt;
    const ByteView view = record->view();
    uint64_t p = view.u16(kFirstAttributeOffset);
    for (int step = 0; step < kMaxAttributesPerRecord && p < kRecordBytes; ++step) {
        const uint32_t type = attributeType(view, p);
        if (type == kEndMarkerType)
            break;
        if (type == kDataType && !isResident(view, p) && view.u64(p + kLowestVcnOffset) == startVcn) {
            std::vector<DataRun> runs;
            for (const auto &run : decodeRunlist(view, runlistStart(view, p), partitionStart, sectorsPerCluster,
                                                 SparseRuns::Keep))
                runs.push_back(DataRun{run.firstSector, run.clusterCount, run.sparse});
            return runs;
        }
        const uint32_t length = attributeLength32(view, p);
        if (length == 0)
            break;
        p += length;
    }
    return std::nullopt;
}

// A file whose runlist is too long for one record keeps it in several
// extents, in records named by the base record's attribute list; the first
// extent alone would leave the rest of the file to be guessed. Appends the
// runs of the extents after the first, in order, to state.fileExtents.
void appendFurtherExtents(EngineState &state, uint32_t baseRecord, uint64_t partitionStart, int32_t sectorsPerCluster)
{
    const std::optional<MftRecord> base = readRecord(state, baseRecord);
    if (!base)
        return;
    const std::vector<uint8_t> list = attributeList(state, *base, partitionStart, sectorsPerCluster);
    const ByteView entries(list.data(), list.size());
    uint64_t mappedClusters = 0;
    for (const DataRun &run : state.fileExtents)
        mappedClusters += uint64_t(std::max<int64_t>(run.clusterCount, 0));
    std::set<uint32_t> visited;
    uint64_t e = 0;
    while (entries.contains(e, kListEntryRecordOffset + 4)) {
        const uint16_t length = entries.u16(e + kListEntryLengthOffset);
        if (entries.u32(e + kListEntryTypeOffset) == kDataType && entries.u8(e + kListEntryNameLengthOffset) == 0) {
            const uint64_t startVcn = entries.u64(e + kListEntryStartVcnOffset);
            const uint32_t holder = entries.u32(e + kListEntryRecordOffset);
            // Extents come in order; one that goes back or repeats is damage.
            if (startVcn >= mappedClusters && startVcn != 0 && visited.insert(holder).second) {
                const std::optional<std::vector<DataRun>> runs =
                    dataExtent(state, holder, startVcn, partitionStart, sectorsPerCluster);
                if (!runs)
                    break;
                if (startVcn > mappedClusters)
                    state.fileExtents.push_back(DataRun{0, int64_t(startVcn - mappedClusters), true});
                mappedClusters = startVcn;
                for (const DataRun &run : *runs) {
                    state.fileExtents.push_back(run);
                    mappedClusters += uint64_t(std::max<int64_t>(run.clusterCount, 0));
                }
            }
        }
        if (length == 0)
            break;
        e += length;
    }
}
} // namespace

void writeFileData(EngineState &state, QStandardItem *parentRow, uint64_t partitionStart, uint64_t mftStart,
                   int32_t dataRecord, int32_t sectorsPerCluster, int recursive, int fillGivenRow,
                   const QString &destinationPath, const QString &name, int32_t fileRecord)
{
    (void)mftStart;
    (void)recursive;
    const std::optional<MftRecord> record = readRecord(state, uint32_t(dataRecord));
    if (!record)
        return;
    const ByteView view = record->view();
    const std::optional<uint64_t> data = findExtensionData(view);
    if (!data)
        return;
    const uint64_t p = *data;

    if (state.copyMode == 0) {
        if (fillGivenRow != 1 || !parentRow)
            return;
        const uint64_t size = isResident(view, p) ? valueLength16(view, p) : dataSize48(view, p);
        addFileRow(state, parentRow, name,
                   {{ColSize, size != 0 ? formatBytes(size) : QString()}, {ColRecordNumber, QString::number(fileRecord)}});
        return;
    }

    const QString outputPath = destinationPath + outputName(name);
    if (isResident(view, p)) {
        // Counted towards the total like the files expandRecord writes, so
        // the total bar reaches its end.
        state.copiedBytes += valueLength16(view, p);
        QByteArray value;
        if (residentValue(*record, p, value))
            writeResident(outputPath, value);
        return;
    }
    if (!runlistOffsetUsable(view, p))
        return;
    const uint64_t size = dataSize48(view, p);
    state.copiedBytes += size;
    buildExtentMapFromRecord(state, partitionStart, view, sectorsPerCluster);
    // This extent ends before the file does: the rest is in further extents.
    const uint64_t clusterBytes = uint64_t(std::max(sectorsPerCluster, 1)) * kSectorBytes;
    if ((view.u64(p + kHighestVcnOffset) + 1) * clusterBytes < size)
        appendFurtherExtents(state, uint32_t(fileRecord), partitionStart, sectorsPerCluster);
    QFile file;
    createNewFile(file, outputPath);
    state.ui->setFileName(name);
    state.ui->setFileSize(formatBytes(size));
    state.ui->startFile(int(size / kFileBarUnitBytes));
    writeClusters(state, file, size, sectorsPerCluster, OverrunProgress::Counted);
}

void copyDirectoryFolder(QString &destinationPath, const QString &name, int32_t recordNumber)
{
    destinationPath += outputName(name, recordNumber == int32_t(kRootRecord)) + QLatin1Char('/');
    QDir().mkdir(destinationPath);
}

void writeFileRecordData(EngineState &state, const MftRecord &record, const QString &name,
                         const QString &destinationPath, uint64_t partitionStart, int32_t recordNumber,
                         int32_t sectorsPerCluster)
{
    const ByteView view = record.view();
    const std::optional<uint64_t> data = findOwnData(view);
    if (!data)
        return;
    const uint64_t p = *data;
    const bool copying = state.copyMode != 0;

    QString outputPath;
    if (copying) {
        outputPath = destinationPath + outputName(name);
    } else {
        outputPath = previewFileFor(previewSuffix);
        if (outputPath.isEmpty())
            return;
        QFile::remove(outputPath);
    }

    if (isResident(view, p)) {
        const uint16_t length = valueLength16(view, p);
        if (copying) {
            state.copiedBytes += length;
            state.ui->setFileSize(formatBytes(length));
            state.ui->processEvents();
            if (state.sizeMode != 0)
                state.selectionTotal += length;
        }
        QByteArray value;
        if (!residentValue(record, p, value))
            return;
        QFile file;
        if (createNewFile(file, outputPath)) {
            file.write(value);
            if (!copying)
                lastPreviewWritten = outputPath;
        }
        return;
    }

    if (!runlistOffsetUsable(view, p))
        return;
    const uint64_t size = dataSize48(view, p);
    if (copying) {
        state.ui->setStatus(name);
        state.ui->setFileSize(formatBytes(size));
        state.copiedBytes += size;
        state.ui->setFileName(name);
        if (size > kSmallFileBytes)
            state.ui->startFile(int(size >> 20));
        state.ui->processEvents();
    }
    mapFileRuns(state, partitionStart, recordNumber, sectorsPerCluster);
    if (state.fileExtents.empty()) {
        // Nothing is on the drive. An empty file still gets its (empty)
        // copy; a file with data but no runs is not created.
        if (size == 0) {
            QFile file;
            if (createNewFile(file, outputPath) && !copying)
                lastPreviewWritten = outputPath;
        }
        return;
    }
    QFile file;
    if (createNewFile(file, outputPath) && !copying)
        lastPreviewWritten = outputPath;
    writeClusters(state, file, size, sectorsPerCluster, OverrunProgress::Silent);
}
