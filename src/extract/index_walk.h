// Which entries of a folder's index are its children, and the walk over
// its index blocks with the update-sequence fix-up applied first.
//
// The last two bytes of every 512-byte sector of a record or an index
// block hold the update sequence number on disk; their true contents sit
// in the structure's update-sequence array. An index entry lies anywhere
// in its block, so one whose record number, length or parent reference
// crosses a sector end reads wrong unless the block is fixed up: its
// length would send the walk astray and the rest of the block would be
// lost. Records and blocks are therefore fixed up once, then read.
#pragma once

#include "disk/disk_reader.h"
#include "ntfs/index.h"
#include "ntfs/mft_record.h"

#include <algorithm>
#include <array>
#include <cstdint>

// What an index entry is to the listing of the folder `directory`.
enum class ChildVerdict {
    Child,        // a child to list
    Skip,         // not a child (another parent, a DOS name, a system file)
    EndOfEntries, // the entry that ends the root, or the block
};

// Entries of $INDEX_ROOT: record number 0 ends them; a child is any entry
// whose record is not the root directory (5), whose name is not a DOS
// name and whose parent is `directory`.
ChildVerdict isRootChild(const IndexEntry &entry, uint32_t directory);
// Entries of an index block: record number 0 ends the block, except the
// $MFT entry of the root directory (reference 0, name "$M…"), which is
// stepped over; a child's record lies above the system records (0..20),
// its parent is `directory` and its name is not a DOS name.
ChildVerdict isBlockChild(const IndexEntry &entry, uint32_t directory);

// A copy of the record with the last word of each sector replaced by its
// update-sequence entry (0x32 for 510, 0x34 for 1022).
MftRecord fixedUpRecord(const MftRecord &record);
// The same fix-up on a 4096-byte index block in place: the word at 512k - 2
// becomes the array entry at 0x2A + 2(k - 1), k = 1..8.
void fixUpIndexBlock(std::array<uint8_t, kBlockBytes> &block);

// A damaged runlist can claim any number of clusters; a directory of ten
// million names fills well under 1 GiB of index blocks, so no walk reads
// more blocks than that.
constexpr uint64_t kMaxFixedIndexBlocks = (uint64_t(1) << 30) / kBlockBytes;

// Reads the index blocks of an $INDEX_ALLOCATION whose runs are `runs`:
// the runs are taken as one stream of clusters and block k is the 4096
// bytes at stream offset k x 4096, read piece by piece from the runs that
// hold it. On volumes with clusters of 4 KiB or more every block lies in
// one run; with smaller clusters a block may begin in one run and end in
// the next, and reading 4096 bytes from the first run alone would take
// foreign sectors for its end. Blocks without "INDX" (or that cannot be
// read in full) are skipped; the others are fixed up and walked with
// walkIndexBlock. Returns false when the visitor asked to stop.
template <typename Runs>
bool walkFixedIndexBlocks(DiskReader &reader, const Runs &runs, int64_t sectorsPerCluster,
                          const IndexEntryVisitor &visit)
{
    std::array<uint8_t, kBlockBytes> buffer;
    const ByteView block(buffer.data(), buffer.size());
    if (sectorsPerCluster <= 0)
        return true;
    const uint64_t clusterBytes = uint64_t(sectorsPerCluster) * kSectorBytes;
    uint64_t blocksRead = 0;
    uint64_t filled = 0; // bytes of the current block gathered so far
    bool readable = true;
    for (const auto &run : runs) {
        if (run.clusterCount <= 0)
            continue;
        uint64_t runBytes = 0;
        if (__builtin_mul_overflow(uint64_t(run.clusterCount), clusterBytes, &runBytes))
            runBytes = kMaxFixedIndexBlocks * kBlockBytes;
        const uint64_t runByte = sectorToByte(uint64_t(run.firstSector));
        for (uint64_t offset = 0; offset < runBytes;) {
            const uint64_t take = std::min<uint64_t>(kBlockBytes - filled, runBytes - offset);
            if (run.sparse)
                readable = false;
            else if (!reader.read(runByte + offset, buffer.data() + filled, size_t(take)))
                readable = false;
            filled += take;
            offset += take;
            if (filled < kBlockBytes)
                continue;
            if (blocksRead++ >= kMaxFixedIndexBlocks)
                return true;
            if (readable && isIndexBlock(block)) {
                fixUpIndexBlock(buffer);
                if (walkIndexBlock(block, visit) == WalkStep::Stop)
                    return false;
            }
            filled = 0;
            readable = true;
        }
    }
    return true;
}
