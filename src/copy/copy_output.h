// Where the copy's folders and files are made: below the destination the
// copy opened (its CopyRun's destination), never through a link, never over an
// existing file. What cannot be made is a failure of that item, kept in
// the run's failures, and the copy goes on with the next.
//
// Names of files and folders come from the disk and are outside input:
// every name written goes through outputName, so no record can make a
// path that leaves the destination folder.
#pragma once

#include "copy/cluster_writer.h"
#include "copy/copy_run.h"
#include "engine/engine_state.h"
#include "ntfs/record_times.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>

// `name` as one path component under a destination folder (safeName's
// PathComponent; the volume root's own "." when volumeRoot is set).
QString outputName(const QString &name, bool volumeRoot = false);

// What a copied file or folder is made for: the item (a record of the
// volume being copied, or a row of the tree) and its name on the disk.
// Two items whose names become one output name in one folder do not share
// it: the later takes a numbered name ("名字 (2).txt") and the copy lists
// it among the run's renames.
struct CopySource {
    QString key;  // empty: no item (the destination folder itself)
    QString name; // the name as the disk or the tree gives it
};
CopySource recordSource(int32_t recordNumber, const QString &name);

// Creates the copy folder `path` (ending in a separator). An existing
// folder is no error; a link, a file in its place or any other failure is
// recorded and gives false: its contents are not copied. For an item
// (source.key not empty), a name that another item of this copy has is
// not shared: `path` becomes the folder's numbered name.
bool makeCopyFolder(CopyRun &run, QString &path, const CopySource &source = {});

// Opens `path` for writing with create-new semantics: an existing file
// (or link) is never opened, truncated or followed. For the copy the file
// is made below the destination of `run` and a failure is recorded; the
// preview files (no run) are made in the private preview folder. False
// when it fails.
bool createNewFile(CopyRun *run, QFile &file, const QString &path);

// A directory record in copy mode: destinationPath becomes destinationPath
// + name + "/" and that folder is made with makeCopyFolder. The root
// record's name "." makes the destination itself: copying a whole volume
// fills the destination folder. False when the folder cannot be made.
bool copyDirectoryFolder(CopyRun &run, QString &destinationPath, const QString &name, int32_t recordNumber);

// One file the copy or the preview writes. The copy's is written as a
// pending file below the destination and gets its real name only when all
// of it was written: a failed write, a stop or a crash never leaves a cut
// file under a real name, and a name already there is never replaced (a
// copy run again into the same folder writes what is missing). The
// preview's (no run) is a new file in the preview folder.
class OutputFile {
public:
    // `run`: the copy the file is written for (below its destination, a
    // failure recorded for its report); none: the preview file.
    OutputFile(EngineState &state, CopyRun *run) : state_(state), run_(run) {}
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Opens `path`. False when nothing is to be written: a copy's file
    // already there (kept; no failure) or one that cannot be created (a
    // failure, recorded). A copy's file for an item whose name another
    // item of the copy has takes a numbered name (see CopySource).
    bool open(const QString &path, const CopySource &source = {});
    // The same for a file of `sizeBytes` bytes, written through target():
    // a small file of a copy's folder walk is gathered in memory and, when
    // finished, handed to the destination's writer thread where it can be
    // (see DestinationWriter::queueFile). It then counts as written, and
    // settleQueuedFiles says later if it was not.
    bool open(const QString &path, const CopySource &source, uint64_t sizeBytes);
    // A file whose bytes are all here (a resident value): open, write and
    // finish in one, through the writer thread where it can be. True when
    // the file is there or on its way.
    bool writeWhole(const QString &path, const CopySource &source, const QByteArray &bytes,
                    const std::optional<RecordTimes> &times);
    bool isOpen() const { return fd() >= 0 || pending_.folder != nullptr; }
    // The descriptor the contents writers write to (the copy's pending
    // file, written without a QFile around it; the preview's QFile); -1
    // when not open, or gathered in memory.
    int fd() const { return run_ ? pending_.fd : file_.isOpen() ? file_.handle() : -1; }
    // Where the contents writers write: the descriptor, or the memory of a
    // file gathered whole.
    OutputTarget target() { return pending_.folder ? OutputTarget(whole_) : OutputTarget(fd()); }
    // Writes all of `bytes`; a failure is remembered for finish.
    void write(const QByteArray &bytes);

    // Completes the file after its data was written with `result`: a
    // failed write discards it and records the failure; otherwise it gets
    // its name and `times`, and what `result` says was damaged is recorded
    // for the report. True when the file is there.
    bool finish(const ClusterWriteResult &result, const std::optional<RecordTimes> &times = std::nullopt);
    bool finish(const std::optional<RecordTimes> &times = std::nullopt) { return finish(ClusterWriteResult(), times); }

    const QString &path() const { return path_; }

private:
    bool openAs(const QString &path, const CopySource &source, bool whole);

    EngineState &state_;
    CopyRun *const run_;
    CopySource source_;
    QFile file_; // the preview's file (a copy writes through pending_)
    PendingFile pending_;
    QString path_;
    QString writeError_;
    QByteArray whole_; // the bytes of a file gathered whole
};

// The times a copy gives a file or folder, from its record's times; none
// when neither converts.
std::optional<DestinationTimes> destinationTimes(const RecordTimes &times);

// Gives the copy folder `path` its record's times, after its contents
// were written (a file written into a folder changes the folder's time).
void setCopyFolderTimes(CopyRun &run, const QString &path, const std::optional<RecordTimes> &times);

// Adds `result`'s damage of the file at `path` to the copy's report.
void recordDamage(CopyRun &run, const QString &path, const ClusterWriteResult &result);

// Waits for the files handed to the destination's writer thread and
// records those that are not there among the copy's failures (a name
// another file took meanwhile too: that file is kept, this one is not
// written), taking them off the files written. Called before anything else is added to the
// copy's lists, so they keep the order of the walk, and before the
// destination is closed.
void settleQueuedFiles(CopyRun &run);
