// Where a copy creates its folders and files: below one destination folder,
// each one relative to its parent folder's open descriptor, never through a
// link. The destination may be a folder others can write to; a link planted
// there (or swapped in for a folder while the copy runs) must not lead the
// copy anywhere else, such as onto the drive being recovered.
#pragma once

#include <QString>
#include <vector>

class DestinationWriter {
public:
    DestinationWriter() = default;
    ~DestinationWriter();
    DestinationWriter(const DestinationWriter &) = delete;
    DestinationWriter &operator=(const DestinationWriter &) = delete;

    // Opens the chosen folder once; every later path is resolved below it.
    // The folder itself is the user's choice and may be reached through a
    // link; nothing below it is. False (with the reason) when it cannot be
    // opened as a folder.
    bool open(const QString &rootFolder, QString *reason = nullptr);
    void close();
    bool isOpen() const { return rootFd_ >= 0; }
    // The folder as opened, without a trailing separator.
    const QString &root() const { return root_; }
    // True when `path` lies below the opened folder (by its text).
    bool holds(const QString &path) const;

    // Creates the folder `path` (a trailing "/" is allowed). An existing
    // folder is fine; a link, a file or anything else in its place is a
    // failure, and so is a path that does not lie below the root or runs
    // through a link.
    bool makeFolder(const QString &path, QString *reason = nullptr);

    // Creates the file `path` with create-new semantics (an existing name,
    // link or not, is never opened) and returns its open descriptor, which
    // the caller owns; -1 (with the reason) on failure. When an ordinary
    // file already holds the name, existingFile is set (an earlier copy
    // wrote it; it is kept as it is).
    int createFile(const QString &path, QString *reason = nullptr, bool *existingFile = nullptr);

private:
    // The descriptor of the folder that holds the last component of
    // `components`, opened along the way without following links; -1 on
    // failure. Kept open for the next call (a copy goes depth first).
    int parentFolder(const std::vector<QString> &components, QString *reason);
    bool split(const QString &path, std::vector<QString> &components, QString *reason) const;
    void closeChainFrom(size_t depth);

    int rootFd_ = -1;
    QString root_;
    // The folders below the root opened last, outermost first.
    struct OpenFolder {
        QString name;
        int fd;
    };
    std::vector<OpenFolder> chain_;
};
