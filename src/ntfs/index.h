// Directory indexes: the $INDEX_ROOT value inside a directory's record, the
// 4096-byte "INDX" blocks of its $INDEX_ALLOCATION, and the entries of both.
//
// The index is read as a flat sequence of entries: every entry of the root
// and of every block is handed to the caller's visitor, which applies its
// own filter (which entries are children differs between the listing, the
// size total and the name lookup). Sub-node pointers are not followed.
#pragma once

#include "ntfs/bytes.h"
#include "ntfs/extents.h"
#include "ntfs/file_name.h"
#include "ntfs/runlist.h"
#include "ntfs/update_sequence.h"
#include "platform/disk_reader.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// $INDEX_ROOT value, offsets from the value's start.
constexpr uint64_t kIndexRootNodeOffset = 0x10;        // node header; entry offsets count from here
constexpr uint64_t kIndexRootFirstEntryOffset = 0x10;  // 32-bit, first entry, relative to 0x10
constexpr uint64_t kIndexRootEntriesSizeOffset = 0x14; // 32-bit, entries' total size, relative to 0x10

// Index block ("INDX"), offsets from the block's start.
constexpr uint64_t kIndexBlockSignatureOffset = 0x00;   // 4 bytes, "INDX"
constexpr uint64_t kIndexBlockNodeOffset = 0x18;        // node header; the first entry offset counts from here
constexpr uint64_t kIndexBlockFirstEntryOffset = 0x18;  // 32-bit, first entry, relative to 0x18
constexpr uint64_t kIndexBlockEntriesSizeOffset = 0x1C; // 32-bit, size of the entries
constexpr uint64_t kIndexBlockUsnOffset = 0x28;         // 16-bit, update sequence number
constexpr uint64_t kIndexBlockFixupOffset = 0x2A;       // 8 x 16-bit, true last word of sectors 1..8
constexpr char kIndexBlockSignature[] = "INDX";
constexpr size_t kIndexBlockSignatureBytes = 4;
constexpr uint64_t kIndexBlockSectors = kBlockBytes / kSectorBytes;
// The block's update-sequence array: the true last words of its eight sectors.
constexpr UpdateSequenceLayout kIndexBlockUpdateSequence{kIndexBlockFixupOffset, kIndexBlockSectors};

// Index entry, offsets from the entry's start (in a root or a block).
constexpr uint64_t kEntryReferenceOffset = 0x00; // 8 bytes, child reference; low 32 bits = record number
constexpr uint64_t kEntryLengthOffset = 0x08;    // 16-bit, length of the entry
constexpr uint64_t kEntryKeyOffset = 0x10;       // the key: a copy of the child's $FILE_NAME value

// Records 0..20 hold the volume's system files and reserved records.
constexpr uint32_t kLastSystemRecord = 20;

// Result of findChildByName when no entry carries the name.
constexpr int64_t kChildNotFound = -1;

// The 16-bit value at an even block position as the block's fix-up makes
// it: the last word of sector k (block position 512k - 2, k = 1..8) comes
// from the array entry at 0x2A + 2(k - 1); other positions as stored.
uint16_t fixedBlockWord(ByteView block, uint64_t position);

// "INDX" at offset 0.
bool isIndexBlock(ByteView block);
// A 4096-byte block as stored: NotThis without "INDX"; Damaged when it
// carries "INDX" but is shorter than a block or one of its eight sectors
// does not end in its update sequence number (a torn write); Intact when
// it was written whole, and its entries read once fixUpIndexBlock put
// the true words back.
StructureCheck checkIndexBlock(ByteView stored);
// checkIndexBlock says Intact.
bool isIntactIndexBlock(ByteView stored);

// One index entry where it lies.
struct IndexEntry {
    ByteView holder;   // the record (root entries) or the block (block entries)
    uint64_t position; // entry start in the holder
    NameHolder kind;

    uint64_t reference() const { return holder.u64(position + kEntryReferenceOffset); }
    uint32_t recordNumber() const { return holder.u32(position + kEntryReferenceOffset); }
    // The top 16 bits of the reference: the sequence number the child's
    // record had when the entry was written. Read through the holder's
    // fix-up: in a record read as stored, an entry at 504 has it at 510.
    uint16_t sequenceNumber() const;
    uint16_t length() const { return holder.u16(position + kEntryLengthOffset); }
    uint64_t keyStart() const { return position + kEntryKeyOffset; }
    // Fields of the key, as stored (no fix-up).
    uint32_t parentRecordNumber() const { return ::parentRecordNumber(holder, keyStart()); }
    uint8_t nameSpace() const { return fileNameNamespace(holder, keyStart()); }
    // The low byte of name unit i, as stored.
    uint8_t nameByte(unsigned unit) const { return holder.u8(keyStart() + kNameOffset + 2 * unit); }
    // The file's data size and flags as the key stored them (the size when
    // the entry was last written).
    uint64_t dataSize() const { return holder.u64(keyStart() + kFileNameDataSizeOffset); }
    bool namesFolder() const { return holder.u32(keyStart() + kFileNameFlagsOffset) & kFileNameDirectoryFlag; }
    // The key's name by the name rule, with the holder's fix-up.
    QString name() const { return fileNameText(holder, keyStart(), kind); }
    // The $MFT entry of the root directory carries the reference 0 but is
    // not a closing entry: the low bytes of its first two name units are "$M".
    bool isRootMftEntry() const { return nameByte(0) == '$' && nameByte(1) == 'M'; }
};

// What the walk does after an entry.
enum class WalkStep {
    Continue, // next entry
    EndBlock, // leave this block (or the root), go on with the next block
    Stop,     // end the whole walk
};
using IndexEntryVisitor = std::function<WalkStep(const IndexEntry &)>;

// Root walk over the $INDEX_ROOT value at `valueStart` of a record: from the
// first entry, adding up entry lengths; ends when the sum reaches the total
// size, at an entry of length 0 (not visited), or after the entry whose
// reference is 0 (the closing entry, visited). A visitor's EndBlock ends the
// root walk; Stop ends it and makes it return false.
bool walkIndexRoot(ByteView record, uint64_t valueStart, const IndexEntryVisitor &visit);

// Block walk over one 4096-byte block that carries "INDX": from the first
// entry while the entry offset is below the size at 0x1C and the entry
// length is not 0. The size at 0x1C counts from 0x18 but is compared with
// offsets from the block start, so the closing entry is normally not reached.
WalkStep walkIndexBlock(ByteView block, const IndexEntryVisitor &visit);

// Blocks taken from a run of clusterCount clusters: with n sectors in the
// run, n / 8 blocks, plus one when n / 2 is not a multiple of 4. A run of
// one sector yields none.
uint64_t indexBlockCount(int64_t clusterCount, int64_t sectorsPerCluster);

// The last word of each sector of a 4096-byte index block, in place: the
// word at 512k - 2 becomes the array entry at 0x2A + 2(k - 1), k = 1..8.
void fixUpIndexBlock(uint8_t *block);

// Which index blocks a walk takes, by their number in the allocation (block
// k lies at byte k x 4096 of it). Empty: every block.
using IndexBlockInUse = std::function<bool(uint64_t block)>;

// The $BITMAP named $I30 beside a folder's $INDEX_ALLOCATION: bit k is set
// while block k is in use. A block the folder gave up keeps its old
// entries; only the bitmap tells it apart.
constexpr uint16_t kIndexBitmapName[] = {u'$', u'I', u'3', u'0'};
// A damaged runlist can claim any number of clusters. A real directory of
// ten million names fills well under 1 GiB of index blocks, so no walk
// reads more blocks than that.
constexpr uint64_t kMaxIndexBlocksPerWalk = (uint64_t(1) << 30) / kBlockBytes;
// A bitmap of more bytes than the blocks any walk reads is cut there.
constexpr uint64_t kMaxIndexBitmapBytes = (uint64_t(1) << 30) / kBlockBytes / 8;

// Whether the attribute at `p` of a record is the $I30 $BITMAP.
bool isIndexBitmap(ByteView record, uint64_t p);
// Where the $I30 $BITMAP of a (fixed-up) record is; none when it has none.
std::optional<uint64_t> findIndexBitmap(ByteView record);
// The bytes of a resident $I30 $BITMAP at `p`, cut at the record's end;
// none when its value starts past it.
std::optional<std::vector<uint8_t>> residentIndexBitmap(ByteView record, uint64_t p);
// How many bytes of a non-resident one at `p` are read: its data size, at
// most kMaxIndexBitmapBytes.
uint64_t indexBitmapBytes(ByteView record, uint64_t p);
// Bit `block` of a bitmap; a block past its end is not in use.
bool indexBlockBitSet(const std::vector<uint8_t> &bitmap, uint64_t block);
