// Drive letters and volume labels of the partitions in the disk list.
#pragma once

#include "platform/disk_reader.h"
#include "platform/mounts.h"

#include <QString>
#include <cstdint>

// Bounds of the walk along a root directory's cluster chain for its label.
// A FAT directory holds at most 65,536 entries of 32 bytes (2 MiB, 4096
// sectors) and label entries sit among the first ones a formatter writes,
// so no sound volume needs more reads for its label. A chain that loops, a
// FAT12/16 boot sector read with the FAT32 layout, or a nonsense
// sectors-per-cluster value end at these caps.
constexpr uint64_t kMaxLabelDirectorySectors = 4096;
constexpr uint64_t kMaxLabelDirectoryClusters = 4096;

// Letter text of a partition without a letter.
inline const QString kNoDriveLetter = QStringLiteral("    ");
// Letter text when the mounted-devices key cannot be opened.
inline const QString kRegistryUnavailable = QStringLiteral("Cannot open regedit!");

// The letter the system mounted the partition under, found in the mounted
// devices by disk signature and starting byte offset (startSector sectors of
// `sectorBytes` bytes): "(C:)", an empty text when no value matches, or
// kRegistryUnavailable. A found letter is added to usedDriveLetters.
QString registryDriveLetter(MountServices &mounts, QString &usedDriveLetters, uint32_t diskSignature,
                            uint64_t startSector, uint32_t sectorBytes = uint32_t(kSectorBytes));

// The letter of the mounted volume whose size is closest to `sectorCount`
// (within 100,000 sectors, no tie, not among usedDriveLetters, the letters
// the registry lookup gave out in this reload), or kNoDriveLetter.
QString sizeDriveLetter(MountServices &mounts, const QString &usedDriveLetters, uint32_t sectorCount);

// The label written on the volume that starts at `startSector` of the disk
// `reader` reads: NTFS, FAT32 (FAT12/16 are read with the FAT32
// layout) or exFAT; empty when there is none or it cannot be read.
QString volumeLabel(DiskReader &reader, uint64_t startSector);
