#include "browse/file_times.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// File time of a UTC moment, computed independently through Qt.
uint64_t fileTimeOf(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    return uint64_t(epoch.msecsTo(t)) * 10000;
}

} // namespace

// The display shift crosses midnight, and is 0.42 s short of eight hours so
// a time on a whole second shows one second earlier.
TEST(FileTimes, ShiftCrossesMidnightAndShowsWholeSecondsOneEarlier)
{
    struct Case {
        uint64_t time;
        const char *created;
        const char *accessed;
    } cases[] = {
        {fileTimeOf(2014, 3, 5, 16, 0, 1), "2014年3月6日", "2014/03/06 00:00:00"},
        {fileTimeOf(2014, 3, 5, 1, 2, 3), "2014年3月5日", "2014/03/05 09:02:02"},
        {fileTimeOf(2000, 2, 28, 16, 0, 0, 500), "2000年2月29日", "2000/02/29 00:00:00"},
        {fileTimeOf(1601, 1, 1, 0, 0, 0), "1601年1月1日", "1601/01/01 07:59:59"},
        {fileTimeOf(2026, 12, 31, 23, 59, 59), "2027年1月1日", "2027/01/01 07:59:58"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.accessed);
        EXPECT_EQ(creationDateText(c.time), QString::fromUtf8(c.created));
        EXPECT_EQ(accessTimeText(c.time), QString::fromUtf8(c.accessed));
    }
}

// Hostile times (top bit set, or wrapping past 2^64 with the shift) give
// empty texts rather than nonsense dates.
TEST(FileTimes, UnconvertibleTimesAreEmpty)
{
    for (uint64_t t : {uint64_t(1) << 63, ~uint64_t(0), ~uint64_t(0) - 5}) {
        EXPECT_TRUE(creationDateText(t).isEmpty());
        EXPECT_TRUE(accessTimeText(t).isEmpty());
    }
}
