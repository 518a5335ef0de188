// Size texts of the disk list, the status line and the copy window.
#include "disk/size_text.h"

#include <charconv>

namespace {

constexpr uint64_t kKiB = uint64_t(1) << 10;
constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kTiB = uint64_t(1) << 40;
constexpr uint64_t kPiB = uint64_t(1) << 50;

// Sector counts: 2048 sectors are 1 MiB, 2^21 are 1 GiB, 2^31 are 1 TiB.
constexpr uint64_t kSectorsPerMiB = 2048;
constexpr uint64_t kSectorsPerGiB = uint64_t(1) << 21;
constexpr uint64_t kSectorsPerTiB = uint64_t(1) << 31;

// Room for any of these numbers (a 64-bit count has at most 20 digits) and
// a unit of at most two letters.
constexpr int kUnitBytes = 2;
constexpr int kTextBytes = 64;

// The unit after the number, in place: the text becomes one string (the
// listing makes one per file row).
QString withUnit(char *text, char *end, const char *unit)
{
    for (; *unit != 0 && end < text + kTextBytes; ++unit)
        *end++ = *unit;
    return QString::fromLatin1(text, int(end - text));
}

// Two decimals, '.' as decimal point whatever the locale, halfway cases to
// even (as the C library's fixed conversion rounds; QString::number rounds
// them up).
QString twoDecimals(double value, const char *unit)
{
    char text[kTextBytes];
    const std::to_chars_result end =
        std::to_chars(text, text + kTextBytes - kUnitBytes, value, std::chars_format::fixed, 2);
    return withUnit(text, end.ptr, unit);
}

} // namespace

QString formatBytes(uint64_t bytes)
{
    if (bytes < kKiB) {
        char text[kTextBytes];
        const std::to_chars_result end = std::to_chars(text, text + kTextBytes - kUnitBytes, bytes);
        return withUnit(text, end.ptr, "B");
    }
    if (bytes < kMiB)
        return twoDecimals(double(bytes) / double(kKiB), "KB");
    if (bytes < kGiB)
        return twoDecimals(double(bytes) / double(kMiB), "MB");
    if (bytes < kTiB)
        return twoDecimals(double(bytes) / double(kGiB), "GB");
    if (bytes < kPiB)
        return twoDecimals(double(bytes) / double(kTiB), "TB");
    return {};
}

QString formatSectors(uint64_t sectors)
{
    if (sectors < kSectorsPerGiB)
        return twoDecimals(double(sectors) / double(kSectorsPerMiB), "MB");
    if (sectors < kSectorsPerTiB)
        return twoDecimals(double(sectors) / double(kSectorsPerGiB), "GB");
    return twoDecimals(double(sectors) / double(kSectorsPerTiB), "TB");
}
