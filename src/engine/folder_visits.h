// The folders one command has walked, by volume (its top-level row) and
// record. On a sound
// volume every folder has one parent and is reached once; a damaged index
// can name a folder again (itself, an ancestor, or one folder from
// thousands of entries), which would make a walk repeat its work without
// end or multiply it. Each command expands, measures or copies a folder
// record once per volume and counts the repeats it passed over.
#pragma once

#include "ntfs/mft_record.h"

#include <cstdint>
#include <set>
#include <utility>

// How many folder levels a walk of a volume's records (copy, size) goes
// down. Trees with long paths go several hundred levels deep; a damaged
// index can chain folders without end, and each level holds the walk's
// frame on the stack. A folder past the bound is not walked, and a copy
// names it among what it could not write.
constexpr int32_t kMaxFolderDepth = 1024;

class FolderVisits {
public:
    void clear()
    {
        seen_.clear();
        repeats_ = 0;
    }
    // True the first time; a later call for the same folder counts a repeat.
    bool firstVisit(uint64_t volume, RecordNumber recordNumber)
    {
        const bool first = seen_.insert({volume, recordNumber}).second;
        if (!first)
            ++repeats_;
        return first;
    }
    bool visited(uint64_t volume, RecordNumber recordNumber) const { return seen_.count({volume, recordNumber}) != 0; }
    uint64_t repeats() const { return repeats_; }

private:
    std::set<std::pair<uint64_t, RecordNumber>> seen_;
    uint64_t repeats_ = 0;
};
