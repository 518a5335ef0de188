// What the disk list and the scan tell the user when a drive, a disk or a
// partition gives them nothing to work on: box titles and texts, also
// shown on the status line where a scan ends with them.
#pragma once

#include <QString>

// Drives of the drive table that do not open: one box per reload (or per
// scan of a drive gone since), one "PATH: reason" line per drive.
inline const QString kUnopenedDriveTitle = QStringLiteral("无法打开磁盘");

// A partition row whose size, as its table gives it, runs past the
// drive's last sector (an image cut short, a table of a larger disk).
inline const QString kPastDriveEndTitle = QStringLiteral("分区不完整");
inline const QString kPastDriveEndText = QStringLiteral("分区超出磁盘末尾，数据可能不完整");

// A partition row with neither an NTFS boot sector nor an MFT that the
// search for one finds inside the partition.
inline const QString kNoVolumeTitle = QStringLiteral("没有找到NTFS分区");
inline const QString kNoVolumeText = QStringLiteral("这个分区不是NTFS分区，也没有找到MFT");

// A partition row with an NTFS boot sector whose MFT is neither where it
// says nor found by the search.
inline const QString kNoMftTitle = QStringLiteral("没有找到MFT");
inline const QString kNoMftText = QStringLiteral("找到了NTFS引导扇区，但没有找到MFT；可以按文件类型搜索找回文件");

// A physical-disk row of a disk without partition rows, on which the
// search for lost volumes found none (an empty file, a text file).
inline const QString kEmptyDiskText = QStringLiteral("磁盘上没有找到分区表或NTFS分区");
