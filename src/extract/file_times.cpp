#include "extract/file_times.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kSecondsPerDay = 86400;
// Days from 0000-03-01 (proleptic Gregorian) to 1601-01-01.
constexpr int64_t kDaysTo1601 = 584694;

// Civil date of a day count since 0000-03-01 (Howard Hinnant's algorithm).
void civilFromDays(int64_t days, int &year, int &month, int &day)
{
    const int64_t era = days / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

std::optional<CalendarTime> shifted(uint64_t fileTime)
{
    const uint64_t t = fileTime + kDisplayShift;
    if (t < fileTime)
        return std::nullopt; // wrapped past 2^64
    return fileTimeToCalendar(t);
}

} // namespace

std::optional<CalendarTime> fileTimeToCalendar(uint64_t fileTime)
{
    if (fileTime >> 63)
        return std::nullopt;
    CalendarTime c;
    const uint64_t seconds = fileTime / kTicksPerSecond;
    c.millisecond = int((fileTime % kTicksPerSecond) / 10000);
    const uint64_t days = seconds / kSecondsPerDay;
    const uint64_t secondOfDay = seconds % kSecondsPerDay;
    c.hour = int(secondOfDay / 3600);
    c.minute = int(secondOfDay / 60 % 60);
    c.second = int(secondOfDay % 60);
    civilFromDays(int64_t(days) + kDaysTo1601, c.year, c.month, c.day);
    return c;
}

QString creationDateText(uint64_t fileTime)
{
    const auto c = shifted(fileTime);
    if (!c)
        return {};
    return QStringLiteral("%1年%2月%3日").arg(c->year).arg(c->month).arg(c->day);
}

QString accessTimeText(uint64_t fileTime)
{
    const auto c = shifted(fileTime);
    if (!c)
        return {};
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(c->year)
        .arg(two(c->month), two(c->day), two(c->hour), two(c->minute), two(c->second));
}
