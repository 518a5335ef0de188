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

#include "engine/engine_state.h"
#include "ntfs/index.h"
#include "ntfs/mft_record.h"
#include "platform/disk_reader.h"
#include "volume/non_resident.h"

#include <QString>
#include <cstdint>
#include <optional>

class QStandardItem;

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

// A folder whose index blocks could not all be read (unreadableBlocks of
// them, past the end of a cut image or on bad sectors): the children they
// name are missing, and the folder must not pass for one that holds only
// what was listed. Listing: its row (folderRow) gets a tooltip that says
// so and the status line a note.
void noteUnreadableListing(EngineState &state, QStandardItem *folderRow, uint64_t unreadableBlocks);
// The tooltip of such a folder's row.
QString unreadableIndexTip(uint64_t unreadableBlocks);
// A folder of which `lost` children were named by its index but their
// records could not be read whole: its row (folderRow) gets a tooltip that
// says so (after one it has) and the status line a note.
void noteLostChildren(EngineState &state, QStandardItem *folderRow, uint64_t lost);

// Record N of the volume, checked, as a fixed-up copy; none when it is
// missing or fails its checks.
std::optional<MftRecord> readFixedUpRecord(Volume &volume, uint32_t recordNumber);
