// The volume label of an NTFS volume: the $VOLUME_NAME attribute of MFT
// record 3 ($Volume), a UTF-16LE text.
//
// The label reader takes the low 32 bits of the MFT cluster, the low 16
// bits of the record number and of each attribute length, and the low byte
// of the value's length and offset, and compares only the low byte of each
// attribute type. It looks at the first 512 bytes of the record only.
#pragma once

#include "ntfs/bytes.h"

#include <QString>
#include <cstdint>

constexpr uint16_t kVolumeRecordNumber = 3;
constexpr uint8_t kVolumeNameType = 0x60; // $VOLUME_NAME, UTF-16LE label

// Where record 3 lies, from the volume's boot sector: `byteOffset` bytes
// after the start of drive sector `mftSector` (the volume's start plus the
// low 32 bits of the MFT cluster times the sectors per cluster).
struct VolumeRecordPlace {
    uint64_t mftSector = 0;
    uint64_t byteOffset = 0;
};
VolumeRecordPlace volumeRecordPlace(ByteView boot, uint64_t startSector);

// The label that the first 512 bytes of record 3 hold; empty when they do
// not carry the record signature and number 3, or hold no $VOLUME_NAME.
QString volumeLabelOf(ByteView recordStart);

// UTF-16LE units from `offset`, at most `maxUnits`, up to the first NUL.
QString utf16TextUpToNul(ByteView view, uint64_t offset, uint64_t maxUnits);
