// The disk list's row texts: one row per partition, then one row per
// physical disk.
#pragma once

#include <QString>
#include <cstdint>

// Partitions of at most this many 512-byte sectors (8 MiB) get no row.
constexpr uint64_t kMaxUnlistedSectors = 16384;

// Shown for a partition whose volume has no label.
inline const QString kDefaultVolumeLabel = QStringLiteral("本地磁盘");

// Row text of a partition: "disk%1:%2%3 %4", 151 spaces, "-%5" (disk
// number, letter text, label text, formatSectors of the count, the count).
// The count is in the drive's sectors of `sectorBytes` bytes; the size text
// is the partition's size whatever the sector size.
// For disks 0..9 the columns are fixed: 0-3 "disk", 4 the disk number,
// 5 ":", 6-9 the letter text, the label from 10. The scan reads them back.
QString partitionRowText(int diskNumber, const QString &letterText, const QString &labelText, uint64_t sectorCount,
                         uint32_t sectorBytes = 512);
