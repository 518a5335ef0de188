// Size texts used everywhere: the disk list, the status line, the result
// tree's size column and the copy window.
#pragma once

#include <QString>
#include <cstdint>

// Size texts such as 1.00KB or 465.76GB.
QString formatBytes(uint64_t bytes);
// Partition sizes from a sector count, such as 100.00GB (no B or KB step).
QString formatSectors(uint64_t sectors);
