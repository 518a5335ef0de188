// The record table of a volume's deleted-file detection, filled by one
// pass over every record, then read by the placing of deleted records, the
// recycle-bin path repair and the listing of a recycle bin's deleted files.
//
// The table grows with the records the pass actually finds, never with a
// count that the volume or a record file claims: a record whose bytes are
// no MFT record costs nothing, a file in use or a deleted record without a
// name keeps only its number and flags (8 bytes), and only directories,
// deleted records with a name and the recycle bin's files keep a whole
// entry. What it holds is counted against a memory budget.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <vector>

class QStandardItem;

struct RecordEntry {
    // -1 until the record was read, else its header flags (0 deleted file,
    // 1 file, 2 deleted directory, 3 directory).
    int32_t flags = -1;
    // Parent directory's record number, from $FILE_NAME; 0 until set.
    uint32_t parent = 0;
    // Data size (48 bits); 0 until set.
    uint64_t size = 0;
    QString name;
    // The result-tree row made for the record. Valid only while the tree
    // that holds it lives: resetting the tree empties the table.
    QStandardItem *row = nullptr;
};

// What the table may hold. A 2 TB volume full of small files has some
// tens of millions of records; most are files in use (8 bytes each), a
// few million are directories or deleted files with a name (an entry and
// its name, about 100 bytes): well inside 1 GiB. A table past it comes from
// an MFT larger than any real one (or one forged), and the pass stops.
constexpr uint64_t kRecordTableBudgetBytes = uint64_t(1) << 30;

class RecordTable {
public:
    // Forgets every record; the budget stays.
    void clear();
    bool empty() const { return entries_.empty() && late_.empty() && flagsOnly_.empty(); }

    // The whole entry kept for record r, or null.
    RecordEntry *find(uint32_t r);
    const RecordEntry *find(uint32_t r) const;
    // The whole entry of record r, made (with the flags known so far) when
    // there is none yet. A reference stays valid until the next entry is
    // made.
    RecordEntry &entry(uint32_t r);
    // Record r is a file in use or a deleted record without a name: only
    // its flags are kept (into its whole entry when it has one).
    void keepFlags(uint32_t r, int32_t flags);
    // The flags of record r: -1 for a record the pass did not keep.
    int32_t flags(uint32_t r) const;

    // Ends the pass: every entry and flag in record-number order, so that
    // forEachEntry visits them in order and lookups stay fast.
    void seal();
    // Every whole entry, in record-number order (after seal).
    template <typename Visit>
    void forEachEntry(Visit visit)
    {
        for (Kept &kept : entries_)
            visit(kept.number, kept.entry);
    }
    size_t entryCount() const { return entries_.size() + late_.size(); }

    // Counts a name's characters against the budget.
    void countName(const QString &name) { nameBytes_ += uint64_t(name.size()) * 2 + kNameOverheadBytes; }
    // About how many bytes the table holds.
    uint64_t bytes() const;
    bool overBudget() const { return bytes() > budgetBytes; }
    uint64_t budgetBytes = kRecordTableBudgetBytes;

private:
    struct Kept {
        uint32_t number;
        RecordEntry entry;
    };
    struct Flags {
        uint32_t number;
        int32_t flags;
    };
    // The heap block of a QString besides its characters.
    static constexpr uint64_t kNameOverheadBytes = 32;
    // A node of the map of entries made out of order.
    static constexpr uint64_t kLateNodeBytes = sizeof(RecordEntry) + 48;

    // Entries in ascending record numbers while the pass reads the MFT in
    // order; an entry for a lower number than the last (an extent map out
    // of order, a list naming an earlier record) waits in late_ until seal.
    std::vector<Kept> entries_;
    std::map<uint32_t, RecordEntry> late_;
    std::vector<Flags> flagsOnly_;
    bool flagsSorted_ = true;
    uint64_t nameBytes_ = 0;
};
