// NTFS file times (100-nanosecond units since 1601-01-01 UTC) as the date
// texts of the result tree.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

struct CalendarTime {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Calendar fields of a file time; none for times the calendar conversion
// does not accept (those with the top bit set).
std::optional<CalendarTime> fileTimeToCalendar(uint64_t fileTime);

// The tree shows local times of a fixed zone: the shift is 0.42 s short
// of eight hours, and the seconds shown are truncated after it.
constexpr uint64_t kDisplayShift = 0x430DE32B53;

// "2014年3月6日"; empty when the time cannot be converted.
QString creationDateText(uint64_t fileTime);
// "2014/03/05 09:02:02"; empty when the time cannot be converted.
QString accessTimeText(uint64_t fileTime);
