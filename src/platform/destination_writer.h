// Where a copy creates its folders and files: below one destination folder,
// each one relative to its parent folder's open descriptor, never through a
// link. The destination may be a folder others can write to; a link planted
// there (or swapped in for a folder while the copy runs) must not lead the
// copy anywhere else, such as onto the drive being recovered.
#pragma once

#include <QFile>

#include <QByteArray>
#include <QString>
#include <QStringRef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/types.h>
#include <utility>
#include <vector>

// A file's or folder's times as the destination keeps them: seconds and
// nanoseconds since 1970-01-01 UTC (seconds may be negative).
struct DestinationTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};
struct DestinationTimes {
    DestinationTime accessed;
    DestinationTime modified;
};

// Which item of the copy a file or folder name is for, and the names it
// takes instead when another item of the same copy has the name already
// (two names of the disk that become one output name: names shortened to
// fit 255 bytes, "/" made "_", names that differ only in case on a
// destination that does not tell case apart). A name taken before the copy
// started is no such collision: it is kept as it is.
struct NameClaim {
    QString source;                       // the item asking; the same item asking again gets its name again
    std::function<QString(int)> numbered; // its `number`th name (2, 3, …)
};

// A folder's descriptor of its own, for the files handed to the writer
// thread: the folder walk closes its descriptors as it goes on.
struct HeldFolder;

// A file being written: an unnamed file (or one under a temporary name) in
// its folder, which gets its real name only when all of it is written. A
// copy stopped at any moment leaves no partial file under a real name.
struct PendingFile {
    int fd = -1;
    QString path;        // the real path it will have
    QByteArray tempName; // its temporary name in the folder; empty when unnamed
    NameClaim claim;     // who it is for (see startFile)
    int number = 1;      // which of the claim's names `path` ends in
    // A file named but not yet created, to be written whole by queueFile:
    // its folder and its name there.
    std::shared_ptr<HeldFolder> folder;
    QByteArray name;
};

// A file handed to queueFile that is not there in the end, and why.
struct QueuedFailure {
    QString path;
    QString reason;
    bool existingFile = false; // another file took the name meanwhile (kept; no failure)
};

// The writer thread of a destination (see queueFile).
class DestinationQueue;

class DestinationWriter {
public:
    DestinationWriter();
    ~DestinationWriter();
    DestinationWriter(const DestinationWriter &) = delete;
    DestinationWriter &operator=(const DestinationWriter &) = delete;

    // Opens the chosen folder once; every later path is resolved below it.
    // The folder itself is the user's choice and may be reached through a
    // link; nothing below it is. False (with the reason) when it cannot be
    // opened as a folder or cannot be written into (a read-only file
    // system, no permission to make entries in it).
    bool open(const QString &rootFolder, QString *reason = nullptr);
    void close();
    bool isOpen() const { return rootFd_ >= 0; }
    // True when `path` lies below the opened folder (by its text).
    bool holds(const QString &path) const;

    // Creates the folder `path` (a trailing "/" is allowed). An existing
    // folder is fine; a link, a file or anything else in its place is a
    // failure, and so is a path that does not lie below the root or runs
    // through a link.
    //
    // With a claim, a name that another item of this copy took (a file or
    // a folder) is not shared: the folder takes the claim's next free
    // numbered name instead. madePath is then the folder's path as made
    // (ending in "/"); `renamed` is set when this call gave the item a
    // numbered name.
    bool makeFolder(const QString &path, QString *reason = nullptr, const NameClaim *claim = nullptr,
                    QString *madePath = nullptr, bool *renamed = nullptr);

    // Creates the file `path` with create-new semantics (an existing name,
    // link or not, is never opened) and returns its open descriptor, which
    // the caller owns; -1 (with the reason) on failure. When an ordinary
    // file already holds the name, existingFile is set (an earlier copy
    // wrote it; it is kept as it is).
    int createFile(const QString &path, QString *reason = nullptr, bool *existingFile = nullptr);

    // Starts the file `path`: when nothing holds the name yet, a pending
    // file in its folder (unnamed where the file system allows it, else
    // under a temporary name) that the caller writes through pending.fd.
    // An ordinary file already holding the name is kept: false with
    // existingFile set. A link or anything else there is a failure.
    //
    // With a claim, a name another item of this copy took is passed over
    // for the claim's next numbered name (pending.path says which); the
    // same item asking again (a damaged index naming it twice) gets false
    // with existingFile set, as its file is there.
    //
    // With whole set, a file whose bytes the caller has in full and hands
    // to queueFile: when the destination allows it (unnamed files, names
    // told apart by case) and the file takes its own name, it is named as
    // above but not created (pending.folder is set, pending.fd stays -1).
    bool startFile(const QString &path, PendingFile &pending, QString *reason = nullptr, bool *existingFile = nullptr,
                   const NameClaim *claim = nullptr, bool whole = false);
    // Hands a file startFile named for a whole write to the writer thread,
    // which creates it unnamed, writes `bytes`, sets its times, gives it
    // its name (never replacing one) and closes it, the same steps
    // finishFile takes, while the caller reads the next files. Files and
    // folder times are done in the order they were handed over; a file
    // that does not get there is one of settle's failures.
    void queueFile(PendingFile &pending, QByteArray bytes, const DestinationTimes *times);
    // Creates a file startFile named for a whole write after all, to be
    // written through pending.fd and finished with finishFile. False (with
    // the reason) when it cannot be created.
    bool openPending(PendingFile &pending, QString *reason = nullptr);
    // Waits until the writer thread has done all it was handed; the files
    // that are not there, in order.
    std::vector<QueuedFailure> settle();
    // Gives a pending file its real name, never replacing what took the
    // name meanwhile (then existingFile is set and the pending file is
    // removed), sets its times when given, and closes it. False (with the
    // reason) when it fails; nothing is left under a temporary name. A
    // claimed file whose name an item of this copy took meanwhile in a
    // folder this copy made (a name that differs only in case, on a
    // destination that does not tell case apart) takes its next numbered
    // name; pending.path is the name it got.
    bool finishFile(PendingFile &pending, const DestinationTimes *times, QString *reason = nullptr,
                    bool *existingFile = nullptr);
    // Closes and removes a pending file (a failed write, a stop).
    void discardFile(PendingFile &pending);

    // Sets the times of the folder `path` (not of the destination itself).
    // While the writer thread has files, after them, on that thread (its
    // files in the folder change the folder's times).
    bool setFolderTimes(const QString &path, const DestinationTimes &times, QString *reason = nullptr);

    // The prefix of temporary names; files named so in a folder the copy
    // writes into are left from a copy that was stopped, and are removed.
    static const char *temporaryPrefix();

private:
    // A path below the root, cut into its folder and file names (views of
    // the path text; "." left out).
    using Components = std::vector<QStringRef>;
    // The descriptor of the folder that holds the last component of
    // `components`, opened along the way without following links; -1 on
    // failure. The chain of folders opened is kept for the next call (a
    // copy goes depth first), with only some of their descriptors open
    // (see chain_).
    int parentFolder(const Components &components, QString *reason);
    bool split(const QString &path, Components &components, QString *reason) const;
    void closeChainFrom(size_t depth);
    // The descriptor of chain_[index], opened again from the nearest open
    // folder above it when it was released; -1 on failure.
    int chainFd(size_t index, QString *reason);
    // Closes the descriptors of chain_ from `from` on that lie outside the
    // kept ones (see chain_).
    void releaseChain(size_t from);
    // The identity of the folder `name` in the folder `parent` (0: the
    // root), the same for every path that names it.
    uint64_t folderId(uint64_t parent, const QString &name);
    // The identity of the folder that holds the last component, once
    // parentFolder opened it.
    uint64_t parentId(const Components &components) const;
    // The folder path of the first `depth` components, ending in "/".
    QString folderPath(const Components &components, size_t depth) const;
    // The folder of a file path and the file's name in it; -1 on failure.
    int fileParent(const QString &path, QByteArray &name, QString *reason);
    // Removes files left under temporary names in an existing folder.
    void removeLeftovers(int folderFd);
    // The name a new file of `claim` (or none) takes in folder `parent`
    // (open as parentFd): `name` itself or, taken by another item of the
    // copy, a numbered one (`number` counts from 1). False when a file of
    // that name is there already (existingFile) or no free name is left.
    bool claimFreeName(int parentFd, uint64_t parent, const NameClaim *claim, QString &name, int &number,
                       QString *reason, bool *existingFile);
    // Creates the pending file in parentFd: unnamed where the file system
    // makes unnamed files, else under a temporary name of this copy's.
    bool createPending(int parentFd, PendingFile &pending, QString *reason);
    // Gives a temporarily named file its name without replacing anything.
    bool renameNoReplace(int parentFd, const QByteArray &from, const QByteArray &to, int *error);
    // Gives the pending file the name `name` in parentFd, never replacing.
    bool namePending(int parentFd, const PendingFile &pending, const QByteArray &name, int *error);
    // The key of name `name` in the folder `parent` (folderId) among the
    // claimed names: folded when the destination does not tell case apart.
    std::pair<uint64_t, QString> claimKey(uint64_t parent, const QString &name) const;
    // Whether the file system of folder fd finds a name by another case.
    static bool foldsCase(int folderFd);

    int rootFd_ = -1;
    QString root_;
    // The folders below the root opened last, outermost first. A chain as
    // deep as a tree can go would hold more descriptors than a process may
    // open: only the innermost kKeptInner and every kCheckpoint-th keep
    // theirs; a released one is opened again from the nearest open folder
    // above it when the walk climbs back to it.
    struct OpenFolder {
        QString name;
        int fd;      // -1 while released
        uint64_t id; // folderId
    };
    std::vector<OpenFolder> chain_;
    // Every folder a path named, by its folder and name: a folder's
    // identity costs its name, not its whole path.
    std::map<std::pair<uint64_t, QString>, uint64_t> folderIds_;
    // Folders this writer made (folderId): nothing else writes in them, so
    // a file's name there needs no look before it is written (naming it
    // still never replaces one).
    std::set<uint64_t> madeFolders_;
    // The names of files and folders this copy took or kept (claimKey),
    // with the item each is for.
    std::map<std::pair<uint64_t, QString>, QString> claims_;
    // Whether the destination finds names by another case (FAT, exFAT).
    bool foldsCase_ = false;
    // The descriptor of the folder `id` (open as parentFd) of its own, for
    // the writer thread; the last one is kept for the folder's next file.
    std::shared_ptr<HeldFolder> heldFolder(uint64_t id, int parentFd, QString *reason);
    std::shared_ptr<HeldFolder> held_;
    uint64_t heldId_ = 0;
    // The file system of the destination folder (its st_dev).
    dev_t rootDevice_ = dev_t(-1);
    std::unique_ptr<DestinationQueue> queue_;
    // Whether the destination's file system refused unnamed files once,
    // and whether it made one when the destination was opened.
    bool unnamedRefused_ = false;
    bool unnamedMade_ = false;
    // Whether the kernel refused to link an unnamed file by its descriptor
    // alone once (it is then linked through /proc).
    bool emptyPathRefused_ = false;
    uint64_t temporaryCounter_ = 0;
};

// Why a write to the open descriptor `fd` wrote less than it was given,
// when the file system said nothing: a full destination ("No space left on
// device", as the system says it) or a write cut short for a reason not
// known.
QString shortWriteReason(int fd);
