// Boot sector recognition, geometry and the record-0 / record-6 volume probes.
#include "fuzz_support.h"
#include "ntfs/boot_sector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteView input(data, size);
    fuzz::keep(isNtfsBootSector(input));
    const VolumeGeometry g = volumeGeometry(input, input.u64(0x40));
    fuzz::keep(uint64_t(g.mftRelativeSector) + g.mftSector + uint64_t(g.sectorsPerCluster));
    fuzz::keep(volumeSectors48(input) + volumeSectors64(input));
    // The input as record 0 and as the first sector of record 6.
    fuzz::keep(uint64_t(mftFirstCluster(input)));
    fuzz::keep(volumeSectorsFromBitmap(input));
    // The disk forms: record 0 at sector 0 (record 6 twelve sectors on),
    // and the probes at odd places, past the end included.
    DiskReader drive = fuzz::driveOf(data, size);
    fuzz::keep(uint64_t(mftFirstCluster(drive, 0)));
    fuzz::keep(uint64_t(mftFirstCluster(drive, input.u8(0x0D))));
    fuzz::keep(volumeSectorsFromBitmap(drive, 0));
    fuzz::keep(volumeSectorsFromBitmap(drive, g.mftSector));
    return 0;
}
