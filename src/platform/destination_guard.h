// Where recovered files may go: never onto the drive they are recovered
// from, where every new file could overwrite clusters still to be read.
//
// Windows refuses a destination by its drive letter. Linux has no letters,
// so the file system that holds the destination folder is traced back to
// the block devices and files it is stored on.
#pragma once

#include <QString>

// True when the file system that holds `destinationFolder` (or, if it does
// not exist yet, its nearest existing parent) lives on `drivePath`:
// - drivePath a block device: the destination's device is that device, a
//   partition of it, or a device stacked on either (device mapper, md);
//   a FUSE file system (ntfs-3g) counts by the device it was mounted from;
// - drivePath an image file: the destination's device is a loop device
//   (or a partition of one) whose backing file is the image, or a FUSE
//   file system mounted straight from the image.
// False for an empty or unknown drive path.
bool destinationOnDrive(const QString &destinationFolder, const QString &drivePath);
