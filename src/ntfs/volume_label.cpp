// The volume label in $Volume.
#include "ntfs/volume_label.h"

#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/boot_sector.h"
#include "ntfs/mft_record.h"

VolumeRecordPlace volumeRecordPlace(ByteView boot, uint64_t startSector)
{
    VolumeRecordPlace place;
    // Widened to 64 bits before multiplying, so the product cannot wrap at 32: cluster 786432 at 8
    // sectors each, from start sector 2048, gives 6293504.
    place.mftSector = startSector + uint64_t(boot.u32(kMftClusterOffset)) * boot.u8(kSectorsPerClusterOffset);
    place.byteOffset = kVolumeRecordNumber * uint64_t(bootRecordBytes(boot));
    return place;
}

QString volumeLabelOf(ByteView view)
{
    if (!hasRecordSignature(view) || view.u16(kRecordNumberOffset) != kVolumeRecordNumber)
        return {};
    // The type is compared by its low byte.
    const AttributeWalkResult name =
        walkAttributes(view, kVolumeLabelWalk, [&](uint64_t p) { return view.u8(p) == kVolumeNameType; });
    if (!name.found())
        return {};
    const uint64_t attribute = name.position;
    // One byte is read, so a value counts as at most 255 bytes, which the halving below makes 127
    // whole units.
    const uint64_t valueBytes = view.u8(attribute + kValueLengthOffset);
    const uint64_t valueOffset = view.u8(attribute + kValueOffsetOffset);
    // The value offset counts from the attribute's start, so the attribute's own position is
    // added.
    return utf16TextUpToNul(view, attribute + valueOffset, valueBytes / 2);
}

QString utf16TextUpToNul(ByteView view, uint64_t offset, uint64_t maxUnits)
{
    QString text;
    for (uint64_t i = 0; i < maxUnits; ++i) {
        const uint16_t unit = view.u16(offset + 2 * i);
        if (unit == 0)
            break;
        // A surrogate pair arrives as two units and is appended as two, as QString stores it.
        text.append(QChar(unit));
    }
    return text;
}
