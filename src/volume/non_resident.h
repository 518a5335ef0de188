// Non-resident structures read from the drive through the run stream
// (volume/run_stream.h): small values read whole, a folder's index
// blocks, its $I30 bitmap, the volume's cluster bitmap and attribute lists.
// Their byte rules are those of ntfs/; here they are only read.
#pragma once

#include "ntfs/attribute_list.h"
#include "ntfs/bytes.h"
#include "ntfs/cluster_bitmap.h"
#include "ntfs/extents.h"
#include "ntfs/index.h"
#include "ntfs/runlist.h"
#include "platform/disk_reader.h"
#include "volume/volume.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The first `size` bytes of a non-resident value whose runs are `runs`
// (a small value such as an attribute list or a bitmap, read whole): a
// sparse run is zeros, runs of no clusters add nothing, fewer bytes when
// the runs end first. None when a part of it cannot be read or lies past
// the end of the drive: such a value is not taken for zeros.
std::optional<std::vector<uint8_t>> readRunBytes(DiskReader &reader, const std::vector<DecodedRun> &runs,
                                                 int64_t sectorsPerCluster, uint64_t size);

// The bytes of the $I30 $BITMAP of a (fixed-up) record: a resident value
// from the record, a non-resident one through its runs from the drive; none
// when the record holds no such attribute or it cannot be read whole.
std::optional<std::vector<uint8_t>> readIndexBitmap(DiskReader &reader, ByteView record, uint64_t partitionStart,
                                                    int64_t sectorsPerCluster);

// Reads the index blocks of an $INDEX_ALLOCATION whose runs are `runs` and
// walks each that carries "INDX", fixed up, with walkIndexBlock; blocks
// that cannot be read are skipped, and so are those `inUse` refuses (a
// sparse run counts towards the block numbers without being read). The
// runs are one stream (the run stream): block k is the 4096 bytes at
// stream offset k x 4096, so with clusters smaller than a block, a block
// may begin in one run and end in the next and is read from both. A last
// block that the runs leave short is read on from the end of the last run.
// At most 1 GiB of blocks is taken. Returns false when the visitor asked
// to stop. unreadableBlocks, when given, gets the number of blocks that
// could not be read (a read error, or a block past the end of the drive):
// the entries they hold are unknown, so the folder's listing is not whole.
bool walkIndexAllocation(DiskReader &reader, const std::vector<DecodedRun> &runs, int64_t sectorsPerCluster,
                         const IndexEntryVisitor &visit, const IndexBlockInUse &inUse = {},
                         uint64_t *unreadableBlocks = nullptr);

// The record number of the child of directory `directory` whose index entry
// carries exactly `name` (case-sensitive; DOS-namespace entries ignored), or
// kChildNotFound. The blocks of $INDEX_ALLOCATION are searched first, then
// $INDEX_ROOT.
int64_t findChildByName(Volume &volume, const QString &name, uint32_t directory);

// The bitmap that record `record` (MFT record 6, checked by the caller)
// keeps (clusterBitmapValue), read whole through its runs. None when there
// is no such $DATA, its size is 0 or above `byteLimit`, its runs do not
// cover it, or a read falls short: a bitmap read in part could mark
// clusters free that are not, or leave them unknown, and neither must pass
// for the volume's bitmap.
std::optional<std::vector<uint8_t>> readClusterBitmap(DiskReader &reader, ByteView record, uint64_t partitionStart,
                                                      int64_t sectorsPerCluster, uint64_t byteLimit);

// The cluster bitmap of the volume at `partitionStart`, whose records are
// `recordBytes` bytes: the one of the MFT
// its boot sector names (the volume as it is now, even where a formatted
// volume's files are read from an older MFT), when the boot sector is
// NTFS with this cluster size; else, or when that record 6 is not a
// bitmap that reads whole, the one of the MFT at `mftSector` (absolute).
// The volume's size bounds it: its boot sector's, or else the drive's
// sectors from partitionStart. None when neither reads.
std::optional<std::vector<uint8_t>> readVolumeClusterBitmap(DiskReader &reader, Sector partitionStart, Sector mftSector,
                                                            int64_t sectorsPerCluster, size_t recordBytes);

// The value of the $ATTRIBUTE_LIST attribute at `attribute` of `record`: a
// resident value from the record, a non-resident one read whole through
// its runs from the drive, up to its data size. None when a part of a
// non-resident one cannot be read (readRunBytes).
std::optional<AttributeListValue> readAttributeListValue(DiskReader &reader, ByteView record, uint64_t attribute,
                                                         uint64_t partitionStart, int64_t sectorsPerCluster,
                                                         const AttributeListPolicy &policy);

// The value read as above, taken apart into entries.
std::optional<AttributeList> readAttributeList(DiskReader &reader, ByteView record, uint64_t attribute,
                                               uint64_t partitionStart, int64_t sectorsPerCluster,
                                               const AttributeListPolicy &policy);
