// The block walk over one INDX block, its fix-up, and the allocation walk
// over a drive made of the input.
#include "fuzz_support.h"
#include "ntfs/index.h"
#include "volume/non_resident.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteView input(data, size);
    fuzz::keep(isIndexBlock(input));
    for (uint64_t position = 0; position < size + 2; position += 2)
        fuzz::keep(fixedBlockWord(input, position));
    int visited = 0;
    const IndexEntryVisitor visit = [&](const IndexEntry &e) {
        fuzz::keep(uint64_t(e.reference()) + e.length() + e.parentRecordNumber() + e.nameSpace() + e.sequenceNumber());
        fuzz::keep(uint64_t(e.nameByte(0)) + e.nameByte(1));
        fuzz::keep(e.name());
        ++visited;
        if (e.recordNumber() == 0)
            return e.nameByte(0) == '$' ? WalkStep::Continue : WalkStep::EndBlock;
        return WalkStep::Continue;
    };
    walkIndexBlock(input, visit);

    // Runs taken from the block's tail, over the input as a drive.
    std::vector<DecodedRun> runs;
    for (uint64_t k = 0; k < 3; ++k) {
        DecodedRun run;
        run.firstSector = int64_t(input.u64(size >= 48 ? size - 48 + 16 * k : 0)) >> 40;
        run.clusterCount = int64_t(input.u64(size >= 48 ? size - 40 + 16 * k : 0));
        run.sparse = (input.u8(0x2A) >> k) & 1;
        runs.push_back(run);
        fuzz::keep(indexBlockCount(run.clusterCount, int64_t(int8_t(input.u8(0x2B + k)))));
    }
    runs.push_back({0, 0, 1, false});
    DiskReader drive = fuzz::driveOf(data, size);
    walkIndexAllocation(drive, runs, 8, visit);
    walkIndexAllocation(drive, runs, int64_t(int8_t(input.u8(0x2E))), visit);
    // Only the blocks a bitmap made of the input marks, and the $I30 bitmap
    // of the input read as a record.
    const std::vector<uint8_t> bitmap(data, data + std::min<size_t>(size, 64));
    walkIndexAllocation(drive, runs, 8, visit, [&](uint64_t block) { return indexBlockBitSet(bitmap, block); });
    if (const auto read = readIndexBitmap(drive, input, 0, int64_t(int8_t(input.u8(0x2F)))))
        fuzz::keep(uint64_t(read->size()));
    fuzz::keep(uint64_t(visited));
    return 0;
}
