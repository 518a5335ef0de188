// The root walk over $INDEX_ROOT and the name lookup over a whole directory:
// the input is a drive whose first 1024 bytes are the directory's record,
// with index blocks wherever its runlist points (8 sectors per cluster).
#include "fuzz_support.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/index.h"
#include "ntfs/mft_record.h"
#include "volume/non_resident.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteView input(data, size);
    // Root walk from every plausible value start: where an $INDEX_ROOT
    // attribute's value would be (any of the first 32 attributes), and at a
    // raw position.
    constexpr AttributeWalkPolicy kEveryRoot = AttributeWalkPolicy().insideTheBytes().lookingAtMost(32);
    walkAttributes(input, kEveryRoot, [&](uint64_t p) {
        if (attributeType(input, p) == kIndexRootType) {
            walkIndexRoot(input, valueStart(input, p), [](const IndexEntry &e) {
                fuzz::keep(uint64_t(e.reference()) + e.length() + e.parentRecordNumber() + e.nameSpace());
                fuzz::keep(e.name());
                return e.recordNumber() == 1 ? WalkStep::EndBlock : WalkStep::Continue;
            });
        }
        return false;
    });
    walkIndexRoot(input, input.u16(0x10), [](const IndexEntry &e) {
        fuzz::keep(e.name());
        return WalkStep::Continue;
    });

    // The directory is the record at sector 0, whatever number it carries.
    const uint32_t directory = input.u32(kRecordNumberOffset);
    const MftExtentList extents = {{-2 * int64_t(directory), int64_t(directory) + 1}};
    Volume volume = volumeOn(fuzz::driveOf(data, size), 0);
    volume.mftExtents = extents;
    volume.sectorsPerCluster = 8;
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("$IABCDEF.txt"), QStringLiteral("many")})
        fuzz::keep(uint64_t(findChildByName(volume, name, directory)));
    volume.startSector = input.u16(0x12);
    volume.sectorsPerCluster = 1;
    fuzz::keep(uint64_t(findChildByName(volume, QStringLiteral("a"), directory)));
    return 0;
}
