// Shared pieces of the fuzz targets: the input as a byte view and as a
// drive image, and a sink that keeps results from being optimised away.
#pragma once

#include "ntfs/bytes.h"
#include "platform/block_source.h"
#include "platform/disk_reader.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzz {

inline volatile uint64_t sink = 0;

inline void keep(uint64_t value)
{
    sink = sink + value;
}
inline void keep(const QString &text)
{
    sink = sink + uint64_t(text.size());
    if (!text.isEmpty())
        sink = sink + text.at(text.size() - 1).unicode();
}

// The input as a drive: reads past its end fail as on a real drive.
inline DiskReader driveOf(const uint8_t *data, size_t size)
{
    return DiskReader(std::make_unique<MemorySource>(QByteArray(reinterpret_cast<const char *>(data), int(size))));
}

} // namespace fuzz
