#include "copy/record_copy.h"

#include "copy/copy_output.h"
#include "copy/file_writer.h"
#include "engine/index_walk.h"
#include "ntfs/record_times.h"

#include <vector>

namespace {

QString lostRecordReason(RecordProblem problem)
{
    switch (problem) {
    case RecordProblem::Damaged:
        return QStringLiteral("its file record is damaged (its sectors were not all written together); it is not "
                              "copied");
    case RecordProblem::Unreadable:
        return QStringLiteral("its file record could not be read; it is not copied");
    case RecordProblem::NotMapped:
    case RecordProblem::NotThis:
    case RecordProblem::None:
        break;
    }
    return QStringLiteral("its file record is no longer there (another record or none in its place); it is not "
                          "copied");
}

class CopyVisitor final : public FolderVisitor {
public:
    CopyVisitor(EngineState &state, CopyRun &run, Volume &volume, uint64_t mftStart, const QString &folder,
                WalkGuard &guard, const QString &rowName)
        : state_(state), run_(run), volume_(volume), mftStart_(mftStart), folders_{folder}, guard_(guard),
          rowName_(rowName)
    {
    }

    void file(const WalkedRecord &file) override
    {
        if (file.dataRecord)
            writeFileData(state_, run_, volume_, int32_t(*file.dataRecord), folders_.back(), file.name,
                          int32_t(file.number));
        else
            writeFileRecordData(state_, run_, volume_, *file.base, file.name, folders_.back(), int32_t(file.number),
                                mftStart_);
    }

    bool enterFolder(const WalkedRecord &folder) override
    {
        QString path = folders_.back();
        if (!copyDirectoryFolder(run_, path, folder.name, int32_t(folder.number)))
            return false;
        folders_.push_back(path);
        return true;
    }

    // A folder named again gets its folder but not its contents a second
    // time; a copied folder gets its times once everything in it is written.
    void leaveFolder(const WalkedRecord &folder, bool walked) override
    {
        if (walked)
            setCopyFolderTimes(run_, folders_.back(), recordTimes(folder.base->view()));
        folders_.pop_back();
    }

    void child(const FolderChild &child, int32_t depth) override
    {
        walkRecord(state_, volume_, child.record, child.name, depth, *this, guard_);
    }

    // A folder whose index blocks could not all be read is named among the
    // copy's damaged items: the files those blocks list are missing.
    void unreadableIndex(uint64_t blocks) override
    {
        if (blocks == 0)
            return;
        QString folder = folders_.back();
        if (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        settleQueuedFiles(run_);
        run_.damage.push_back(
            {folder,
             QStringLiteral("%1 index blocks of this folder could not be read; the files they list are not copied")
                 .arg(blocks)});
    }

    // A file or folder whose record did not read is named among what the
    // copy could not write.
    void lostRecord(RecordNumber record, const QString &name, RecordProblem problem) override
    {
        // The record the copy started from is named as its row is.
        settleQueuedFiles(run_);
        const QString shown = !name.isEmpty() ? name
            : !rowName_.isEmpty()             ? rowName_
                                              : QStringLiteral("record %1").arg(record);
        run_.failures.push_back({folders_.back() + outputName(shown), lostRecordReason(problem)});
    }

    // The records of a folder's files are read ahead in runs of neighbours.
    bool batched() const override { return true; }

    // A folder past the walk's depth bound is named, with its contents,
    // among what the copy could not write.
    void tooDeep(RecordNumber record, const QString &name, int32_t level) override
    {
        const QString shown = name.isEmpty() ? QStringLiteral("record %1").arg(record) : name;
        settleQueuedFiles(run_);
        run_.failures.push_back(
            {folders_.back() + outputName(shown),
             QStringLiteral("this folder lies %1 folders below where the copy started, past the %2 levels a copy "
                            "goes down; it and its contents are not copied")
                 .arg(level)
                 .arg(kMaxFolderDepth)});
    }

private:
    EngineState &state_;
    CopyRun &run_;
    Volume &volume_;
    const uint64_t mftStart_;
    // The copy folder of each folder being copied, innermost last; first
    // the folder the copy was given.
    std::vector<QString> folders_;
    WalkGuard &guard_;
    const QString rowName_;
};

class PreviewVisitor final : public FolderVisitor {
public:
    PreviewVisitor(EngineState &state, Volume &volume) : state_(state), volume_(volume) {}

    void file(const WalkedRecord &file) override
    {
        if (!file.dataRecord)
            previewFileRecordData(state_, volume_, *file.base, file.name, int32_t(file.number));
    }
    // A folder has no preview.
    bool enterFolder(const WalkedRecord &) override { return false; }
    void child(const FolderChild &, int32_t) override {}

private:
    EngineState &state_;
    Volume &volume_;
};

} // namespace

void copyRecordTo(EngineState &state, CopyRun &run, Volume &volume, uint64_t mftStart, RecordNumber record,
                  const QString &folder, const QString &name, WalkGuard &guard, const QString &rowName)
{
    CopyVisitor visitor(state, run, volume, mftStart, folder, guard, rowName);
    // Every file of the walk is there (or among the failures) when it
    // returns.
    const bool walking = run.walking;
    run.walking = true;
    walkRecord(state, volume, record, name, 0, visitor, guard);
    run.walking = walking;
    settleQueuedFiles(run);
}

void previewRecord(EngineState &state, Volume &volume, RecordNumber record)
{
    PreviewVisitor visitor(state, volume);
    WalkGuard guard;
    walkRecord(state, volume, record, QString(), 0, visitor, guard);
}
