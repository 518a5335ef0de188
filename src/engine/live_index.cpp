// The live entries of a folder's index.
#include "engine/live_index.h"

#include "engine/record_readers.h"
#include "ntfs/attribute_list.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/file_name.h"
#include "ntfs/runlist.h"
#include "volume/non_resident.h"

#include <set>

namespace {

std::optional<MftRecord> fixedUpRead(Volume &volume, uint32_t recordNumber)
{
    const std::optional<MftRecord> read = volume.readRecord(RecordNumber(recordNumber));
    if (!read)
        return std::nullopt;
    return fixedUpRecord(*read);
}

// Every attribute of a record looked at, up to its last byte: the name and
// bitmap searches of the entry filter.
constexpr AttributeWalkPolicy kWholeRecordSearch =
    AttributeWalkPolicy().upTo(kLastRecordPosition).insideTheBytes().endingAtEndMarker();

// Hands each attribute position of `record` of one of `types` to `visit`.
void forEachAttribute(ByteView record, std::initializer_list<uint32_t> types,
                      const std::function<void(uint64_t)> &visit)
{
    walkAttributes(record, kWholeRecordSearch, [&](uint64_t p) {
        const uint32_t type = attributeType(record, p);
        for (uint32_t wanted : types)
            if (type == wanted)
                visit(p);
        return false;
    });
}

void addLinkNames(ByteView record, std::vector<LinkName> &names)
{
    forEachAttribute(record, {kFileNameType}, [&](uint64_t p) {
        if (!isResident(record, p))
            return;
        const uint64_t value = valueStart(record, p);
        names.push_back({parentRecordNumber(record, value), fileNameNamespace(record, value),
                         fileNameText(record, value, NameHolder::Record)});
    });
}

// The records other than `record` itself that its attribute list names for
// attributes of `type`, each once, in list order. `unreadable` is set when
// the record has a list that could not be read.
std::vector<uint32_t> listedRecords(Volume &volume, const MftRecord &record, uint32_t type, bool *unreadable = nullptr)
{
    std::vector<uint32_t> records;
    const ByteView view = record.view();
    const std::optional<uint64_t> list = findAttribute(view, kAttributeListType, kWholeRecordSearch);
    if (!list)
        return records;
    const std::optional<AttributeList> read =
        readAttributeList(volume.drive, view, *list, volume.startSector, volume.sectorsPerCluster, kLow16List);
    if (!read) {
        if (unreadable)
            *unreadable = true;
        return records;
    }
    std::set<uint32_t> seen{record.recordNumber()};
    for (const ListEntry &entry : read->entries)
        if (entry.type == type && seen.insert(entry.recordNumber).second)
            records.push_back(entry.recordNumber);
    return records;
}

} // namespace

std::vector<LinkName> recordLinkNames(Volume &volume, const MftRecord &record, bool *listUnreadable)
{
    std::vector<LinkName> names;
    addLinkNames(record.view(), names);
    for (uint32_t holder : listedRecords(volume, record, kFileNameType, listUnreadable))
        if (const std::optional<MftRecord> extension = fixedUpRead(volume, holder))
            addLinkNames(extension->view(), names);
    return names;
}

FolderIndexFilter folderIndexFilter(Volume &volume, const MftRecord &folder)
{
    FolderIndexFilter filter;
    filter.live = isInUseFlags(folder.flags());
    if (!filter.live)
        return filter;
    filter.bitmap = readIndexBitmap(volume.drive, folder.view(), volume.startSector, volume.sectorsPerCluster);
    if (filter.bitmap)
        return filter;
    for (uint32_t holder : listedRecords(volume, folder, kBitmapType)) {
        if (const std::optional<MftRecord> extension = fixedUpRead(volume, holder)) {
            filter.bitmap =
                readIndexBitmap(volume.drive, extension->view(), volume.startSector, volume.sectorsPerCluster);
            if (filter.bitmap)
                break;
        }
    }
    return filter;
}

FolderIndexFilter folderIndexFilter(Volume &volume, uint32_t directory)
{
    const std::optional<MftRecord> folder = fixedUpRead(volume, directory);
    if (!folder)
        return {};
    return folderIndexFilter(volume, *folder);
}

IndexBlockInUse indexBlocksInUse(const FolderIndexFilter &filter, uint64_t firstBlock)
{
    if (!filter.live || !filter.bitmap)
        return {};
    const std::vector<uint8_t> *bitmap = &*filter.bitmap;
    return [bitmap, firstBlock](uint64_t block) { return indexBlockBitSet(*bitmap, firstBlock + block); };
}

uint64_t firstIndexBlock(ByteView record, uint64_t attribute, int32_t sectorsPerCluster, uint64_t sectorBytes)
{
    if (sectorsPerCluster <= 0)
        return 0;
    const std::optional<uint64_t> bytes =
        clustersToBytes(lowestVcn(record, attribute), uint64_t(sectorsPerCluster), sectorBytes);
    if (!bytes)
        return UINT64_MAX / kBlockBytes;
    return *bytes / kBlockBytes;
}

bool isLiveChild(Volume &volume, uint32_t child, uint16_t sequence, uint32_t directory)
{
    const RecordRead read = volume.readRecordChecked(RecordNumber(child));
    // A record that is there but cannot be read whole may be the child:
    // the entry is kept, so that whoever walks it learns the file is lost.
    if (!read.record)
        return losesRecord(read.problem);
    const MftRecord record = fixedUpRecord(*read.record);
    if (!isInUseFlags(record.flags()) || record.sequenceNumber() != sequence)
        return false;
    std::vector<LinkName> names;
    addLinkNames(record.view(), names);
    for (const LinkName &name : names)
        if (name.parent == directory)
            return true;
    // A file of many names keeps most of them in other records. One whose
    // list cannot be read may be the child: kept for the walk to tell.
    bool listUnreadable = false;
    for (const LinkName &name : recordLinkNames(volume, record, &listUnreadable))
        if (name.parent == directory)
            return true;
    return listUnreadable;
}

QString linkNameInFolder(Volume &volume, uint32_t recordNumber, uint32_t directory, const QString &shown)
{
    const std::optional<MftRecord> record = fixedUpRead(volume, recordNumber);
    if (!record)
        return {};
    QString first;
    for (const LinkName &link : recordLinkNames(volume, *record)) {
        if (link.parent != directory || link.nameSpace == kDosNamespace)
            continue;
        if (link.name == shown)
            return link.name;
        if (first.isEmpty())
            first = link.name;
    }
    return first;
}
