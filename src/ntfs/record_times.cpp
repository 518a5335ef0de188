#include "ntfs/record_times.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"

namespace {

// The whole record, every attribute looked at, ending at the end marker.
constexpr AttributeWalkPolicy kTimesSearch =
    AttributeWalkPolicy().upTo(kLastRecordPosition).insideTheBytes().endingAtEndMarker();

// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;
constexpr uint64_t kTicksPerSecond = 10000000;

std::optional<RecordTimes> timesOf(ByteView record, uint32_t type, uint64_t createdOffset, uint64_t modifiedOffset,
                                   uint64_t accessedOffset, uint64_t needed)
{
    const std::optional<uint64_t> p = findAttribute(record, type, kTimesSearch);
    if (!p || !isResident(record, *p) || valueLength32(record, *p) < needed)
        return std::nullopt;
    const uint64_t value = valueStart(record, *p);
    if (value + needed > record.size())
        return std::nullopt;
    return RecordTimes{record.u64(value + modifiedOffset), record.u64(value + accessedOffset),
                       record.u64(value + createdOffset)};
}

} // namespace

std::optional<RecordTimes> standardInformationTimes(ByteView record)
{
    return timesOf(record, kStandardInformationType, kStandardCreatedOffset, kStandardModifiedOffset,
                   kStandardAccessedOffset, kStandardTimesEnd);
}

std::optional<RecordTimes> recordTimes(ByteView record)
{
    if (auto times = standardInformationTimes(record))
        return times;
    return timesOf(record, kFileNameType, kFileNameCreatedOffset, kFileNameModifiedOffset, kFileNameAccessedOffset,
                   kFileNameTimesEnd);
}

std::optional<UnixTime> fileTimeToUnix(uint64_t fileTime)
{
    if (fileTime >> 63)
        return std::nullopt;
    const int64_t ticks = int64_t(fileTime) - int64_t(kUnixEpochTicks);
    int64_t seconds = ticks / int64_t(kTicksPerSecond);
    int64_t rest = ticks % int64_t(kTicksPerSecond);
    if (rest < 0) {
        rest += int64_t(kTicksPerSecond);
        --seconds;
    }
    return UnixTime{seconds, int32_t(rest * 100)};
}
