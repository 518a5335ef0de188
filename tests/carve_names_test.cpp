// Names back for files found by their bytes, from index blocks that
// survived the MFT (carve/surviving_names.h), over hand-made INDX blocks.
#include "carve/surviving_names.h"
#include "ntfs_fixtures.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

constexpr uint32_t kFileFlag = 0x20;
constexpr uint32_t kFolderFlag = 0x10000000;

// An entry whose key gives a data size and flags beside the name.
Bytes sizedEntry(uint32_t record, uint32_t parent, const QString &name, uint64_t bytes, uint32_t flags = kFileFlag)
{
    Bytes e = indexEntry(record, parent, name);
    put(&e[0x10 + 0x30], bytes, 8);
    put(&e[0x10 + 0x38], flags, 4);
    put(&e[0x10 + 0x10], 0x01D0000000000000ULL + record, 8); // modification time
    return e;
}

SurvivingNames namesFrom(const std::vector<Bytes> &entries)
{
    SurvivingNames names;
    IndexBlock block(entries);
    block.seal();
    EXPECT_TRUE(names.addBlock(block.view()));
    return names;
}

} // namespace

// A block with a torn sector holds entries of two writes: none is taken.
TEST(CarveNames, TornIndexBlockIsNotRead)
{
    SurvivingNames names;
    IndexBlock block({sizedEntry(40, 5, QStringLiteral("a.jpg"), 1000)});
    block.seal();
    block.bytes[3 * 512 - 2] ^= 1;
    EXPECT_FALSE(names.addBlock(block.view()));
    EXPECT_EQ(names.entryCount(), 0u);
}

// Folder paths are rebuilt from folder entries up to the root; a chain
// that breaks or loops ends in the lost-folder place instead of hanging.
TEST(CarveNames, FolderPathsFollowSurvivingFolderEntries)
{
    const SurvivingNames names = namesFrom({
        sizedEntry(30, 5, QStringLiteral("相册"), 0, kFolderFlag),
        sizedEntry(31, 30, QStringLiteral("2019"), 0, kFolderFlag),
        sizedEntry(50, 51, QStringLiteral("loop a"), 0, kFolderFlag),
        sizedEntry(51, 50, QStringLiteral("loop b"), 0, kFolderFlag),
    });
    struct Case {
        uint32_t folder;
        QStringList path;
    };
    const Case cases[] = {
        {5, {}},
        {31, {QStringLiteral("相册"), QStringLiteral("2019")}},
        {77, {kUnrootedFoldersName, QStringLiteral("77")}},
        {50, {kUnrootedFoldersName, QStringLiteral("50"), QStringLiteral("loop b"), QStringLiteral("loop a")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(names.folderPath(c.folder), c.path);
    }
}

// A found file takes a name only when its type and size pick exactly one
// entry, and no other found file picks that entry: a wrong name is worse
// than a generated one.
TEST(CarveNames, OnlyAnUnambiguousMatchGivesAName)
{
    const SurvivingNames names = namesFrom({
        sizedEntry(30, 5, QStringLiteral("相册"), 0, kFolderFlag),
        sizedEntry(40, 30, QStringLiteral("海边.JPEG"), 1000),
        sizedEntry(41, 30, QStringLiteral("same-a.png"), 2000),
        sizedEntry(42, 30, QStringLiteral("same-b.png"), 2000),
        sizedEntry(43, 30, QStringLiteral("picture.png"), 3000),
        sizedEntry(44, 30, QStringLiteral("twice.gif"), 4000),
    });
    const std::vector<std::pair<const char *, uint64_t>> files = {
        {"jpg", 1000},                // one entry, another spelling of the extension
        {"png", 2000},                // two entries of that size
        {"jpg", 3000},                // the size's entry is of another type
        {"gif", 4000},                // one entry, two found files
        {"gif", 4000}, {"png", 9999}, // no entry
    };
    const std::vector<std::optional<NamedPlace>> places = names.placesFor(files);
    ASSERT_EQ(places.size(), files.size());
    ASSERT_TRUE(places[0]);
    EXPECT_EQ(places[0]->name, QStringLiteral("海边.JPEG"));
    EXPECT_EQ(places[0]->folders, QStringList{QStringLiteral("相册")});
    EXPECT_EQ(places[0]->times.modified, 0x01D0000000000000ULL + 40);
    for (size_t i = 1; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(places[i]);
    }
}
