#include "platform/disk_reader.h"

#include <cstring>

bool DiskReader::read(uint64_t byteOffset, uint8_t *buffer, size_t size)
{
    if (!source_ || size > kTableBytes)
        return false;
    if (size == kRecordBytes) {
        for (const RecentRecord &recent : recentRecords_) {
            if (recent.byteOffset == byteOffset) {
                std::memcpy(buffer, recent.bytes.data(), size);
                return true;
            }
        }
    }
    // Read into scratch first so a short read leaves the caller's buffer as
    // it was, as a failed device read does.
    uint8_t scratch[kTableBytes];
    if (source_->readAt(byteOffset, scratch, size) != size)
        return false;
    std::memcpy(buffer, scratch, size);
    if (size == kRecordBytes) {
        RecentRecord &slot = recentRecords_[nextRecent_];
        nextRecent_ = (nextRecent_ + 1) % kRecentRecords;
        slot.byteOffset = byteOffset;
        std::memcpy(slot.bytes.data(), scratch, size);
    }
    return true;
}

size_t DiskReader::readPrefix(uint64_t byteOffset, uint8_t *buffer, size_t size)
{
    return source_ ? source_->readAt(byteOffset, buffer, size) : 0;
}
