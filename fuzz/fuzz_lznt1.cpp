// LZNT1 units of any bytes into outputs of any size, and the division of
// any runs into compression units of any size.
#include "fuzz_support.h"
#include "ntfs/compression_units.h"
#include "ntfs/lznt1.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Units the walk is followed for; the runs of one input can describe far
// more, and the walk is checked well before that.
constexpr size_t kMaxUnitsWalked = 1 << 10;
// Bytes of one run in the input: first sector (32-bit), cluster count
// (16-bit), sparse flag.
constexpr size_t kRunBytes = 7;

void decompress(ByteView input, size_t outputBytes)
{
    // Exactly the unit's size: a write past it is a sanitizer report.
    std::vector<uint8_t> output(outputBytes, 0xA5);
    const Lznt1Result result = decompressLznt1Unit(input, output.data(), output.size());
    if (result.producedBytes > outputBytes)
        abort();
    // Past what the chunks produced, the unit is zeros.
    static const std::vector<uint8_t> zeros(size_t(1) << 16, 0);
    if (std::memcmp(output.data() + result.producedBytes, zeros.data(), outputBytes - result.producedBytes) != 0)
        abort();
    fuzz::keep(result.producedBytes + (result.wellFormed ? 1 : 0));
}

void walkUnits(ByteView bytes, unsigned exponent, int64_t sectorsPerCluster)
{
    std::vector<DataRun> runs;
    for (uint64_t at = 0; bytes.contains(at, kRunBytes); at += kRunBytes)
        runs.push_back(
            DataRun{int64_t(int32_t(bytes.u32(at))), int64_t(int16_t(bytes.u16(at + 4))), (bytes.u8(at + 6) & 1) != 0});
    uint64_t mapped = 0;
    for (const DataRun &run : runs)
        mapped += run.clusterCount > 0 ? uint64_t(run.clusterCount) : 0;

    const uint32_t unitClusters = compressionUnitClusters(exponent, sectorsPerCluster);
    CompressionUnitWalk walk(runs, unitClusters, sectorsPerCluster);
    CompressionUnit unit;
    uint64_t vcn = 0;
    for (size_t n = 0; n < kMaxUnitsWalked && walk.next(unit); ++n) {
        // Units follow one another from cluster 0 and cover no more than
        // the runs plus the rest of the last unit.
        if (unitClusters == 0 || unit.firstVcn != vcn || unit.unitCount == 0 || vcn >= mapped)
            abort();
        const uint64_t allocated = unit.allocatedClusters();
        switch (unit.kind) {
        case UnitKind::Sparse:
            if (allocated != 0)
                abort();
            break;
        case UnitKind::Stored:
            if (allocated != unitClusters || unit.unitCount != 1)
                abort();
            break;
        case UnitKind::Compressed:
            if (allocated == 0 || allocated >= unitClusters || unit.unitCount != 1)
                abort();
            break;
        }
        for (const DataRun &stretch : unit.clusters)
            if (stretch.sparse || stretch.clusterCount <= 0)
                abort();
        vcn += unit.unitCount * unitClusters;
    }
    fuzz::keep(vcn);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // Parameters first: the unit's bytes (1..65536), the unit exponent and
    // the sectors per cluster; then the unit's compressed bytes, which are
    // also read as runs.
    const ByteView head(data, 4);
    const size_t outputBytes = size_t(head.u16(0)) + 1;
    const unsigned exponent = head.u8(2);
    const int64_t sectorsPerCluster = int8_t(head.u8(3));
    const ByteView rest(data + 4, size - 4);
    decompress(rest, outputBytes);
    walkUnits(rest, exponent, sectorsPerCluster);
    return 0;
}
