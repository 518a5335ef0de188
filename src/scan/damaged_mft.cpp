#include "scan/damaged_mft.h"

#include "engine/extent_map.h"
#include "engine/result_tree.h"
#include "ntfs/boot_sector.h"
#include "ntfs/bytes.h"
#include "ntfs/mft_record.h"

#include <QCoreApplication>
#include <cstring>

namespace {

// The quick probe tests every hundredth record from record 100 on.
constexpr uint64_t kQuickProbeStepSectors = 200;
constexpr int64_t kQuickProbeStepRecords = 100;
// NTFS numbers MFT records with 32 bits: no MFT holds more, so the probe
// never measures further (a drive full of record-like sectors would
// otherwise keep it reading to the drive's end).
constexpr int64_t kMaxMftRecords = int64_t(1) << 32;
// The search probes the first 64559 × 99 sectors (about 3 GiB) of the
// partition, or all of a smaller one; 99 sectors is odd, so successive probes hit both halves of
// records and every record of a contiguous MFT is eventually met.
constexpr uint64_t kSearchStepSectors = 99;
constexpr int kSearchProbes = 64559;
constexpr int kSearchProgressMaximum = 64560;
// The progress bar and the event pump move once every 100 probes.
constexpr int kSearchPumpEvery = 100;
constexpr int kSearchPumpPhase = 55;
// Where the MFT lies on a volume of the default layout: cluster 786432 of
// 8 sectors. Used when only record 5 of an MFT is trusted.
constexpr uint64_t kDefaultMftDistance = 6291456;
// The search derives every geometry with 8 sectors per cluster.
constexpr int kAssumedSectorsPerCluster = 8;
// Before accepting an intact-looking MFT, the record 128 records (256
// sectors) after record 0 must carry the number 128.
constexpr uint64_t kConfirmSectors = 256;
constexpr uint32_t kConfirmRecordNumber = 128;
// A nested attempt (after trusting record 5 alone) may not nest again: one
// level serves that case, and a search that meets the same candidate again
// would otherwise recurse without end.
constexpr int kMaxNesting = 1;

struct Probe {
    uint8_t bytes[kRecordBytes];
};

// The sectors the fallback may read: from the partition's first sector to
// its end (exclusive). A nested attempt keeps the bounds of the partition
// the scan was asked for.
struct Bounds {
    uint64_t first;
    uint64_t end;
    // Whether the record at `sector` lies wholly inside.
    bool holdsRecord(uint64_t sector) const
    {
        return sector >= first && sector < end && end - sector >= kRecordBytes / kSectorBytes;
    }
};

// Reads the record at `sector` into a cleared buffer, so a read past the
// end of the drive, or outside the partition, reads as a miss rather than
// as stale data or another volume's record.
ByteView readProbe(EngineState &state, const Bounds &bounds, uint64_t sector, Probe &probe)
{
    std::memset(probe.bytes, 0, sizeof probe.bytes);
    if (bounds.holdsRecord(sector))
        state.driveHandle.read(state.driveHandle.sectorToByte(sector), probe.bytes, sizeof probe.bytes);
    return ByteView(probe.bytes, sizeof probe.bytes);
}

// The weak test of the probes: "FILE" and the low byte of the update
// sequence number repeated at the end of the first sector.
bool looksLikeRecord(ByteView record)
{
    return hasRecordSignature(record) && record.u8(kFirstSectorTailOffset) == record.u8(kUpdateSequenceOffset);
}

bool looksLikeRecordNumber(ByteView record, uint32_t number)
{
    return looksLikeRecord(record) && record.u32(kRecordNumberOffset) == number;
}

bool isRecordAt(EngineState &state, const Bounds &bounds, uint64_t sector, uint32_t number)
{
    Probe probe;
    return looksLikeRecordNumber(readProbe(state, bounds, sector, probe), number);
}

// Whether a structure found at `sector` and recorded as lying at `cluster`
// (of kAssumedSectorsPerCluster sectors) of its volume gives a volume start
// at or after the drive's first sector. A damaged cluster number would
// otherwise wrap the start around to a sector far past the drive's end.
bool startsInDrive(uint64_t sector, int64_t cluster)
{
    return cluster >= 0 && uint64_t(cluster) <= sector / kAssumedSectorsPerCluster;
}

// The quick probe: the MFT taken as one run at mftSector, measured in
// steps of 100 records while records still carry "FILE", then record by
// record past the last step that passed, so that the last (up to 99)
// records are counted too. The records counted; 0 when none passed.
int64_t quickProbe(EngineState &state, const Bounds &bounds, uint64_t mftSector, Probe &probe)
{
    int64_t count = 0;
    for (int64_t k = 1; kQuickProbeStepRecords * k < kMaxMftRecords; ++k) {
        const ByteView record = readProbe(state, bounds, mftSector + kQuickProbeStepSectors * uint64_t(k), probe);
        if (!hasRecordSignature(record))
            break;
        if (looksLikeRecord(record))
            count = kQuickProbeStepRecords * k;
    }
    if (count == 0)
        return 0;
    while (count < kMaxMftRecords && looksLikeRecord(readProbe(state, bounds, mftSector + 2 * uint64_t(count), probe)))
        ++count;
    return count;
}

uint64_t fallback(EngineState &state, Volume &volume, const Bounds &bounds, uint64_t partitionStart, uint64_t mftSector,
                  int nesting)
{
    state.ui->setStatus(QCoreApplication::translate("MainWindow", "MFT不正常，快速获取簇流信息"));
    Probe probe;
    if (const int64_t count = quickProbe(state, bounds, mftSector, probe); count > 0) {
        volume.mftExtents.push_back({int64_t(mftSector), count});
        return partitionStart;
    }

    state.ui->setScanRange(0, kSearchProgressMaximum);
    for (int i = 1; i <= kSearchProbes; ++i) {
        const uint64_t p = partitionStart + kSearchStepSectors * uint64_t(i);
        // The probes go no further than the partition's end.
        if (p >= bounds.end)
            break;
        const ByteView hit = readProbe(state, bounds, p, probe);
        if (looksLikeRecord(hit)) {
            // Where record 0 of this MFT would lie (R × 2 as a signed
            // 32-bit value).
            const uint32_t r = hit.u32(kRecordNumberOffset);
            const int32_t twiceR = int32_t(uint32_t(r * 2u));
            const uint64_t m = p - uint64_t(int64_t(twiceR));

            const bool zero = isRecordAt(state, bounds, m, 0);
            const bool five = isRecordAt(state, bounds, m + 10, 5);
            if (!zero) {
                // Record 0 is gone but record 5 survives: assume the default
                // distance from the partition start to the MFT.
                // An MFT less than that distance into the drive cannot
                // lie there: the nested attempt then keeps the given start
                // rather than a sector number before the drive's first.
                if (five && nesting < kMaxNesting) {
                    const uint64_t start = m >= kDefaultMftDistance ? m - kDefaultMftDistance : partitionStart;
                    fallback(state, volume, bounds, start, m, nesting + 1);
                    return start;
                }
            } else if (!five) {
                // Record 0 without record 5: the MFT mirror (records 0 to 3).
                if (isRecordAt(state, bounds, m + 2, 1)) {
                    const int64_t mirrorCluster = mftFirstCluster(state.driveHandle, m + 2);
                    // Unsigned arithmetic: a hostile cluster number wraps
                    // (and is then refused) instead of overflowing.
                    const uint64_t start = m - uint64_t(kAssumedSectorsPerCluster) * uint64_t(mirrorCluster);
                    const int64_t mftCluster = mftFirstCluster(state.driveHandle, m);
                    const uint64_t mft = start + uint64_t(kAssumedSectorsPerCluster) * uint64_t(mftCluster);
                    if (startsInDrive(m, mirrorCluster) && isRecordAt(state, bounds, mft, 0)) {
                        appendMftMap(volume.drive, volume.recordBytes(), Sector(start), Sector(mft),
                                     kAssumedSectorsPerCluster, volume.mftExtents);
                        return start;
                    }
                }
            } else if (isRecordAt(state, bounds, m + kConfirmSectors, kConfirmRecordNumber)) {
                // Records 0, 5 and 128 in place: the MFT itself.
                const int64_t mftCluster = mftFirstCluster(state.driveHandle, m);
                if (startsInDrive(m, mftCluster)) {
                    const uint64_t start = m - uint64_t(kAssumedSectorsPerCluster) * uint64_t(mftCluster);
                    appendMftMap(volume.drive, volume.recordBytes(), Sector(start), Sector(m),
                                 kAssumedSectorsPerCluster, volume.mftExtents);
                    return start;
                }
            }
        }
        if ((i + 1) % kSearchPumpEvery == kSearchPumpPhase) {
            state.ui->setScanValue(i + 1);
            if (!pumpEvents(state))
                break;
        }
    }
    return partitionStart;
}

} // namespace

uint64_t damagedMftFallback(EngineState &state, Volume &volume, uint64_t partitionStart, uint64_t mftSector,
                            uint64_t endSector)
{
    return fallback(state, volume, Bounds{partitionStart, endSector}, partitionStart, mftSector, 0);
}
