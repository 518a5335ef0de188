#include "scan/scan_driver.h"

#include "engine/busy_scope.h"
#include "extract/expand_record.h"
#include "ntfs/boot_sector.h"
#include "ntfs/bytes.h"
#include "ntfs/mft_record.h"
#include "scan/damaged_mft.h"
#include "engine/extent_map.h"
#include "engine/result_tree.h"
#include "scan/root_sweep.h"

#include <QCoreApplication>
#include <cstring>

namespace {

// Fixed columns of a partition row text (disks 0..9): "disk" at 0..3, the
// letter text at 6..9 (letter and colon at 7..8), the label from 10.
constexpr int kLetterPosition = 7;
constexpr int kLabelPosition = 10;
constexpr int kLabelWidth = 10;
// A disk row "物理盘%1 …" has its number right after the three characters.
constexpr int kDiskNumberPosition = 3;

// A freshly formatted volume's MFT maps at most this many records.
constexpr int64_t kFreshMftRecords = 256;

QString tr(const char *text) { return QCoreApplication::translate("MainWindow", text); }

const QString kRebuilt = QStringLiteral("数据重建完毕，请勾选要恢复的数据");

int64_t mapRecordTotal(const MftExtentList &extents)
{
    int64_t total = 0;
    for (const MftExtent &e : extents)
        total += e.recordCount;
    return total;
}

// Lists the root directory under the volume row, when there is a map.
void expandRoot(EngineState &state, QStandardItem *volumeRow, uint64_t partitionStart, int sectorsPerCluster)
{
    if (state.mftExtents.empty())
        return;
    QString noPath;
    expandRecord(state, volumeRow, partitionStart, uint64_t(state.mftExtents.front().firstSector), kRootRecord,
                 sectorsPerCluster, 0, 0, noPath, 0);
}

void scanPartition(EngineState &state, const QString &rowText, uint64_t start)
{
    // The volume row: named by its drive letter, else by its label and size.
    const QString letter = rowText.mid(kLetterPosition, 2);
    const QString name = letter.trimmed().isEmpty() ? rowText.mid(kLabelPosition, kLabelWidth) : letter;
    state.scratchIcon = state.ui->driveIcon();
    QStandardItem *volumeRow = addVolumeRow(state.resultModel.get(), new QStandardItem(state.scratchIcon, name),
                                            {{ColPartitionStart, QString::number(start)}});
    volumeRow->setCheckable(true);
    volumeRow->setUserTristate(true);
    state.searchResultMode = 0;

    uint8_t boot[kSectorBytes] = {};
    state.driveHandle.readSector(sectorToByte(start), boot);
    if (!isNtfsBootSector(ByteView(boot, sizeof boot))) {
        const uint64_t settled = damagedMftFallback(state, start, start + uint64_t(kDefaultMftRelativeSector));
        setRowText(volumeRow, ColRead, kRepairedTag);
        setRowText(volumeRow, ColMftStart, QString::number(uint64_t(kDefaultMftRelativeSector)));
        setRowText(volumeRow, ColPartitionStart, QString::number(settled));
        setRowText(volumeRow, ColClusterSectors, QString::number(kDefaultSectorsPerCluster));
        expandRoot(state, volumeRow, settled, kDefaultSectorsPerCluster);
        setRowText(volumeRow, ColFileSystem, QStringLiteral("NTFS"));
        state.ui->setStatus(kRebuilt);
        return;
    }

    state.ui->setStatus(tr("是NTFS分区,执行快速扫描"));
    const VolumeGeometry geometry = volumeGeometry(ByteView(boot, sizeof boot), start);
    setRowText(volumeRow, ColMftStart, QString::number(geometry.mftRelativeSector));
    setRowText(volumeRow, ColClusterSectors, QString::number(geometry.sectorsPerCluster));
    uint8_t mftSector[kSectorBytes] = {};
    state.driveHandle.readSector(sectorToByte(geometry.mftSector), mftSector);
    setRowText(volumeRow, ColFileSystem, QStringLiteral("NTFS"));

    // The sector at the MFT start must be record 0: "FILE", number 0, and
    // the update sequence number repeated at the end of the sector.
    if (!isValidRecord(ByteView(mftSector, sizeof mftSector), 0)) {
        damagedMftFallback(state, start, geometry.mftSector);
        setRowText(volumeRow, ColRead, kRepairedTag);
        expandRoot(state, volumeRow, start, geometry.sectorsPerCluster);
        state.ui->setStatus(kRebuilt);
        return;
    }

    state.ui->setStatus(tr("MFT正常"));
    buildExtentMap(state, start, geometry.mftSector, geometry.sectorsPerCluster);
    const int64_t total = mapRecordTotal(state.mftExtents);
    state.mftRecordTotal = int32_t(total);
    state.ui->setScanRange(0, state.mftRecordTotal);
    if (total <= kFreshMftRecords) {
        setRowText(volumeRow, ColRead, kFormattedTag);
        state.mftExtents.clear();
        damagedMftFallback(state, start, geometry.mftSector);
        rootSweep(state, volumeRow, start, geometry.mftRelativeSector, geometry.sectorsPerCluster);
    } else {
        setRowText(volumeRow, ColRead, kSoundTag);
        expandRoot(state, volumeRow, start, geometry.sectorsPerCluster);
    }
    state.ui->setStatus(kRebuilt);
}

} // namespace

void on_listWidget_doubleClicked(EngineState &state, int row)
{
    if (state.idle == 0)
        return;
    const BusyScope busy(state);
    state.scannedDiskNumber = -1;
    state.sizeCalcEnabled = 1;
    state.selectionTotal = 0;
    state.previewMode = 0;
    state.copyMode = 0;
    state.foundPartitions.clear();
    state.listedEntries = 0;
    state.mftExtents.clear();
    state.searchResultMode = 0;
    resetResultTree(state);

    const QString rowText = row >= 0 && row < state.diskRows.size() ? state.diskRows.at(row) : QString();
    int diskNumber = 0;
    bool haveStart = false;
    uint64_t start = 0;
    if (row >= 0 && size_t(row) < state.partitions.size()) {
        diskNumber = state.partitions[size_t(row)].diskNumber;
        start = state.partitions[size_t(row)].startSector;
        haveStart = true;
    } else {
        diskNumber = rowText.mid(kDiskNumberPosition, 2).trimmed().toInt();
    }
    state.scannedDiskNumber = diskNumber;
    state.scannedDriveLetter = rowText.mid(kLetterPosition, 2);

    state.driveHandle.reset(state.drives->open(diskNumber));
    if (state.driveHandle.isOpen()) {
        state.ui->showScanProgress();
        if (rowText.startsWith(QLatin1String("disk"))) {
            scanPartition(state, rowText, haveStart ? start : 0);
        } else if (rowText.startsWith(QStringLiteral("物理盘"))) {
            // The search of a whole disk for lost volumes.
            if (state.lostPartitionSearch)
                state.lostPartitionSearch(state, diskNumber);
        }
    }
    state.ui->showResultPage();
    state.ui->closeScanProgress();
}

void on_ScanButton_clicked(EngineState &state, int currentRow)
{
    if (currentRow < 0)
        return;
    on_listWidget_doubleClicked(state, currentRow);
}
