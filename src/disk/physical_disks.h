// Physical disks as the disk list shows them: their geometry and their rows.
#pragma once

#include "disk/partitions.h"
#include "platform/drives.h"

#include <QString>
#include <cstdint>
#include <vector>

// geometrySectorCount of drive `diskNumber`, opened with a handle of its
// own; 0 for a drive that does not open.
uint64_t diskSectorCount(DriveTable &drives, int diskNumber);

// Sectors of whole cylinders: cylinders x tracks per cylinder x sectors per
// track (unsigned 64-bit).
uint64_t geometrySectorCount(const DriveGeometry &geometry);
// Bytes of whole cylinders: those sectors x 512.
uint64_t geometryByteSize(const DriveGeometry &geometry);

// The drives that open, in increasing disk number, with their geometry.
std::vector<PhysicalDiskInfo> listPhysicalDisks(DriveTable &drives);
// The disk list's row of a drive: "物理盘N SIZE", the size of its whole
// cylinders.
QString physicalDiskRowText(const PhysicalDiskInfo &disk);
