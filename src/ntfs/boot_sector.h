// The NTFS boot sector (the first sector of a volume) and the two probes
// that lead back from MFT records to a volume's geometry: the $MFT's first
// cluster (record 0) and the volume size from the cluster bitmap (record 6).
//
// Sector numbers count the drive's own sectors (512 or 4096 bytes); the
// boot sector's bytes per sector and clusters per MFT record give the
// volume's record size.
#pragma once

#include "ntfs/bytes.h"
#include "platform/disk_reader.h"

#include <cstdint>

// Boot sector fields, in layout order. No other field is read.
constexpr uint64_t kBootJumpOffset = 0x00;              // 3 bytes, jump instruction EB 52 90
constexpr uint64_t kBytesPerSectorOffset = 0x0B;        // 16-bit, 512 or 4096
constexpr uint64_t kSectorsPerClusterOffset = 0x0D;     // 1 byte, taken as a plain count
constexpr uint64_t kVolumeSectorsOffset = 0x28;         // 64-bit, total sectors of the volume
constexpr uint64_t kVolumeSectorsHighWordOffset = 0x2C; // 16-bit, bits 32..47 of the total
constexpr uint64_t kMftClusterOffset = 0x30;            // 64-bit, MFT cluster; low 32 bits used, signed
constexpr uint64_t kClustersPerRecordOffset = 0x40;     // signed byte: > 0 clusters, < 0 2^-n bytes
constexpr uint64_t kBootSignatureOffset = 0x1FE;        // 2 bytes, 55 AA

constexpr uint8_t kBootJump[] = {0xEB, 0x52, 0x90};
constexpr uint8_t kBootSignature[] = {0x55, 0xAA};

// The geometry assumed when no boot sector is recognised: 8 sectors per
// cluster and the MFT at cluster 786432 (the place Windows gives it on
// most volumes).
constexpr int kDefaultSectorsPerCluster = 8;
constexpr int64_t kDefaultMftRelativeSector = 0x600000;

// A volume's geometry as the scan keeps it.
struct VolumeGeometry {
    int sectorsPerCluster = 0;     // byte 0x0D
    int64_t mftRelativeSector = 0; // signed MFT cluster x sectorsPerCluster, relative to the partition
    uint64_t mftSector = 0;        // partition start + the relative sector
};

// Jump bytes EB 52 90 and the signature 55 AA; the OEM name is not checked.
bool isNtfsBootSector(ByteView sector);

VolumeGeometry volumeGeometry(ByteView bootSector, uint64_t partitionStart);

// The MFT record size the boot sector gives (byte 0x40 with the cluster
// size of bytes 0x0B and 0x0D): 4096 where it says so, else 1024, the size
// of every other volume and the one assumed when the fields are damaged.
size_t bootRecordBytes(ByteView bootSector);

// Total sectors: the low 48 bits (as the quick search reads them) and the
// whole 64-bit field.
uint64_t volumeSectors48(ByteView bootSector);
uint64_t volumeSectors64(ByteView bootSector);

// The byte just past a volume: its boot sector's total sectors and the
// backup boot sector that follows them, from partitionStart. UINT64_MAX
// when the sector there is no NTFS boot sector (a formatted or damaged
// volume) or gives no size: then only the drive bounds it.
uint64_t volumeEndByte(DiskReader &reader, uint64_t partitionStart);

// First cluster of the $DATA of a record already known to be MFT record 0
// (or 1, the mirror): 0 when the record is not a "FILE" record with a
// matching first-sector USN, has no $DATA within ten steps, or its runlist
// does not start with a run that has clusters. The first run is read as
// decodeRunlist reads any run (fields of 1 to 8 bytes, the fix-up applied).
int64_t mftFirstCluster(ByteView record);
// The same probe on the 1024 bytes at an absolute sector.
int64_t mftFirstCluster(DiskReader &reader, uint64_t sector);

// Volume size in sectors from the first half of MFT record 6 ($Bitmap): the
// bitmap's data size (low 48 bits) x 64, that is its bit count x 8 sectors
// per cluster; 0 when the sector is not record 6 or has no $DATA in it.
uint64_t volumeSectorsFromBitmap(ByteView bitmapRecordSector);
// The same probe given the absolute sector of MFT record 0 (record 6 lies
// six records further), in the drive's sectors.
uint64_t volumeSectorsFromBitmap(DiskReader &reader, uint64_t mftSector);
