// The disk list: partition rows with fixed columns, then physical-disk rows.
#include "disk/disk_list.h"

#include "disk/drive_letters.h"
#include "disk/partition_table.h"
#include "disk/physical_disks.h"
#include "disk/size_text.h"

namespace {

// Spaces between the size text and "-COUNT": they push the count, which the
// scan reads back, far to the right, out of view in the list.
constexpr int kRowPaddingSpaces = 151;

} // namespace

QString partitionRowText(int diskNumber, const QString &letterText, const QString &labelText,
                         uint64_t sectorCount)
{
    // One pass over the template, so a label holding "%1" stays as it is.
    const QString layout = QStringLiteral("disk%1:%2%3 %4") + QString(kRowPaddingSpaces, QLatin1Char(' '))
        + QStringLiteral("-%5");
    return layout.arg(QString::number(diskNumber), letterText, labelText, formatSectors(sectorCount),
                      QString::number(sectorCount));
}

void on_ReloadButton_released(EngineState &state)
{
    state.diskRows.clear();
    state.usedDriveLetters.clear();
    state.partitions.clear();
    state.physicalDisks.clear();

    for (int diskNumber = 0; diskNumber < kMaxDrives; ++diskNumber) {
        state.driveHandle.reset(state.drives->open(diskNumber));
        if (!state.driveHandle.isOpen())
            continue;
        readPartitionTable(state, diskNumber);
        state.driveHandle.reset();
    }

    // Row i of the list is entry i of `partitions`: partitions without a
    // row leave the list.
    std::vector<PartitionInfo> listed;
    for (const PartitionInfo &partition : state.partitions) {
        const QString letterText = partition.driveLetter.isEmpty()
            ? sizeDriveLetter(state, uint32_t(partition.sectorCount))
            : partition.driveLetter;
        const QString labelText = partition.volumeLabel.isEmpty() || partition.volumeLabel.at(0).isNull()
            ? kDefaultVolumeLabel
            : partition.volumeLabel;
        const QString row = partitionRowText(partition.diskNumber, letterText, labelText, partition.sectorCount);
        if (partition.startSector == 0 || partition.sectorCount <= kMaxUnlistedSectors)
            continue;
        listed.push_back(partition);
        state.diskRows.append(row);
    }
    state.partitions = std::move(listed);

    addDiskRows(state);
    state.ui->setDiskList(state.diskRows);
    state.ui->setStatus(QStringLiteral("   刷新磁盘成功~!"));
}
