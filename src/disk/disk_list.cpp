// The disk list: partition rows with fixed columns, then physical-disk rows,
// and the size formatters.
#include "disk/disk_list.h"

#include "disk/drive_letters.h"
#include "disk/partition_table.h"
#include "disk/physical_disks.h"

#include <charconv>

namespace {

// Spaces between the size text and "-COUNT": they push the count, which the
// scan reads back, far to the right, out of view in the list.
constexpr int kRowPaddingSpaces = 151;

constexpr uint64_t kKiB = uint64_t(1) << 10;
constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kTiB = uint64_t(1) << 40;
constexpr uint64_t kPiB = uint64_t(1) << 50;

// Sector counts: 2048 sectors are 1 MiB, 2^21 are 1 GiB, 2^31 are 1 TiB.
constexpr uint64_t kSectorsPerMiB = 2048;
constexpr uint64_t kSectorsPerGiB = uint64_t(1) << 21;
constexpr uint64_t kSectorsPerTiB = uint64_t(1) << 31;

// Two decimals, '.' as decimal point whatever the locale, halfway cases to
// even (as the C library's fixed conversion rounds; QString::number rounds
// them up).
QString twoDecimals(double value, const char *unit)
{
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return QString::fromLatin1(text, int(end.ptr - text)) + QLatin1String(unit);
}

} // namespace

QString formatBytes(uint64_t bytes)
{
    if (bytes < kKiB)
        return QString::number(bytes) + QLatin1Char('B');
    if (bytes < kMiB)
        return twoDecimals(double(bytes) / double(kKiB), "KB");
    if (bytes < kGiB)
        return twoDecimals(double(bytes) / double(kMiB), "MB");
    if (bytes < kTiB)
        return twoDecimals(double(bytes) / double(kGiB), "GB");
    if (bytes < kPiB)
        return twoDecimals(double(bytes) / double(kTiB), "TB");
    return {};
}

QString formatSectors(uint64_t sectors)
{
    if (sectors < kSectorsPerGiB)
        return twoDecimals(double(sectors) / double(kSectorsPerMiB), "MB");
    if (sectors < kSectorsPerTiB)
        return twoDecimals(double(sectors) / double(kSectorsPerGiB), "GB");
    return twoDecimals(double(sectors) / double(kSectorsPerTiB), "TB");
}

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
