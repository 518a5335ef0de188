// MFT record header checks, the fix-up rule, record lookup through an
// extent map and the new-volume test.
#include "disk/partitions.h"
#include "fuzz_support.h"
#include "ntfs/mft_record.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteView input(data, size);
    const uint32_t number = input.u32(kRecordNumberOffset);
    fuzz::keep(hasRecordSignature(input));
    fuzz::keep(firstSectorUsnMatches(input));
    fuzz::keep(isValidRecord(input, number));
    // The record's own number plus one is a number it does not carry; for 0xFFFFFFFF the unsigned
    // sum wraps to 0.
    fuzz::keep(isValidRecord(input, number + 1));
    for (uint64_t position = 0; position < size + 4; ++position)
        fuzz::keep(uint64_t(fixedWord(input, position)) + fixedByte(input, position));

    // An extent map taken from the record's own bytes (unused header
    // fields and the fix-up array): signed starts and counts of any value.
    MftExtentList extents;
    for (uint64_t k = 0; k < 4; ++k) {
        MftExtent e;
        // The shift keeps the sign and narrows the start: extent 0 keeps all 64 bits, while extent
        // 3 is shifted by 24 and keeps 40, so starts of very different size meet in one map.
        e.firstSector = int64_t(input.u64(0x08 + 8 * k)) >> (k * 8);
        e.recordCount = int64_t(int32_t(input.u32(0x38 + 4 * k)));
        extents.push_back(e);
    }
    // One fixed extent, four records from sector 0, so the map holds a plausible run whatever
    // bytes the input has.
    extents.push_back({0, 4});
    DiskReader drive = fuzz::driveOf(data, size);
    for (uint32_t n : {uint32_t(0), uint32_t(1), number, uint32_t(input.u16(0x10)), uint32_t(0xFFFFFFFF)}) {
        const std::optional<uint64_t> sector = recordSector(extents, n);
        fuzz::keep(sector ? *sector : 0);
        const std::optional<MftRecord> record = readRecord(drive, extents, n, kRecordBytes);
        if (record)
            fuzz::keep(uint64_t(record->flags()) + record->firstAttribute() + record->recordNumber());
    }
    // The copy takes exactly kRecordBytes from data, so a shorter input would be read past its
    // end.
    if (size >= kRecordBytes) {
        MftRecord record;
        std::copy(data, data + kRecordBytes, record.bytes.begin());
        const MftRecord fixed = fixedUpRecord(record);
        fuzz::keep(uint64_t(fixedWord(fixed.view(), kFirstSectorTailOffset))
                   + fixed.view().u16(kSecondSectorTailOffset));
    }
    std::vector<PartitionInfo> table(1);
    table[0].startSector = input.u64(0x20);
    std::vector<FoundPartition> found(1);
    found[0].startSector = input.u64(0x28);
    // The two calls put the input's value in each of the two number arguments in turn, with 0 in
    // the other.
    fuzz::keep(isNewVolume(drive, input.u16(0x12), 0, table, found));
    fuzz::keep(isNewVolume(drive, 0, input.u16(0x12), table, found));
    return 0;
}
