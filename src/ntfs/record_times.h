// A record's modification and last-access times, as a copy gives them to
// the files and folders it writes.
#pragma once

#include "ntfs/bytes.h"

#include <cstdint>
#include <optional>

// NTFS file times: 100-nanosecond units since 1601-01-01 UTC.
struct RecordTimes {
    uint64_t modified = 0;
    uint64_t accessed = 0;
    uint64_t created = 0;
};

// $STANDARD_INFORMATION value fields (the times Windows shows and keeps
// up to date), offsets from the value's start.
constexpr uint64_t kStandardCreatedOffset = 0x00;
constexpr uint64_t kStandardModifiedOffset = 0x08;
constexpr uint64_t kStandardAccessedOffset = 0x18;
constexpr uint64_t kStandardTimesEnd = 0x20;
// The same times in a $FILE_NAME value (updated only when the name
// changes; the fallback when the record has no $STANDARD_INFORMATION).
constexpr uint64_t kFileNameCreatedOffset = 0x08;
constexpr uint64_t kFileNameModifiedOffset = 0x10;
constexpr uint64_t kFileNameAccessedOffset = 0x20;
constexpr uint64_t kFileNameTimesEnd = 0x28;

// The times of a (fixed-up) record: from its resident $STANDARD_INFORMATION,
// else from its first resident $FILE_NAME; none when neither holds them
// whole inside the record.
std::optional<RecordTimes> recordTimes(ByteView record);
// The times of the record's resident $STANDARD_INFORMATION alone; none
// when it has none whole inside the record.
std::optional<RecordTimes> standardInformationTimes(ByteView record);

// Seconds and nanoseconds since 1970-01-01 UTC of a file time; none for a
// time the calendar does not hold (the top bit set).
struct UnixTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};
std::optional<UnixTime> fileTimeToUnix(uint64_t fileTime);
