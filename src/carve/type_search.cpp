#include "carve/type_search.h"

#include "disk/size_text.h"
#include "engine/busy_scope.h"
#include "engine/result_tree.h"
#include "ntfs/boot_sector.h"
#include "ntfs/cluster_bitmap.h"

#include <QStandardItem>

#include <algorithm>
#include <cstring>
#include <map>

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

QString searchStatus(uint64_t doneSectors, uint64_t totalSectors, size_t found, bool freeOnly)
{
    const int perMille = totalSectors == 0 ? kProgressSteps : int(doneSectors * kProgressSteps / totalSectors);
    return QStringLiteral("按文件类型搜索%1：已搜索 %2%，找到 %3 个文件")
        .arg(freeOnly ? QStringLiteral("（只搜索空闲簇）") : QString())
        .arg(perMille / 10.0, 0, 'f', 1)
        .arg(found);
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

} // namespace

std::vector<FoundByType> searchByType(EngineState &state, const TypeSearchArea &area)
{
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
            const uint64_t cluster = (sector - area.firstSector) / step;
            if (freeOnly && clusterMarkedInUse(bitmap, cluster))
                continue;
            const uint64_t at = sectorToByte(sector) - blockStart;
            const size_t headBytes = size_t(std::min<uint64_t>(kSignatureBytes, got - at));
            const std::optional<FileFormat> format = formatAt(block.data() + at, headBytes);
            if (!format)
                continue;
            DriveSource source(reader, sectorToByte(sector), endByte, block, blockStart, got);
            const std::optional<FoundFile> file = walkFile(*format, source);
            if (!file || file->byteLength == 0)
                continue;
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
        state.ui->setStatus(searchStatus(done, totalSectors, found.size(), freeOnly));
        if (!pumpEvents(state))
            break;
    }
    return found;
}

namespace {

// The top-level row of what the search found, at the end of the tree.
void addFoundRows(EngineState &state, const std::vector<FoundByType> &found, uint64_t firstSector)
{
    state.scratchIcon = state.ui->folderIcon();
    QStandardItem *top = addVolumeRow(state.resultModel.get(), new QStandardItem(state.scratchIcon, kCarvedRowName),
                                      {{ColPartitionStart, QString::number(firstSector)}});
    top->setCheckable(true);
    top->setUserTristate(true);
    setTopRow(top, TopRowKind::Carved, VolumeKey{});
    // Folders in name order; files in disk order within each.
    std::map<std::string, QStandardItem *> folders;
    for (const FoundByType &file : found)
        folders[file.extension] = nullptr;
    for (auto &[extension, folder] : folders)
        folder = addFolderRow(state, top, QString::fromStdString(extension), {{ColRead, QStringLiteral("Y")}});
    for (const FoundByType &file : found) {
        const uint64_t sector = file.byteOffset / kSectorBytes - firstSector;
        const QString name = QStringLiteral("f%1.%2").arg(sector).arg(QString::fromLatin1(file.extension));
        QStandardItem *row = addFileRow(state, folders[file.extension], name, {{ColSize, formatBytes(file.byteLength)}});
        setCarvedRange(row, {file.byteOffset, file.byteLength});
    }
}

} // namespace

CommandOutcome carveDiskRow(EngineState &state, int row)
{
    if (state.idle == 0 || row < 0 || row >= state.diskRows.size())
        return CommandOutcome::NotRun;
    const BusyScope busy(state);
    state.previewMode = 0;
    state.copyMode = 0;
    state.selectionTotal = 0;
    state.searchResultMode = 0;
    state.mftExtents.clear();
    resetResultTree(state);

    const PartitionInfo *partition = size_t(row) < state.partitions.size() ? &state.partitions[size_t(row)] : nullptr;
    const size_t diskIndex = size_t(row) - state.partitions.size();
    if (!partition && diskIndex >= state.physicalDisks.size())
        return CommandOutcome::NotRun;
    const int diskNumber = partition ? partition->diskNumber : state.physicalDisks[diskIndex].diskNumber;
    state.scannedDiskNumber = diskNumber;
    state.scannedDriveLetter = partition && partition->driveLetter.startsWith(QLatin1Char('('))
        ? partition->driveLetter.mid(1, 2)
        : QString();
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
            if (std::optional<std::vector<uint8_t>> bitmap = readVolumeClusterBitmap(
                    state.driveHandle, area.firstSector, geometry.mftSector, clusterSectors))
                area.clusterBitmap = std::move(*bitmap);
        }
    }

    state.ui->showScanProgress();
    const std::vector<FoundByType> found = searchByType(state, area);
    addFoundRows(state, found, area.firstSector);
    state.ui->showResultPage();
    state.ui->closeScanProgress();
    const bool stopped = state.stopping;
    state.ui->setStatus(QStringLiteral("按文件类型搜索%1%2：找到 %3 个文件")
                            .arg(stopped ? QStringLiteral("已取消") : QStringLiteral("完毕"))
                            .arg(area.clusterBitmap.empty() ? QString() : QStringLiteral("（只搜索了空闲簇）"))
                            .arg(found.size()));
    if (stopped)
        return CommandOutcome::Stopped;
    return found.size() >= kMaxFoundByType ? CommandOutcome::Incomplete : CommandOutcome::Done;
}
