#include "browse/file_times.h"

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

// A date text built in place, field by field: a listing makes two per
// row, and one QString::arg per field would make a string per field.
class DateText {
public:
    // The decimal digits of `value`, zero-padded to `width` (the fields of
    // a calendar time are never negative).
    DateText &number(int value, int width = 1)
    {
        char16_t digits[10];
        int count = 0;
        unsigned rest = value < 0 ? 0u : unsigned(value);
        do {
            digits[count++] = char16_t(u'0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        for (; count < width && length_ < kCapacity; --width)
            units_[length_++] = u'0';
        while (count > 0 && length_ < kCapacity)
            units_[length_++] = digits[--count];
        return *this;
    }
    DateText &put(char16_t unit)
    {
        if (length_ < kCapacity)
            units_[length_++] = unit;
        return *this;
    }
    QString text() const { return QString(reinterpret_cast<const QChar *>(units_), length_); }

private:
    // The longest text, "yyyyy/mm/dd hh:mm:ss", has 20 units.
    static constexpr int kCapacity = 24;
    char16_t units_[kCapacity] = {};
    int length_ = 0;
};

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
    return DateText().number(c->year).put(u'年').number(c->month).put(u'月').number(c->day).put(u'日').text();
}

QString accessTimeText(uint64_t fileTime)
{
    const auto c = shifted(fileTime);
    if (!c)
        return {};
    return DateText()
        .number(c->year)
        .put(u'/')
        .number(c->month, 2)
        .put(u'/')
        .number(c->day, 2)
        .put(u' ')
        .number(c->hour, 2)
        .put(u':')
        .number(c->minute, 2)
        .put(u':')
        .number(c->second, 2)
        .text();
}
