// Physical disks: the drives 0..19 that open and the size their geometry
// describes (whole cylinders only, so a little less than the real disk).
#include "disk/physical_disks.h"

#include "disk/disk_list.h"

namespace {

// The platform reports the geometry of an open drive.
DriveGeometry driveGeometry(const BlockSource &source)
{
    return geometryFromByteSize(source.byteSize());
}

} // namespace

uint64_t geometryByteSize(const DriveGeometry &geometry)
{
    return uint64_t(geometry.cylinders) * geometry.tracksPerCylinder * kSectorBytes
        * geometry.sectorsPerTrack;
}

uint64_t diskSectorCount(DriveTable &drives, int diskNumber)
{
    const std::unique_ptr<BlockSource> source = drives.open(diskNumber);
    if (!source)
        return 0;
    const DriveGeometry geometry = driveGeometry(*source);
    return uint64_t(geometry.cylinders) * geometry.tracksPerCylinder * geometry.sectorsPerTrack;
}

void addDiskRows(EngineState &state)
{
    for (int diskNumber = 0; diskNumber < kMaxDrives; ++diskNumber) {
        const std::unique_ptr<BlockSource> source = state.drives->open(diskNumber);
        if (!source)
            continue;
        const QString sizeText = formatBytes(geometryByteSize(driveGeometry(*source)));
        PhysicalDiskInfo disk;
        disk.diskNumber = diskNumber;
        disk.geometrySectorCount = int64_t(diskSectorCount(*state.drives, diskNumber));
        state.physicalDisks.push_back(disk);
        state.diskRows.append(QStringLiteral("物理盘%1 %2").arg(QString::number(diskNumber), sizeText));
    }
}
