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

void addDiskRows(EngineState &state)
{
    for (int diskNumber = 0; diskNumber < kMaxDrives; ++diskNumber) {
        const std::unique_ptr<BlockSource> source = state.drives->open(diskNumber);
        if (!source)
            continue;
        const DriveGeometry geometry = driveGeometry(*source);
        const QString sizeText = formatBytes(geometryByteSize(geometry));
        PhysicalDiskInfo disk;
        disk.diskNumber = diskNumber;
        disk.geometrySectorCount = int64_t(geometrySectorCount(geometry));
        state.physicalDisks.push_back(disk);
        state.diskRows.append(QStringLiteral("物理盘%1 %2").arg(QString::number(diskNumber), sizeText));
    }
}
