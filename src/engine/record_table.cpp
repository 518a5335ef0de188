/*
 * Keeps records in two tiers, whole entries and bare flags, both stored as plain vectors that are
 * appended to while numbers rise. Numbers that arrive out of order go to a side map or mark the
 * flags unsorted, and seal folds everything back into sorted vectors. Lookups work before and
 * after seal, but a whole entry takes precedence over bare flags for the same number.
 */
#include "engine/record_table.h"

#include <algorithm>

void RecordTable::clear()
{
    entries_ = {};
    late_.clear();
    flagsOnly_ = {};
    flagsSorted_ = true;
    nameBytes_ = 0;
}

RecordEntry *RecordTable::find(uint32_t r)
{
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), r,
                                     [](const Kept &kept, uint32_t number) { return kept.number < number; });
    if (at != entries_.end() && at->number == r)
        return &at->entry;
    // A number is in entries_ or in late_, not both, because entry() makes one only after this
    // lookup has failed.
    const auto late = late_.find(r);
    return late == late_.end() ? nullptr : &late->second;
}

const RecordEntry *RecordTable::find(uint32_t r) const
{
    return const_cast<RecordTable *>(this)->find(r);
}

RecordEntry &RecordTable::entry(uint32_t r)
{
    if (RecordEntry *found = find(r))
        return *found;
    RecordEntry made;
    // Flags kept alone before are looked up while that is cheap, else
    // moved over by seal.
    made.flags = flagsSorted_ ? flags(r) : -1;
    // Appending only higher numbers keeps entries_ fit for binary search: after 5 and 9, 12 is
    // appended while 7 goes to late_.
    if (entries_.empty() || entries_.back().number < r) {
        entries_.push_back({r, std::move(made)});
        return entries_.back().entry;
    }
    return late_.emplace(r, std::move(made)).first->second;
}

void RecordTable::keepFlags(uint32_t r, int32_t flags)
{
    if (RecordEntry *found = find(r)) {
        found->flags = flags;
        return;
    }
    // An equal number also counts as out of order, so that seal drops the duplicate.
    if (!flagsOnly_.empty() && flagsOnly_.back().number >= r)
        flagsSorted_ = false;
    flagsOnly_.push_back({r, flags});
}

int32_t RecordTable::flags(uint32_t r) const
{
    if (const RecordEntry *found = find(r))
        return found->flags;
    const auto less = [](const Flags &f, uint32_t number) { return f.number < number; };
    if (flagsSorted_) {
        const auto at = std::lower_bound(flagsOnly_.begin(), flagsOnly_.end(), r, less);
        return at != flagsOnly_.end() && at->number == r ? at->flags : -1;
    }
    // Before seal, out of order: the last record read under the number.
    for (auto at = flagsOnly_.rbegin(); at != flagsOnly_.rend(); ++at)
        if (at->number == r)
            return at->flags;
    return -1;
}

void RecordTable::seal()
{
    if (!late_.empty()) {
        std::vector<Kept> merged;
        merged.reserve(entries_.size() + late_.size());
        auto late = late_.begin();
        // Merges two ascending sequences: 5, 9, 12 with a late 7 gives 5, 7, 9, 12.
        for (Kept &kept : entries_) {
            for (; late != late_.end() && late->first < kept.number; ++late)
                merged.push_back({late->first, std::move(late->second)});
            merged.push_back(std::move(kept));
        }
        for (; late != late_.end(); ++late)
            merged.push_back({late->first, std::move(late->second)});
        entries_ = std::move(merged);
        late_.clear();
    }
    if (!flagsSorted_) {
        // A number read twice keeps the flags read last.
        std::stable_sort(flagsOnly_.begin(), flagsOnly_.end(),
                         [](const Flags &a, const Flags &b) { return a.number < b.number; });
        std::vector<Flags> unique;
        for (const Flags &f : flagsOnly_) {
            // The stable sort left equal numbers in reading order, so overwriting keeps the last:
            // (4,1), (2,0), (4,3) ends as (2,0), (4,3).
            if (!unique.empty() && unique.back().number == f.number)
                unique.back() = f;
            else
                unique.push_back(f);
        }
        flagsOnly_ = std::move(unique);
        flagsSorted_ = true;
    }
    // A record kept whole as well keeps its flags there.
    flagsOnly_.erase(std::remove_if(flagsOnly_.begin(), flagsOnly_.end(),
                                    [this](const Flags &f) {
                                        RecordEntry *whole = find(f.number);
                                        // Only an entry still at -1 takes the bare flags;
                                        // keepFlags writes straight into an existing entry, so
                                        // flags set there are the newer ones.
                                        if (whole && whole->flags == -1)
                                            whole->flags = f.flags;
                                        return whole != nullptr;
                                    }),
                     flagsOnly_.end());
}

uint64_t RecordTable::bytes() const
{
    // Vectors count by capacity, since their spare room is allocated as well.
    return uint64_t(entries_.capacity()) * sizeof(Kept) + uint64_t(late_.size()) * kLateNodeBytes
        + uint64_t(flagsOnly_.capacity()) * sizeof(Flags) + nameBytes_;
}
