// The one walk over a volume's folders. A record is read, found to be a
// file or a folder (by its own attributes or through the records its
// attribute list names), and handed to a visitor; a folder's children are
// found in its index (root and allocation blocks, its own or kept in
// extension records), filtered for a folder in use (engine/live_index.h)
// and handed on in index order, under the name the index entry gives each
// (a file with hard links has one per entry). What is done with them is
// the visitor's: listing rows into the tree, copying, previewing, measuring.
#pragma once

#include "engine/engine_state.h"
#include "engine/folder_visits.h"
#include "ntfs/mft_record.h"
#include "volume/volume.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// A file or folder record as the walk found it.
struct WalkedRecord {
    RecordNumber number;
    // The name shown for it: the index entry's when there is one, else the
    // record's own, with the recycle bin's names applied.
    QString name;
    // Its base record, fixed up.
    const MftRecord *base = nullptr;
    // A file whose $DATA lies in another record (named by its attribute
    // list): that record.
    std::optional<RecordNumber> dataRecord;
};

// A child as its folder's index entry names it: record, the sequence
// number the entry expects, and the name the folder knows it by.
struct FolderChild {
    RecordNumber record;
    uint16_t sequence = 0;
    QString name;
};

// What a walk of one command has passed: each folder record is walked once
// per volume, however many index entries name it.
struct WalkGuard {
    FolderVisits folders;
};

class FolderVisitor {
public:
    virtual ~FolderVisitor() = default;
    // A record the walk read and checked, before it is looked at.
    virtual void recordRead() {}
    // A record the walk was to read (named `indexName` by its folder's
    // index, or by the row the command was given) that did not read: one
    // that is there but could not be read whole (losesRecord), or, where
    // the walk starts (depth 0), any record that did not read. Below the
    // start, records the map does not hold and other records' bytes
    // (entries an index left behind) are passed over silently.
    virtual void lostRecord(RecordNumber, const QString &, RecordProblem) {}
    // A file record.
    virtual void file(const WalkedRecord &file) = 0;
    // A folder about to be walked; false: it is not walked, and
    // leaveFolder is not called for it.
    virtual bool enterFolder(const WalkedRecord &folder) = 0;
    // The folder was entered before in this command: its children are not
    // walked again. leaveFolder follows.
    virtual void repeatedFolder(const WalkedRecord &) {}
    // A child of the folder entered last, which lies `depth` folder levels
    // down (what walkRecord is given to walk the child in turn).
    virtual void child(const FolderChild &child, int32_t depth) = 0;
    // Index blocks of the folder entered last that could not be read.
    virtual void unreadableIndex(uint64_t) {}
    // The folder entered is done (walked: its children were walked).
    virtual void leaveFolder(const WalkedRecord &, bool) {}
    // A folder past kMaxFolderDepth levels: not walked. `name` is its
    // index entry's name (empty when the walk started from it).
    virtual void tooDeep(RecordNumber, const QString &, int32_t) {}
    // Children handed on a batch at a time, their records read ahead in
    // runs of neighbours (a listing, a copy), instead of one by one as found.
    virtual bool batched() const { return false; }
};

// Walks record `record` of `volume` (every read of the walk goes through
// the volume; the state is the walk's seam to the user, its stop flag and
// the tree): a file goes to visitor.file, a
// folder is entered and its children handed to visitor.child (which may
// walk them in turn, one level deeper). indexName: the name the parent
// folder's index entry gives it; empty for its own first name. depth: the
// folder levels above it (0 where a command starts).
void walkRecord(EngineState &state, Volume &volume, RecordNumber record, const QString &indexName, int32_t depth,
                FolderVisitor &visitor, WalkGuard &guard);

// A record's attribute list read for the walk: the name (from the record
// the list names for $FILE_NAME), the record of the file's $DATA, or those
// of the folder's index root and allocation. Nothing found when the list
// names none of them.
struct ListedRecord {
    bool usable = true;      // false: a resident list without a $FILE_NAME entry, or an unreadable one
    bool unreadable = false; // a non-resident list a part of which could not be read
    QString name;
    // The creation and last access times of that $FILE_NAME, when the
    // record holding it has one.
    std::optional<std::pair<uint64_t, uint64_t>> nameTimes;
    std::optional<RecordNumber> dataRecord;
    std::optional<RecordNumber> rootRecord;
    std::vector<RecordNumber> allocationRecords; // distinct, in list order
    bool isFolder() const { return rootRecord || !allocationRecords.empty(); }
};
// The list of `base` at record position `listAttribute`.
ListedRecord readListedRecord(Volume &volume, const MftRecord &base, uint64_t listAttribute);

// The data size of the file whose $DATA lies in record dataRecord: the
// value length when resident, the data size when not; none without $DATA.
std::optional<uint64_t> extensionDataSize(Volume &volume, RecordNumber dataRecord);
