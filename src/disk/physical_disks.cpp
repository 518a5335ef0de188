// Physical disks: the drives 0..19 that open and the size their geometry
// describes (whole cylinders only, so a little less than the real disk).
#include "disk/physical_disks.h"

#include "disk/size_text.h"

namespace {

// The platform reports the geometry of an open drive.
DriveGeometry driveGeometry(const BlockSource &source)
{
    return geometryFromByteSize(source.byteSize());
}

} // namespace

uint64_t geometrySectorCount(const DriveGeometry &geometry)
{
    return uint64_t(geometry.cylinders) * geometry.tracksPerCylinder * geometry.sectorsPerTrack;
}

uint64_t geometryByteSize(const DriveGeometry &geometry)
{
    return geometrySectorCount(geometry) * kSectorBytes;
}

uint64_t diskSectorCount(DriveTable &drives, int diskNumber)
{
    const std::unique_ptr<BlockSource> source = drives.open(diskNumber);
    return source ? geometrySectorCount(driveGeometry(*source)) : 0;
}

std::vector<PhysicalDiskInfo> listPhysicalDisks(DriveTable &drives)
{
    std::vector<PhysicalDiskInfo> disks;
    for (int diskNumber = 0; diskNumber < kMaxDrives; ++diskNumber) {
        const std::unique_ptr<BlockSource> source = drives.open(diskNumber);
        if (!source)
            continue;
        PhysicalDiskInfo disk;
        disk.diskNumber = diskNumber;
        disk.geometrySectorCount = int64_t(geometrySectorCount(driveGeometry(*source)));
        disks.push_back(disk);
    }
    return disks;
}

QString physicalDiskRowText(const PhysicalDiskInfo &disk)
{
    const QString sizeText = formatBytes(uint64_t(disk.geometrySectorCount) * kSectorBytes);
    return QStringLiteral("物理盘%1 %2").arg(QString::number(disk.diskNumber), sizeText);
}
