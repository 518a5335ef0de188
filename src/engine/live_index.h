// Which entries of a live folder's index still name its children. A folder
// in use keeps entries that no longer do in two places: in index blocks it
// gave up (its $I30 $BITMAP no longer marks them), and, on a damaged volume,
// in blocks it still uses. The records such entries name were deleted since,
// given to other files, or moved to other folders. The listing, the copy and
// the size total take neither.
#pragma once

#include "ntfs/index.h"
#include "ntfs/mft_record.h"
#include "volume/volume.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// One name of a record: a $FILE_NAME value in the record itself or in a
// record its attribute list names.
struct LinkName {
    uint32_t parent = 0; // parent folder's record number
    uint8_t nameSpace = 0;
    QString name;
};
// Every resident $FILE_NAME of a (fixed-up) base record and of the records
// its attribute list names, in that order. `listUnreadable` is set when
// the record has a list that could not be read.
std::vector<LinkName> recordLinkNames(Volume &volume, const MftRecord &record, bool *listUnreadable = nullptr);

// What the listing of a folder takes from its index. A folder in use lists
// only the index blocks its $I30 bitmap marks in use, and only entries whose
// record is still the child they name (isLiveChild): a block the folder
// gave up, and an entry left behind in a block, keep naming records that
// were deleted since, given to other files, or moved to other folders. A
// deleted folder's index is taken as it lies.
struct FolderIndexFilter {
    bool live = false;                          // the folder's record is in use
    std::optional<std::vector<uint8_t>> bitmap; // its $I30 bitmap, when one was found
};
// The filter of the folder whose (fixed-up) base record is `folder`. The
// bitmap is sought in the record, then in the records its attribute list
// names for a $BITMAP.
FolderIndexFilter folderIndexFilter(Volume &volume, const MftRecord &folder);
// The same for folder record `directory` read from the volume.
FolderIndexFilter folderIndexFilter(Volume &volume, uint32_t directory);
// The blocks a walk of the folder's $INDEX_ALLOCATION extent takes, the
// extent's first block being block `firstBlock` of the allocation: those
// the bitmap marks, or all when the folder is deleted or has no bitmap.
IndexBlockInUse indexBlocksInUse(const FolderIndexFilter &filter, uint64_t firstBlock);
// The allocation block at which the $INDEX_ALLOCATION extent at `attribute`
// of `record` begins (its lowest virtual cluster, in blocks), clusters of
// sectorsPerCluster sectors of sectorBytes bytes.
uint64_t firstIndexBlock(ByteView record, uint64_t attribute, int32_t sectorsPerCluster, uint64_t sectorBytes);

// Whether record `child` is still the child an index entry of folder
// `directory` names with sequence number `sequence`: the record is in use,
// carries that sequence number (a freed record's is bumped, so a record
// given to another file no longer matches) and has a name in `directory`;
// or the record is there but cannot be read whole (losesRecord), so that
// the walk names what it lost.
bool isLiveChild(Volume &volume, uint32_t child, uint16_t sequence, uint32_t directory);

// The name under which folder `directory` lists record `recordNumber` (a
// file with hard links has one name per folder entry): among the record's
// names in `directory` other than DOS 8.3 names, the one equal to `shown`,
// else the first. Empty when the record has no name there.
QString linkNameInFolder(Volume &volume, uint32_t recordNumber, uint32_t directory, const QString &shown);
