/*
 * Turns the walk of one record into rows of the result tree. listRecord hands a visitor to
 * walkRecord, which calls it back for what it meets. The visitor keeps a stack of rows:
 * enterFolder pushes and leaveFolder pops, so the last one is the row new children go under. For a
 * whole tree, child starts a nested walk with the same visitor, which therefore shares that stack.
 */
#include "browse/folder_listing.h"

#include "browse/fill_child_row.h"
#include "engine/index_walk.h"
#include "engine/result_tree.h"
#include "ntfs/mft_record.h"

#include <QStandardItem>

#include <vector>

namespace {

class ListingVisitor final : public FolderVisitor {
public:
    ListingVisitor(EngineState &state, QStandardItem *row, Volume &volume, const ListingOptions &options)
        : state_(state), volume_(volume), options_(options), rows_{row}
    {
    }

    void file(const WalkedRecord &file) override
    {
        // Taken before the early return, so the first record met uses up the mark even when it
        // makes no row.
        const bool top = takeTop();
        QStandardItem *parent = rows_.back();
        if (!parent)
            return;
        if (file.dataRecord) {
            if (top && ownRow(file))
                parent->setCheckable(true);
            else
                addListedFileRow(state_, volume_, parent, *file.dataRecord, file.name, {}, file.number);
            return;
        }
        if (top && options_.givenRowIsRecord)
            parent->setCheckable(true);
        else
            addFileRow(state_, parent, file.name, {{ColRecordNumber, QString::number(file.number)}});
    }

    bool enterFolder(const WalkedRecord &folder) override
    {
        const bool top = takeTop();
        QStandardItem *row = rows_.back();
        if (!row)
            return false;
        // The root directory, or a record the given row stands for, reuses that row when met
        // first. Another folder gets its own, marked read because this walk lists its children.
        if (!(top && ownRow(folder)))
            row = addWalkedFolderRow(state_, row, folder.name, folder.number, QStringLiteral("Y"));
        row->setCheckable(true);
        row->setUserTristate(true);
        rows_.push_back(row);
        lost_.push_back(0);
        return true;
    }

    void leaveFolder(const WalkedRecord &, bool) override
    {
        // Reported before the pops, while both stacks still end in the folder being left.
        noteLostChildren(state_, rows_.back(), lost_.back());
        rows_.pop_back();
        lost_.pop_back();
    }

    void child(const FolderChild &child, int32_t depth) override
    {
        if (options_.wholeTree)
            walkRecord(state_, volume_, child.record, child.name, depth, *this, guard_);
        else if (!fillChildRow(state_, rows_.back(), volume_, child.record, child.name, options_.ticked))
            ++lost_.back();
    }

    // A child whose record is there but could not be read whole gets no
    // row; its folder says how many it lost.
    void lostRecord(RecordNumber, const QString &, RecordProblem problem) override
    {
        // lost_ is empty when the record asked for is itself lost: no folder was entered, so there
        // is no count to raise.
        if (losesRecord(problem) && !lost_.empty())
            ++lost_.back();
    }

    void unreadableIndex(uint64_t blocks) override { noteUnreadableListing(state_, rows_.back(), blocks); }

    bool batched() const override { return !options_.wholeTree; }

    WalkGuard &guard() { return guard_; }

private:
    // Whether this is the record the listing was asked for.
    bool takeTop()
    {
        const bool top = !started_;
        started_ = true;
        return top;
    }
    bool ownRow(const WalkedRecord &record) const { return record.number == kRootRecord || options_.givenRowIsRecord; }

    EngineState &state_;
    Volume &volume_;
    // A reference, so the options must outlive the visitor; in listRecord they last until the call
    // returns.
    const ListingOptions &options_;
    // The row of each folder being listed, innermost last; first the row
    // the listing was given.
    std::vector<QStandardItem *> rows_;
    // The children lost so far in each folder being listed (rows_ after the
    // first).
    std::vector<uint64_t> lost_;
    WalkGuard guard_;
    bool started_ = false;
};

} // namespace

void listRecord(EngineState &state, QStandardItem *row, Volume &volume, RecordNumber record,
                const ListingOptions &options)
{
    ListingVisitor visitor(state, row, volume, options);
    walkRecord(state, volume, record, QString(), options.depth, visitor, visitor.guard());
}
