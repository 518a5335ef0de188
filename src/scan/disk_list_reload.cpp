// The reload of the disk list: every drive's partitions with their letters
// and labels, then one row per physical disk, into the state and the window.
#include "scan/disk_list_reload.h"

#include "disk/disk_list.h"
#include "disk/drive_letters.h"
#include "disk/partition_table.h"
#include "disk/physical_disks.h"
#include "engine/safe_names.h"
#include "scan/scan_messages.h"

void on_ReloadButton_released(EngineState &state)
{
    // Not while another command reads the drive it would replace.
    if (state.idle == 0)
        return;
    state.diskRows.clear();
    state.usedDriveLetters.clear();
    state.partitions.clear();
    state.physicalDisks.clear();

    // Drives the table names that do not open: "PATH: reason", told once
    // when the list is shown rather than for every attempt to open them.
    QStringList unopened;
    for (int diskNumber = 0; diskNumber < kMaxDrives; ++diskNumber) {
        state.driveHandle.reset(state.drives->open(diskNumber));
        if (!state.driveHandle.isOpen()) {
            const QString why = state.drives->openFailure(diskNumber);
            if (!why.isEmpty())
                unopened.append(visibleText(QStringLiteral("%1: %2").arg(state.drives->path(diskNumber), why)));
            continue;
        }
        for (PartitionInfo &partition :
             readPartitionTable(state.driveHandle, *state.mounts, state.usedDriveLetters, diskNumber))
            state.partitions.push_back(std::move(partition));
        state.driveHandle.reset();
    }

    // Row i of the list is entry i of `partitions`: partitions without a
    // row leave the list.
    std::vector<PartitionInfo> listed;
    for (const PartitionInfo &partition : state.partitions) {
        const QString letterText = partition.driveLetter.isEmpty()
            ? sizeDriveLetter(*state.mounts, state.usedDriveLetters, uint32_t(partition.sectorCount))
            : partition.driveLetter;
        const QString labelText = partition.volumeLabel.isEmpty() || partition.volumeLabel.at(0).isNull()
            ? kDefaultVolumeLabel
            : partition.volumeLabel;
        const QString row =
            partitionRowText(partition.diskNumber, letterText, labelText, partition.sectorCount, partition.sectorBytes);
        const uint64_t classicSectors = partition.sectorCount * (partition.sectorBytes / 512);
        if (partition.startSector == 0 || classicSectors <= kMaxUnlistedSectors)
            continue;
        listed.push_back(partition);
        state.diskRows.append(row);
    }
    state.partitions = std::move(listed);

    state.physicalDisks = listPhysicalDisks(*state.drives);
    for (const PhysicalDiskInfo &disk : state.physicalDisks)
        state.diskRows.append(physicalDiskRowText(disk));
    state.ui->setDiskList(state.diskRows);
    state.ui->setStatus(QStringLiteral("   刷新磁盘成功~!"));
    if (!unopened.isEmpty())
        state.ui->information(kUnopenedDriveTitle, unopened.join(QLatin1Char('\n')));
}
