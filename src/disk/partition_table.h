// Partition tables: the master boot record with its chain of extended boot
// records, and the GUID partition entry array behind a protective record.
#pragma once

#include "disk/partitions.h"
#include "platform/disk_reader.h"
#include "platform/mounts.h"

#include <QString>
#include <vector>

// A chain of extended boot records longer than this is taken as damaged and
// not followed further. Real tables stay far below it: Windows allows at
// most 128 partitions on a disk and Linux at most 256 (its minor-number
// limit), while each link costs only one sector read.
constexpr int kMaxExtendedLinks = 1024;

// The partitions of disk `diskNumber`, read through `reader`, in table
// order, each with its volume label and registry drive letter (letters
// given out are added to usedDriveLetters).
std::vector<PartitionInfo> readPartitionTable(DiskReader &reader, MountServices &mounts, QString &usedDriveLetters,
                                              int diskNumber);
