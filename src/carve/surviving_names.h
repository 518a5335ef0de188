// Names back for files found by their bytes. A volume whose MFT is gone
// often keeps its folders' index blocks ("INDX"): each entry holds a copy
// of a file's $FILE_NAME (name, parent folder, data size, times). The
// search hands every intact block it passes to SurvivingNames; afterwards
// a found file whose type and exact size match exactly one entry takes
// that entry's name, folder path and times.
#pragma once

#include "ntfs/bytes.h"
#include "ntfs/record_times.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

// Where a found file goes back to: folders from the top of the search's
// row, its own name and the times its entry held.
struct NamedPlace {
    QStringList folders;
    QString name;
    RecordTimes times;
};

// The folder under the search's row for files whose folder chain breaks
// (a folder whose own entry did not survive): one subfolder per such
// folder, named by its record number.
inline const QString kUnrootedFoldersName = QStringLiteral("丢失路径的目录");

// Entries kept at most: about 100 bytes each, so memory stays bounded
// however many index blocks a disk holds.
constexpr size_t kMaxSurvivingEntries = 1000000;
// Folder chains longer than this are taken for loops.
constexpr int kMaxNamedFolderDepth = 256;

class SurvivingNames {
public:
    // Reads the 4096 bytes at `block` when they are an intact index block;
    // true when they were one.
    bool addBlock(ByteView block);

    size_t entryCount() const { return entries_.size(); }

    // For a file of `extension` and `byteLength` bytes each, its place: set
    // when exactly one file entry matches it and no other file of the list
    // matches that entry too.
    std::vector<std::optional<NamedPlace>> placesFor(const std::vector<std::pair<const char *, uint64_t>> &files) const;

    // The folders from the root down to folder record `folder` (empty for
    // the root itself); a chain that breaks starts with kUnrootedFoldersName
    // and the record number of the first folder not known.
    QStringList folderPath(uint32_t folder) const;

private:
    struct Entry {
        QString name;
        uint32_t recordNumber = 0;
        uint32_t parentRecord = 0;
        uint64_t dataBytes = 0;
        RecordTimes times;
    };
    std::vector<Entry> entries_;
    // Each (record, parent, name, size) once: a block read twice or a
    // stale copy of it adds nothing.
    std::map<std::tuple<uint32_t, uint32_t, uint64_t, QString>, size_t> seen_;
    std::unordered_multimap<uint64_t, size_t> filesBySize_;
    // Folder record -> its first entry.
    std::unordered_map<uint32_t, size_t> folders_;
};

// Whether an entry's name fits a found file of type `extension` (the
// name's own extension, in any case, or one of its usual spellings).
bool extensionFits(const QString &name, const char *extension);
