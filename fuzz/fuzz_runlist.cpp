// Runlist decoding: any bytes, any start, any partition start and cluster
// size; and the runs read back as a value.
#include "fuzz_support.h"
#include "ntfs/runlist.h"
#include "volume/non_resident.h"

#include <cstdlib>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    // Parameters first, then the record bytes that hold the runlist.
    const ByteView head(data, 12);
    const uint64_t partitionStart = head.u64(0);
    const int64_t sectorsPerCluster = int16_t(head.u16(8));
    const uint64_t start = head.u16(10);
    const ByteView record(data + 12, size - 12);
    for (SparseRuns mode : {SparseRuns::EndList, SparseRuns::Keep}) {
        const std::vector<DecodedRun> runs = decodeRunlist(record, start, partitionStart, sectorsPerCluster, mode);
        // Every run takes at least two bytes of the record.
        if (start < record.size() && runs.size() > (record.size() - start) / 2)
            abort();
        if (start >= record.size() && !runs.empty())
            abort();
        for (const DecodedRun &run : runs) {
            if (run.clusterCount < 0 || (run.sparse && mode == SparseRuns::EndList))
                abort();
            fuzz::keep(uint64_t(run.firstSector) + uint64_t(run.firstCluster) + uint64_t(run.clusterCount));
        }
        fuzz::keep(uint64_t(clusterToSector(partitionStart, int64_t(start), sectorsPerCluster)));
        // The runs read back from the input itself as the drive: never more
        // bytes than asked for.
        DiskReader drive = fuzz::driveOf(data, size);
        const uint64_t wanted = head.u16(2);
        const std::optional<std::vector<uint8_t>> bytes = readRunBytes(drive, runs, sectorsPerCluster, wanted);
        if (bytes && bytes->size() > wanted)
            abort();
        fuzz::keep(uint64_t(bytes ? bytes->size() : 0));
    }
    return 0;
}
