#include "scan/scan_driver.h"

#include "browse/folder_listing.h"
#include "engine/busy_scope.h"
#include "engine/extent_map.h"
#include "engine/result_tree.h"
#include "ntfs/boot_sector.h"
#include "ntfs/bytes.h"
#include "ntfs/mft_record.h"
#include "scan/damaged_mft.h"
#include "scan/root_sweep.h"
#include "scan/scan_messages.h"
#include "search/lost_partitions.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>

namespace {

// Fixed columns of a partition row text (disks 0..9): "disk" at 0..3, the
// letter text at 6..9 (letter and colon at 7..8), the label from 10.
constexpr int kLetterPosition = 7;
constexpr int kLabelPosition = 10;
constexpr int kLabelWidth = 10;
// A disk row "物理盘%1 …" has its number right after the three characters.
constexpr int kDiskNumberPosition = 3;

// The OEM name of an NTFS boot sector.
constexpr uint64_t kOemIdOffset = 3;
constexpr char kNtfsOemId[] = "NTFS    ";

// A freshly formatted volume's MFT maps at most this many records; only
// such an MFT is looked behind for an older one.
constexpr int64_t kFreshMftRecords = 256;

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

const QString kRebuilt = QStringLiteral("数据重建完毕，请勾选要恢复的数据");

int64_t mapRecordTotal(const MftExtentList &extents)
{
    int64_t total = 0;
    for (const MftExtent &e : extents)
        total += e.recordCount;
    return total;
}

// Lists the root directory of `volume`, which starts at partitionStart and
// has clusters of sectorsPerCluster sectors, under the volume row, when
// there is a map.
void expandRoot(EngineState &state, Volume &volume, QStandardItem *volumeRow, uint64_t partitionStart,
                int sectorsPerCluster)
{
    volume.startSector = partitionStart;
    volume.sectorsPerCluster = sectorsPerCluster;
    if (volume.mftExtents.empty())
        return;
    listRecord(state, volumeRow, volume, kRootRecord);
}

// The map `older` without its first `records` records: where the records
// from number `records` on lie.
MftExtentList mapFrom(const MftExtentList &older, int64_t records)
{
    MftExtentList tail;
    int64_t skip = 2 * records; // sectors of the MFT stream
    for (const MftExtent &e : older) {
        const int64_t sectors = e.sectors();
        if (skip >= sectors) {
            skip -= sectors;
            continue;
        }
        tail.push_back({e.firstSector + skip, (sectors - skip) / 2, sectors - skip});
        skip = 0;
    }
    return tail;
}

// `head` followed by `tail`, an extent that continues the one before it on
// the drive joined to it.
MftExtentList joined(MftExtentList head, const MftExtentList &tail)
{
    for (const MftExtent &e : tail) {
        if (!head.empty() && head.back().firstSector + head.back().sectors() == e.firstSector) {
            const int64_t sectors = head.back().sectors() + e.sectors();
            head.back().sectorCount = sectors;
            head.back().recordCount = sectors / 2;
        } else {
            head.push_back(e);
        }
    }
    return head;
}

// Whether the map the fallback found (`older`) is an MFT that a fresh one
// (`own`) was written over, rather than the fresh MFT found again. One
// that starts elsewhere is another MFT. One that starts where the fresh
// one does must go on past it, with the record just past the fresh map
// carrying its own number: old records left behind a quick format, not
// the fresh MFT's mirror or an unused stretch measured as records.
bool isOlderMft(Volume &volume, const MftExtentList &older, const MftExtentList &own)
{
    if (older.empty() || own.empty())
        return false;
    if (older.front().firstSector != own.front().firstSector)
        return true;
    const int64_t ownTotal = mapRecordTotal(own);
    if (mapRecordTotal(older) <= ownTotal || ownTotal > int64_t(UINT32_MAX))
        return false;
    return readRecord(volume.drive, older, uint32_t(ownTotal), volume.recordBytes()).has_value();
}

// The end of the paths that map the MFT through the fallback: rebuilt when
// it found a map, else `missing` on the status line. A stopped fallback
// has not looked everywhere, which says nothing about the partition.
ScanOutcome finishWithMap(EngineState &state, const Volume &volume, const QString &missing, ScanOutcome outcome)
{
    if (!volume.mftExtents.empty() || state.stopping) {
        state.ui->setStatus(kRebuilt);
        return ScanOutcome::Scanned;
    }
    state.ui->setStatus(missing);
    return outcome;
}

// A partition at `start` whose first sector is no NTFS boot sector: its
// MFT is sought from the default place on and listed as repaired. NoMft
// when the sector names itself NTFS, else NoVolume.
ScanOutcome scanWithoutBootSector(EngineState &state, Volume &volume, QStandardItem *volumeRow, ByteView boot,
                                  uint64_t start, uint64_t end)
{
    const uint64_t settled = damagedMftFallback(state, volume, start, start + uint64_t(kDefaultMftRelativeSector), end);
    setRowText(volumeRow, ColRead, kRepairedTag);
    setRowText(volumeRow, ColMftStart, QString::number(uint64_t(kDefaultMftRelativeSector)));
    setRowText(volumeRow, ColPartitionStart, QString::number(settled));
    setRowText(volumeRow, ColClusterSectors, QString::number(kDefaultSectorsPerCluster));
    expandRoot(state, volume, volumeRow, settled, kDefaultSectorsPerCluster);
    setRowText(volumeRow, ColFileSystem, QStringLiteral("NTFS"));
    // A sector that names itself NTFS is a boot sector (of a jump that
    // the test above does not know): what is missing is the MFT.
    if (boot.matches(kOemIdOffset, kNtfsOemId, sizeof kNtfsOemId - 1))
        return finishWithMap(state, volume, kNoMftText, ScanOutcome::NoMft);
    return finishWithMap(state, volume, kNoVolumeText, ScanOutcome::NoVolume);
}

// A small MFT (of `total` records, mapped in volume.mftExtents) is a fresh
// volume's, or a quick format's over an older one: looks for the older
// MFT. True (the volume was quick-formatted; volume.mftExtents maps the
// older MFT) only when one is found; otherwise the volume's own map stays.
bool takeOlderMft(EngineState &state, Volume &volume, uint64_t start, uint64_t mftSector, uint64_t end, int64_t total)
{
    const MftExtentList own = volume.mftExtents;
    volume.mftExtents.clear();
    damagedMftFallback(state, volume, start, mftSector, end);
    const bool formatted = isOlderMft(volume, volume.mftExtents, own);
    if (formatted && volume.mftExtents.front().firstSector == own.front().firstSector) {
        // The older MFT lies behind the fresh one, which overwrote its
        // first records. The fresh records are read from the fresh map
        // and the older ones after them from the older map, so the
        // sweep lists the files written since the format beside the
        // older ones, and the folders of both open.
        const MftExtentList older = volume.mftExtents;
        volume.mftExtents = joined(own, mapFrom(older, total));
    } else if (!formatted) {
        volume.mftExtents = own;
    }
    return formatted;
}

// Scans the partition at `start` that ends before sector `end` into
// `volume` (of the drive being scanned), which every read of its records
// goes through once its boot sector is known. NoVolume or NoMft when
// nothing was mapped (the status line says so), else Scanned.
ScanOutcome scanPartition(EngineState &state, Volume &volume, const QString &rowText, uint64_t start, uint64_t end)
{
    // The volume row: named by its drive letter, else by its label and size.
    const QString letter = rowText.mid(kLetterPosition, 2);
    const QString name = letter.trimmed().isEmpty() ? rowText.mid(kLabelPosition, kLabelWidth) : letter;
    QStandardItem *volumeRow = addVolumeRow(state.resultModel.get(), new QStandardItem(state.ui->driveIcon(), name),
                                            {{ColPartitionStart, QString::number(start)}});
    volumeRow->setCheckable(true);
    volumeRow->setUserTristate(true);
    state.searchResultMode = 0;

    uint8_t boot[kSectorBytes] = {};
    state.driveHandle.readSector(state.driveHandle.sectorToByte(start), boot);
    if (!isNtfsBootSector(ByteView(boot, sizeof boot)))
        return scanWithoutBootSector(state, volume, volumeRow, ByteView(boot, sizeof boot), start, end);

    state.ui->setStatus(tr("是NTFS分区,执行快速扫描"));
    volume.bootRecordBytes = uint32_t(bootRecordBytes(ByteView(boot, sizeof boot)));
    const VolumeGeometry geometry = volumeGeometry(ByteView(boot, sizeof boot), start);
    setRowText(volumeRow, ColMftStart, QString::number(geometry.mftRelativeSector));
    setRowText(volumeRow, ColClusterSectors, QString::number(geometry.sectorsPerCluster));
    uint8_t mftSector[kSectorBytes] = {};
    volume.drive.readSector(volume.drive.sectorToByte(geometry.mftSector), mftSector);
    setRowText(volumeRow, ColFileSystem, QStringLiteral("NTFS"));

    // The sector at the MFT start must be record 0: "FILE", number 0, and
    // the update sequence number repeated at the end of the sector.
    if (!isValidRecord(ByteView(mftSector, sizeof mftSector), 0)) {
        damagedMftFallback(state, volume, start, geometry.mftSector, end);
        setRowText(volumeRow, ColRead, kRepairedTag);
        expandRoot(state, volume, volumeRow, start, geometry.sectorsPerCluster);
        return finishWithMap(state, volume, kNoMftText, ScanOutcome::NoMft);
    }

    state.ui->setStatus(tr("MFT正常"));
    appendMftMap(volume.drive, volume.recordBytes(), Sector(start), Sector(geometry.mftSector),
                 geometry.sectorsPerCluster, volume.mftExtents);
    const int64_t total = mapRecordTotal(volume.mftExtents);
    state.ui->setScanRange(0, int32_t(total));
    const bool formatted =
        total <= kFreshMftRecords && takeOlderMft(state, volume, start, geometry.mftSector, end, total);
    if (formatted) {
        setRowText(volumeRow, ColRead, kFormattedTag);
        rootSweep(state, volume, volumeRow);
    } else {
        setRowText(volumeRow, ColRead, kSoundTag);
        expandRoot(state, volume, volumeRow, start, geometry.sectorsPerCluster);
    }
    state.ui->setStatus(kRebuilt);
    return ScanOutcome::Scanned;
}

// The scanned volume, as its row shows it, with the MFT map the scan
// found, becomes the volume of its row.
void keepScannedVolume(EngineState &state, Volume volume)
{
    QStandardItem *row = state.resultModel->item(0, ColName);
    if (!row)
        return;
    volume.startSector = rowSector(row, ColPartitionStart);
    volume.mftRelativeSector = rowSector(row, ColMftStart);
    volume.sectorsPerCluster = rowNumber(row, ColClusterSectors);
    attachVolume(state, row, std::move(volume));
}

// The end (exclusive) of what a scan of the partition may read: the
// partition's end as its table gives it, never past the drive's; the
// drive's end for a row without a partition entry.
uint64_t partitionEnd(const PartitionInfo *partition, uint64_t driveSectors)
{
    const uint64_t drive = driveSectors != 0 ? driveSectors : UINT64_MAX;
    if (!partition)
        return drive;
    const uint64_t end = partition->sectorCount > UINT64_MAX - partition->startSector
        ? UINT64_MAX
        : partition->startSector + partition->sectorCount;
    return std::min(end, drive);
}

// Whether any partition of the disk has a row in the disk list.
bool hasPartitionRows(const EngineState &state, int diskNumber)
{
    for (const PartitionInfo &partition : state.partitions)
        if (partition.diskNumber == diskNumber)
            return true;
    return false;
}

// "PATH: reason" of a drive that did not open.
QString unopenedDriveText(const EngineState &state, int diskNumber)
{
    const QString path = state.drives->path(diskNumber);
    const QString why = state.drives->openFailure(diskNumber);
    return why.isEmpty() ? path : QStringLiteral("%1: %2").arg(path, why);
}

// One box for what the scan came to: why it found nothing to list, then
// (or alone) that the partition runs past the drive's end.
void tellOutcome(EngineState &state, ScanOutcome outcome, int diskNumber, bool pastDriveEnd)
{
    QString title;
    QStringList lines;
    switch (outcome) {
    case ScanOutcome::DriveNotOpened:
        title = kUnopenedDriveTitle;
        lines << unopenedDriveText(state, diskNumber);
        break;
    case ScanOutcome::NoVolume:
        title = kNoVolumeTitle;
        lines << kNoVolumeText;
        break;
    case ScanOutcome::NoMft:
        title = kNoMftTitle;
        lines << kNoMftText;
        break;
    case ScanOutcome::NothingOnDisk:
        title = kNoVolumeTitle;
        lines << kEmptyDiskText;
        break;
    case ScanOutcome::NotRun:
    case ScanOutcome::Scanned:
    case ScanOutcome::Stopped:
        break;
    }
    if (pastDriveEnd) {
        if (title.isEmpty())
            title = kPastDriveEndTitle;
        lines << kPastDriveEndText;
    }
    if (!lines.isEmpty())
        state.ui->information(title, lines.join(QLatin1Char('\n')));
}

// The results of the scan before: kept aside while a scan runs, and put
// back when it finds nothing to list, so that a row picked by mistake does
// not cost them.
class EarlierResults {
public:
    // Takes the rows and what reading them needs out of the state.
    explicit EarlierResults(EngineState &state)
        : diskNumber_(state.scannedDiskNumber), driveLetter_(state.scannedDriveLetter),
          searchResultMode_(state.searchResultMode), tablePartitions_(state.tablePartitions), volumes_(state.volumes),
          recordTable_(std::move(state.recordTable)), recycleData_(std::move(state.recycleDataRecords)),
          recycleInfo_(std::move(state.recycleInfoRecords))
    {
        QStandardItemModel *model = state.resultModel.get();
        while (model->rowCount() > 0)
            rows_.append(model->takeRow(0));
    }
    ~EarlierResults()
    {
        for (const QList<QStandardItem *> &row : rows_)
            qDeleteAll(row);
    }
    EarlierResults(const EarlierResults &) = delete;
    EarlierResults &operator=(const EarlierResults &) = delete;

    // Puts them back in place of an empty tree, with their drive open
    // again.
    void restore(EngineState &state)
    {
        if (rows_.isEmpty())
            return;
        resetResultTree(state);
        state.scannedDiskNumber = diskNumber_;
        state.scannedDriveLetter = driveLetter_;
        state.searchResultMode = searchResultMode_;
        state.tablePartitions = tablePartitions_;
        state.volumes = volumes_;
        state.recordTable = std::move(recordTable_);
        state.recycleDataRecords = std::move(recycleData_);
        state.recycleInfoRecords = std::move(recycleInfo_);
        state.driveHandle.reset(state.drives->open(diskNumber_));
        for (const QList<QStandardItem *> &row : rows_)
            state.resultModel->appendRow(row);
        rows_.clear();
    }

private:
    QList<QList<QStandardItem *>> rows_;
    int32_t diskNumber_;
    QString driveLetter_;
    int32_t searchResultMode_;
    std::vector<PartitionInfo> tablePartitions_;
    VolumeTable volumes_;
    RecordTable recordTable_;
    std::vector<uint32_t> recycleData_;
    std::vector<uint32_t> recycleInfo_;
};

// A scan that ends with nothing to list: the disk list stays, and so do
// the results before.
bool foundNothing(ScanOutcome outcome)
{
    return outcome == ScanOutcome::DriveNotOpened || outcome == ScanOutcome::NoVolume || outcome == ScanOutcome::NoMft
        || outcome == ScanOutcome::NothingOnDisk;
}

} // namespace

ScanOutcome on_listWidget_doubleClicked(EngineState &state, int row)
{
    if (state.idle == 0)
        return ScanOutcome::NotRun;
    const BusyScope busy(state);
    EarlierResults earlier(state);
    state.scannedDiskNumber = -1;
    state.sizeCalcEnabled = 1;
    state.selectionTotal = 0;
    state.listedEntries = 0;
    state.searchResultMode = 0;
    resetResultTree(state);

    const QString rowText = row >= 0 && row < state.diskRows.size() ? state.diskRows.at(row) : QString();
    int diskNumber = 0;
    const PartitionInfo *partition = nullptr;
    if (row >= 0 && size_t(row) < state.partitions.size()) {
        partition = &state.partitions[size_t(row)];
        diskNumber = partition->diskNumber;
    } else {
        diskNumber = rowText.mid(kDiskNumberPosition, 2).trimmed().toInt();
    }
    state.scannedDiskNumber = diskNumber;
    state.scannedDriveLetter = rowText.mid(kLetterPosition, 2);

    ScanOutcome outcome = ScanOutcome::Scanned;
    bool pastDriveEnd = false;
    state.driveHandle.reset(state.drives->open(diskNumber));
    if (!state.driveHandle.isOpen()) {
        outcome = ScanOutcome::DriveNotOpened;
    } else {
        state.ui->showScanProgress();
        if (rowText.startsWith(QLatin1String("disk"))) {
            pastDriveEnd = partition && endsPastDrive(*partition, state.driveHandle.sectorCount());
            const uint64_t driveSectors = state.driveHandle.sectorCount();
            Volume volume = volumeOn(state.driveHandle, diskNumber);
            outcome = scanPartition(state, volume, rowText, partition ? partition->startSector : 0,
                                    partitionEnd(partition, driveSectors));
            keepScannedVolume(state, std::move(volume));
        } else if (rowText.startsWith(QStringLiteral("物理盘"))) {
            // The search of a whole disk for lost volumes. On a disk
            // without partition rows, finding none leaves nothing to scan.
            findLostPartitions(state, diskNumber);
            if (state.resultModel->rowCount() == 0 && !hasPartitionRows(state, diskNumber))
                outcome = ScanOutcome::NothingOnDisk;
        }
    }
    if (state.stopping)
        outcome = ScanOutcome::Stopped;
    if (foundNothing(outcome) && state.resultModel->rowCount() == 0)
        earlier.restore(state);
    else
        state.ui->showResultPage();
    state.ui->closeScanProgress();
    if (outcome != ScanOutcome::Stopped)
        tellOutcome(state, outcome, diskNumber, pastDriveEnd);
    return outcome;
}

ScanOutcome on_ScanButton_clicked(EngineState &state, int currentRow)
{
    if (currentRow < 0)
        return ScanOutcome::NotRun;
    return on_listWidget_doubleClicked(state, currentRow);
}
