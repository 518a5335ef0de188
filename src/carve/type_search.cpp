#include "carve/type_search.h"

#include "browse/file_times.h"
#include "disk/size_text.h"
#include "engine/busy_scope.h"
#include "engine/result_tree.h"
#include "ntfs/boot_sector.h"
#include "ntfs/cluster_bitmap.h"
#include "ntfs/index.h"
#include "volume/non_resident.h"

#include <QElapsedTimer>
#include <QStandardItem>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

// The drive is read this much at a time: few, large, sequential reads.
constexpr size_t kSearchBlockBytes = 4 << 20;
// The progress bar's range: per mille of the area.
constexpr int kProgressSteps = 1000;

// The drive from one byte on, to the end of the area, for a walker; reads
// that lie in the block the search holds come from it.
class DriveSource : public ByteSource {
public:
    DriveSource(DiskReader &reader, uint64_t startByte, uint64_t endByte, const std::vector<uint8_t> &block,
                uint64_t blockStartByte, size_t blockBytes)
        : reader_(reader), start_(startByte), end_(endByte), block_(block), blockStart_(blockStartByte),
          blockBytes_(blockBytes)
    {
    }
    uint64_t size() const override { return end_ - start_; }
    size_t read(uint64_t offset, uint8_t *out, size_t n) override
    {
        if (offset >= size())
            return 0;
        n = size_t(std::min<uint64_t>(n, size() - offset));
        const uint64_t at = start_ + offset;
        if (at >= blockStart_ && at - blockStart_ + n <= blockBytes_) {
            std::memcpy(out, block_.data() + (at - blockStart_), n);
            return n;
        }
        return reader_.readPrefix(at, out, n);
    }

private:
    DiskReader &reader_;
    uint64_t start_;
    uint64_t end_;
    const std::vector<uint8_t> &block_;
    uint64_t blockStart_;
    size_t blockBytes_;
};

// No time left is guessed before this much of the area was searched: the
// first blocks say little about the speed of the rest.
constexpr int kEstimateAfterPerMille = 10;

// "还需 1分05秒" from the time taken so far and the share done.
QString timeLeftText(qint64 elapsedMs, uint64_t doneSectors, uint64_t totalSectors)
{
    if (totalSectors == 0 || doneSectors * kProgressSteps / totalSectors < kEstimateAfterPerMille)
        return QString();
    const double leftSeconds = double(elapsedMs) / 1000.0 * double(totalSectors - doneSectors) / double(doneSectors);
    const qint64 seconds = std::llround(leftSeconds);
    if (seconds >= 60)
        return QStringLiteral("，还需 %1分%2秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("，还需 %1秒").arg(seconds);
}

QString searchStatus(uint64_t doneSectors, uint64_t totalSectors, size_t found, bool freeOnly, qint64 elapsedMs)
{
    const int perMille = totalSectors == 0 ? kProgressSteps : int(doneSectors * kProgressSteps / totalSectors);
    return QStringLiteral("按文件类型搜索%1：已搜索 %2%，找到 %3 个文件%4")
        .arg(freeOnly ? QStringLiteral("（只搜索空闲簇）") : QString())
        .arg(perMille / 10.0, 0, 'f', 1)
        .arg(found)
        .arg(timeLeftText(elapsedMs, doneSectors, totalSectors));
}

// The sectors per cluster of an NTFS boot sector, when it is one and
// gives a usable cluster size (a power of two up to 128 sectors).
int soundClusterSectors(DiskReader &reader, uint64_t partitionStart)
{
    uint8_t sector[kSectorBytes] = {};
    reader.readSector(sectorToByte(partitionStart), sector);
    const ByteView view(sector, sizeof sector);
    if (!isNtfsBootSector(view))
        return 0;
    const int sectors = volumeGeometry(view, partitionStart).sectorsPerCluster;
    return sectors > 0 && sectors <= 128 && (sectors & (sectors - 1)) == 0 ? sectors : 0;
}

// Threads that check files in full beside the search: at most this many,
// and one core is left to the search itself.
constexpr unsigned kMaxCheckThreads = 4;
// The most bytes of files waiting for or under a full check: the search
// waits for room beyond it, and checks a larger file itself.
constexpr size_t kMaxCheckBytes = 64 << 20;

// Files whose full check is costly (a JPEG's scans decoded) are walked
// quickly where they are found, and checked in full on worker threads over
// a copy of their bytes while the search reads on. The workers touch
// nothing but those copies: the drive, the tree and the user interface
// stay with the search's thread.
class FullChecks {
public:
    FullChecks()
    {
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned workers = std::min(kMaxCheckThreads, cores > 1 ? cores - 1 : 0u);
        for (unsigned i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~FullChecks() { finish(); }
    FullChecks(const FullChecks &) = delete;
    FullChecks &operator=(const FullChecks &) = delete;

    // Checks found file `index`, of `format`, whose quick walk ended it
    // after `bytes` (its bytes from its start).
    void submit(size_t index, FileFormat format, std::vector<uint8_t> bytes)
    {
        if (threads_.empty() || bytes.size() > kMaxCheckBytes) {
            const bool sound = checksOut(format, bytes);
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!sound)
                failed_.push_back(index);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return queuedBytes_ + bytes.size() <= kMaxCheckBytes; });
        queuedBytes_ += bytes.size();
        jobs_.push_back({index, format, std::move(bytes)});
        ready_.notify_one();
    }

    // Waits for every check; the indexes of the files that failed, in order.
    std::vector<size_t> finish()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
        threads_.clear();
        std::sort(failed_.begin(), failed_.end());
        return failed_;
    }

private:
    struct Job {
        size_t index = 0;
        FileFormat format = FileFormat::Jpeg;
        std::vector<uint8_t> bytes;
    };

    static bool checksOut(FileFormat format, const std::vector<uint8_t> &bytes)
    {
        BufferSource source(bytes.data(), bytes.size());
        const std::optional<FoundFile> file = walkFile(format, source, WalkDepth::Full);
        return file && file->byteLength == bytes.size();
    }

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            const bool sound = checksOut(job.format, job.bytes);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                queuedBytes_ -= job.bytes.size();
                if (!sound)
                    failed_.push_back(job.index);
            }
            room_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Job> jobs_;
    size_t queuedBytes_ = 0;
    bool closing_ = false;
    std::vector<size_t> failed_;
    std::vector<std::thread> threads_;
};

// Searches the test points of [fromSector, toSector) one by one, each file
// walked in full: the ranges of files that failed their full check, whose
// insides the search passed over.
void searchAgain(DiskReader &reader, const TypeSearchArea &area, uint64_t fromSector, uint64_t toSector,
                 SurvivingNames &names, std::vector<FoundByType> &found)
{
    const uint64_t step = std::max<uint64_t>(area.stepSectors, 1);
    const ByteView bitmap(area.clusterBitmap.data(), area.clusterBitmap.size());
    const std::vector<uint8_t> noBlock;
    for (uint64_t sector = fromSector; sector < toSector && found.size() < kMaxFoundByType; sector += step) {
        uint8_t head[kBlockBytes] = {};
        const size_t got = reader.readPrefix(sectorToByte(sector), head, sizeof head);
        if (got >= kBlockBytes && names.addBlock(ByteView(head, sizeof head)))
            continue;
        if (!area.clusterBitmap.empty() && clusterMarkedInUse(bitmap, (sector - area.firstSector) / step))
            continue;
        const std::optional<FileFormat> format = formatAt(head, std::min(got, kSignatureBytes));
        if (!format)
            continue;
        DriveSource source(reader, sectorToByte(sector), sectorToByte(area.endSector), noBlock, 0, 0);
        const std::optional<FoundFile> file = walkFile(*format, source);
        if (!file || file->byteLength == 0)
            continue;
        found.push_back({sectorToByte(sector), file->byteLength, file->extension});
        const uint64_t fileSectors = (file->byteLength + kSectorBytes - 1) / kSectorBytes;
        sector += ((fileSectors + step - 1) / step - 1) * step;
    }
}

// The found files without those that failed their full check (`failed`:
// their places in `found`, in order); what the search passed over inside
// each is searched again, up to `reached`, where the search ended.
std::vector<FoundByType> dropFailedFiles(EngineState &state, const TypeSearchArea &area, std::vector<FoundByType> found,
                                         const std::vector<size_t> &failed, uint64_t reached, SurvivingNames &names)
{
    if (failed.empty())
        return found;
    const uint64_t step = std::max<uint64_t>(area.stepSectors, 1);
    std::vector<FoundByType> kept;
    std::vector<std::pair<uint64_t, uint64_t>> passedOver;
    for (size_t i = 0, next = 0; i < found.size(); ++i) {
        if (next < failed.size() && failed[next] == i) {
            ++next;
            const uint64_t first = found[i].byteOffset / kSectorBytes;
            const uint64_t sectors = (found[i].byteLength + kSectorBytes - 1) / kSectorBytes;
            passedOver.emplace_back(first + step, first + (sectors + step - 1) / step * step);
        } else {
            kept.push_back(found[i]);
        }
    }
    for (const auto &[from, to] : passedOver)
        if (!state.stopping || from < reached)
            searchAgain(state.driveHandle, area, from, std::min(to, std::min(reached, area.endSector)), names, kept);
    return kept;
}

} // namespace

std::vector<FoundByType> searchByType(EngineState &state, const TypeSearchArea &area, SurvivingNames &names,
                                      bool *cutShort)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<FoundByType> found;
    DiskReader &reader = state.driveHandle;
    const uint64_t step = std::max<uint64_t>(area.stepSectors, 1);
    const uint64_t totalSectors = area.endSector > area.firstSector ? area.endSector - area.firstSector : 0;
    const bool freeOnly = !area.clusterBitmap.empty();
    const ByteView bitmap(area.clusterBitmap.data(), area.clusterBitmap.size());
    const uint64_t endByte = sectorToByte(area.endSector);
    std::vector<uint8_t> block(kSearchBlockBytes);
    state.ui->setScanRange(0, kProgressSteps);
    state.ui->setScanValue(0);

    FullChecks checks;
    // `sector` is always a test point: firstSector + k x step.
    uint64_t sector = area.firstSector;
    while (sector < area.endSector && found.size() < kMaxFoundByType) {
        const uint64_t blockStart = sectorToByte(sector);
        const size_t want = size_t(std::min<uint64_t>(kSearchBlockBytes, endByte - blockStart));
        size_t got = reader.readPrefix(blockStart, block.data(), want);
        got -= got % kSectorBytes;
        if (got == 0) {
            // An unreadable sector: go on after it.
            sector += step;
            continue;
        }
        const uint64_t blockEndSector = sector + got / kSectorBytes;
        uint64_t next = blockEndSector;
        for (; sector < blockEndSector; sector += step) {
            const uint64_t at = sectorToByte(sector) - blockStart;
            if (isIndexBlock(ByteView(block.data() + at, got - at))) {
                // Index blocks lie at cluster starts too, free or in use.
                uint8_t indexBlock[kBlockBytes] = {};
                if (got - at >= kBlockBytes)
                    std::memcpy(indexBlock, block.data() + at, kBlockBytes);
                else
                    reader.readPrefix(sectorToByte(sector), indexBlock, kBlockBytes);
                names.addBlock(ByteView(indexBlock, kBlockBytes));
                continue;
            }
            const uint64_t cluster = (sector - area.firstSector) / step;
            if (freeOnly && clusterMarkedInUse(bitmap, cluster))
                continue;
            const size_t headBytes = size_t(std::min<uint64_t>(kSignatureBytes, got - at));
            const std::optional<FileFormat> format = formatAt(block.data() + at, headBytes);
            if (!format)
                continue;
            DriveSource source(reader, sectorToByte(sector), endByte, block, blockStart, got);
            const WalkDepth depth = quickWalkLeavesChecks(*format) ? WalkDepth::Quick : WalkDepth::Full;
            const std::optional<FoundFile> file = walkFile(*format, source, depth);
            if (!file || file->byteLength == 0)
                continue;
            if (depth == WalkDepth::Quick) {
                std::vector<uint8_t> bytes(size_t(file->byteLength));
                bytes.resize(source.read(0, bytes.data(), bytes.size()));
                checks.submit(found.size(), *format, std::move(bytes));
            }
            found.push_back({sectorToByte(sector), file->byteLength, file->extension});
            // The next test point after the file's end: what lies inside
            // it (a thumbnail, an archive's members) is part of it.
            const uint64_t fileSectors = (file->byteLength + kSectorBytes - 1) / kSectorBytes;
            const uint64_t after = sector + (fileSectors + step - 1) / step * step;
            if (after > blockEndSector || found.size() >= kMaxFoundByType) {
                next = after;
                break;
            }
            sector = after - step;
        }
        sector = std::max(sector, next);
        const uint64_t done = std::min(sector, area.endSector) - area.firstSector;
        state.ui->setScanValue(totalSectors == 0 ? kProgressSteps : int(done * kProgressSteps / totalSectors));
        state.ui->setStatus(searchStatus(done, totalSectors, found.size(), freeOnly, clock.elapsed()));
        if (!pumpEvents(state))
            break;
    }
    // The count may fall below the most once failed files are dropped:
    // where the search ended is what tells.
    if (cutShort)
        *cutShort = !state.stopping && sector < area.endSector;
    // Files that failed their full check are dropped, and what the search
    // passed over inside them is searched again.
    const std::vector<size_t> failed = checks.finish();
    return dropFailedFiles(state, area, std::move(found), failed, sector, names);
}

namespace {

// The top-level row of what the search found, at the end of the tree:
// files an index entry names under their folders, the others in a folder
// per type. Returns how many got their names back.
size_t addFoundRows(EngineState &state, const std::vector<FoundByType> &found, uint64_t firstSector,
                    const SurvivingNames &names)
{
    QStandardItem *top =
        addVolumeRow(state.resultModel.get(), new QStandardItem(state.ui->folderIcon(), kCarvedRowName),
                     {{ColPartitionStart, QString::number(firstSector)}});
    top->setCheckable(true);
    top->setUserTristate(true);
    setTopRow(top, TopRowKind::Carved, VolumeKey{});

    std::vector<std::pair<const char *, uint64_t>> files;
    files.reserve(found.size());
    for (const FoundByType &file : found)
        files.emplace_back(file.extension, file.byteLength);
    const std::vector<std::optional<NamedPlace>> places = names.placesFor(files);

    // Folders by their path below the top row, made when first needed:
    // named folders first, then the type folders, each in name order.
    std::map<QStringList, QStandardItem *> folders;
    const auto folderAt = [&](const QStringList &path) {
        QStandardItem *parent = top;
        for (int depth = 1; depth <= path.size(); ++depth) {
            const QStringList prefix = path.mid(0, depth);
            QStandardItem *&folder = folders[prefix];
            if (!folder)
                folder = addFolderRow(state, parent, prefix.last(), {{ColRead, QStringLiteral("Y")}});
            parent = folder;
        }
        return parent;
    };
    std::map<QStringList, std::vector<size_t>> byFolder;
    size_t named = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        if (places[i]) {
            byFolder[places[i]->folders].push_back(i);
            ++named;
        }
    }
    std::map<std::string, std::vector<size_t>> byType;
    for (size_t i = 0; i < found.size(); ++i)
        if (!places[i])
            byType[found[i].extension].push_back(i);
    const auto addFile = [&](QStandardItem *folder, size_t i, const QString &name,
                             const std::optional<RecordTimes> &times) {
        const FoundByType &file = found[i];
        QStandardItem *row = addFileRow(state, folder, name,
                                        {{ColSize, formatBytes(file.byteLength)},
                                         {ColCreated, times ? creationDateText(times->created) : QString()},
                                         {ColAccessed, times ? accessTimeText(times->accessed) : QString()}});
        setCarvedRange(row, {file.byteOffset, file.byteLength, times});
    };
    for (const auto &[path, indexes] : byFolder) {
        QStandardItem *folder = folderAt(path);
        for (const size_t i : indexes)
            addFile(folder, i, places[i]->name, places[i]->times);
    }
    for (const auto &[extension, indexes] : byType) {
        QStandardItem *folder = folderAt({QString::fromStdString(extension)});
        for (const size_t i : indexes) {
            const uint64_t sector = found[i].byteOffset / kSectorBytes - firstSector;
            addFile(folder, i, QStringLiteral("f%1.%2").arg(sector).arg(QString::fromLatin1(found[i].extension)),
                    std::nullopt);
        }
    }
    return named;
}

} // namespace

CommandOutcome carveDiskRow(EngineState &state, int row)
{
    if (state.idle == 0 || row < 0 || row >= state.diskRows.size())
        return CommandOutcome::NotRun;
    const BusyScope busy(state);
    state.selectionTotal = 0;
    state.searchResultMode = 0;
    resetResultTree(state);

    const PartitionInfo *partition = size_t(row) < state.partitions.size() ? &state.partitions[size_t(row)] : nullptr;
    const size_t diskIndex = size_t(row) - state.partitions.size();
    if (!partition && diskIndex >= state.physicalDisks.size())
        return CommandOutcome::NotRun;
    const int diskNumber = partition ? partition->diskNumber : state.physicalDisks[diskIndex].diskNumber;
    state.scannedDiskNumber = diskNumber;
    state.scannedDriveLetter =
        partition && partition->driveLetter.startsWith(QLatin1Char('(')) ? partition->driveLetter.mid(1, 2) : QString();
    state.driveHandle.reset(state.drives->open(diskNumber));
    if (!state.driveHandle.isOpen()) {
        state.ui->setStatus(QStringLiteral("无法打开磁盘 %1").arg(diskNumber));
        return CommandOutcome::Failed;
    }
    const uint64_t driveSectors = state.driveHandle.byteSize() / kSectorBytes;

    TypeSearchArea area;
    area.firstSector = partition ? partition->startSector : 0;
    area.endSector = driveSectors;
    if (partition && partition->sectorCount <= driveSectors - std::min(driveSectors, area.firstSector))
        area.endSector = area.firstSector + partition->sectorCount;
    if (partition) {
        // A sound boot sector gives the cluster size; files start at
        // clusters. Its volume's bitmap, when it reads, leaves the
        // clusters in use out: their files are in the volume's own tree.
        if (const int clusterSectors = soundClusterSectors(state.driveHandle, area.firstSector)) {
            area.stepSectors = uint64_t(clusterSectors);
            uint8_t sector[kSectorBytes] = {};
            state.driveHandle.readSector(sectorToByte(area.firstSector), sector);
            const VolumeGeometry geometry = volumeGeometry(ByteView(sector, sizeof sector), area.firstSector);
            if (std::optional<std::vector<uint8_t>> bitmap =
                    readVolumeClusterBitmap(state.driveHandle, Sector(area.firstSector), Sector(geometry.mftSector),
                                            clusterSectors, defaultRecordBytes(state.driveHandle.sectorBytes())))
                area.clusterBitmap = std::move(*bitmap);
        }
    }

    state.ui->showScanProgress();
    SurvivingNames names;
    bool cutShort = false;
    const std::vector<FoundByType> found = searchByType(state, area, names, &cutShort);
    const size_t named = addFoundRows(state, found, area.firstSector, names);
    state.ui->showResultPage();
    state.ui->closeScanProgress();
    const bool stopped = state.stopping;
    // A stopped search's line starts with the stop (the busy mark keeps
    // such a line) and keeps what was found in the tree.
    const QString figures = QStringLiteral("%1：找到 %2 个文件，其中 %3 个由残存的目录索引找回名字")
                                .arg(area.clusterBitmap.empty() ? QString() : QStringLiteral("（只搜索了空闲簇）"))
                                .arg(found.size())
                                .arg(named);
    const QString cut =
        cutShort ? QStringLiteral("；找到的文件已达 %1 个的上限，其后的区域没有搜索").arg(kMaxFoundByType) : QString();
    state.ui->setStatus(stopped ? kStoppedStatus + QStringLiteral("：按文件类型搜索到此为止") + figures
                            : cutShort ? QStringLiteral("按文件类型搜索未完成") + figures + cut
                                       : QStringLiteral("按文件类型搜索完毕") + figures);
    if (stopped)
        return CommandOutcome::Stopped;
    return cutShort ? CommandOutcome::Incomplete : CommandOutcome::Done;
}
