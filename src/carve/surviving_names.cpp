/*
 * Collects file and folder entries from index blocks, then matches them to files found by their
 * bytes. addBlock fills entries_ and the maps that hold positions in it; placesFor looks files up
 * by size, and folderPath climbs the parent records to name their folders. Blocks need to be added
 * before placesFor is called, since a later one can bring a missing folder or a second match that
 * makes a name ambiguous.
 */
#include "carve/surviving_names.h"

#include "ntfs/file_name.h"
#include "ntfs/index.h"
#include "ntfs/mft_record.h"
#include "platform/disk_reader.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Spellings of one type's extension; the first is what the search names it.
const std::vector<std::vector<const char *>> kExtensionSpellings = {
    {"jpg", "jpeg", "jpe", "jfif"},
    {"tif", "tiff"},
    {"gz", "tgz"},
    {"sqlite", "db", "sqlite3"},
    {"mpg", "mpeg", "vob"},
    {"mp4", "m4v"},
    {"ogg", "oga", "ogv", "opus"},
    {"mkv", "mka"},
    {"heic", "heif"},
    {"mp3"},
};

} // namespace

// For extension jpg, the name IMG.JPE gives jpe; both are in the first list, so it fits. The first
// list holding the extension decides, and an extension in no list fits only itself.
bool extensionFits(const QString &name, const char *extension)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString own = name.mid(dot + 1).toLower();
    if (own == QLatin1String(extension))
        return true;
    for (const auto &spellings : kExtensionSpellings) {
        const auto has = [&](const QString &text) {
            return std::any_of(spellings.begin(), spellings.end(),
                               [&](const char *s) { return text == QLatin1String(s); });
        };
        if (has(QString::fromLatin1(extension)))
            return has(own);
    }
    return false;
}

bool SurvivingNames::addBlock(ByteView stored)
{
    if (!isIntactIndexBlock(stored))
        return false;
    uint8_t block[kBlockBytes];
    // The fix-up changes the block in place, so it works on a copy and the caller's bytes stay as
    // read.
    std::memcpy(block, stored.data(), kBlockBytes);
    fixUpIndexBlock(block);
    walkIndexBlock(ByteView(block, sizeof block), [&](const IndexEntry &entry) {
        if (entries_.size() >= kMaxSurvivingEntries)
            return WalkStep::Stop;
        const uint32_t record = entry.recordNumber();
        const uint32_t parent = entry.parentRecordNumber();
        // A DOS short name repeats a file that has a long name too, and as a second fitting entry
        // it could make the match ambiguous.
        if (record <= kLastSystemRecord || record == parent || entry.nameSpace() == kDosNamespace)
            return WalkStep::Continue;
        const QString name = entry.name();
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
            return WalkStep::Continue;
        const bool folder = entry.namesFolder();
        const uint64_t size = folder ? 0 : entry.dataSize();
        // The size is part of the key, so a stale entry with another size is kept and can match a
        // file found at that size.
        const auto key = std::make_tuple(record, parent, size, name);
        if (seen_.count(key))
            return WalkStep::Continue;
        const size_t index = entries_.size();
        seen_.emplace(key, index);
        const ByteView holder = entry.holder;
        const uint64_t keyStart = entry.keyStart();
        entries_.push_back(
            {name, record, parent, size,
             RecordTimes{holder.u64(keyStart + kFileNameModifiedOffset), holder.u64(keyStart + kFileNameAccessedOffset),
                         holder.u64(keyStart + kFileNameCreatedOffset)}});
        if (folder)
            folders_.emplace(record, index);
        else
            filesBySize_.emplace(size, index);
        return WalkStep::Continue;
    });
    return true;
}

QStringList SurvivingNames::folderPath(uint32_t folder) const
{
    QStringList path;
    std::set<uint32_t> visited;
    for (int depth = 0; folder != kRootRecord; ++depth) {
        const auto it = folders_.find(folder);
        // If folder 40 is named b and lies in 39, which has no entry, the path is
        // kUnrootedFoldersName, 39, b. A loop ends here too, at the first record met twice.
        if (it == folders_.end() || depth >= kMaxNamedFolderDepth || !visited.insert(folder).second) {
            path.prepend(QString::number(folder));
            path.prepend(kUnrootedFoldersName);
            break;
        }
        const Entry &entry = entries_[it->second];
        path.prepend(entry.name);
        folder = entry.parentRecord;
    }
    return path;
}

std::vector<std::optional<NamedPlace>>
SurvivingNames::placesFor(const std::vector<std::pair<const char *, uint64_t>> &files) const
{
    constexpr size_t kNone = SIZE_MAX;
    std::vector<size_t> match(files.size(), kNone);
    std::unordered_map<size_t, int> claims;
    // Claims are counted over the whole list before a place is given: two 5000-byte jpg files
    // matching the same entry both go without, as nothing tells which one it names.
    for (size_t i = 0; i < files.size(); ++i) {
        const auto range = filesBySize_.equal_range(files[i].second);
        size_t only = kNone;
        int fitting = 0;
        // Two fits already make the match ambiguous, so the scan stops there.
        for (auto it = range.first; it != range.second && fitting < 2; ++it) {
            if (extensionFits(entries_[it->second].name, files[i].first)) {
                only = it->second;
                ++fitting;
            }
        }
        if (fitting == 1) {
            match[i] = only;
            ++claims[only];
        }
    }
    std::vector<std::optional<NamedPlace>> places(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (match[i] == kNone || claims[match[i]] != 1)
            continue;
        const Entry &entry = entries_[match[i]];
        places[i] = NamedPlace{folderPath(entry.parentRecord), entry.name, entry.times};
    }
    return places;
}
