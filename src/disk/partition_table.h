// Partition tables: the master boot record with its chain of extended boot
// records, and the GUID partition entry array behind a protective record.
#pragma once

#include "engine/engine_state.h"

// A chain of extended boot records longer than this is taken as damaged and
// not followed further. Real tables stay far below it: Windows allows at
// most 128 partitions on a disk and Linux at most 256 (its minor-number
// limit), while each link costs only one sector read.
constexpr int kMaxExtendedLinks = 1024;

// Appends the partitions of disk `diskNumber`, which must be open in
// state.driveHandle, to state.partitions in table order, each with its
// volume label and registry drive letter.
void readPartitionTable(EngineState &state, int diskNumber);
