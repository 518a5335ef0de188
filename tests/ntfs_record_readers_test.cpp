// The engine-level record readers: names with their directory rows, the
// recycle-bin former name and the child lookup, through the engine's drive
// and MFT map.
#include "engine/record_readers.h"
#include "engine/result_tree.h"
#include "ntfs_fixtures.h"
#include "support/desktop_icons_ui.h"
#include "support/test_support.h"
#include "volume/non_resident.h"

#include <QStandardItem>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// MFT at sector 16, records 0..63.
constexpr uint64_t kMftSector = 16;

Record named(uint32_t number, uint16_t flags, const QString &name, uint32_t parent = 5)
{
    Record r(number, flags);
    r.standardInformation();
    r.fileName(parent, name);
    r.end();
    r.seal();
    return r;
}

Bytes utf16z(const QString &text)
{
    Bytes b;
    for (QChar c : text)
        b = b + le(c.unicode(), 2);
    return b + le(0, 2);
}

struct Fixture {
    DesktopIconsUi ui;
    EngineState state{&ui, nullptr, nullptr};
    QStandardItem *parent = nullptr;
    Volume volume;

    Fixture()
    {
        testApp();
        Image image(256);
        const auto at = [&](uint32_t n, const Record &r) { image.write(kMftSector + 2 * n, r.bytes); };
        at(30, named(30, 3, QStringLiteral("folder")));
        at(31, named(31, 2, QStringLiteral("old folder")));
        at(32, named(32, 1, QStringLiteral("file.txt")));
        Record bare(33, 3);
        bare.standardInformation();
        bare.end();
        bare.seal();
        at(33, bare);
        // A recycle-bin information file and the folder that lists it.
        Record info(40, 1);
        info.standardInformation();
        info.fileName(41, QStringLiteral("$IABC.txt"));
        info.resident(0x80, le(1, 8) + le(0, 16) + utf16z(QStringLiteral("D:\\docs\\plan.txt")));
        info.end();
        info.seal();
        at(40, info);
        Record bin(41, 3);
        bin.standardInformation();
        bin.fileName(5, QStringLiteral("$RECYCLE.BIN"));
        bin.resident(0x90,
                     indexRootValue({indexEntry(40, 41, QStringLiteral("$IABC.txt")),
                                     indexEntry(42, 41, QStringLiteral("$RABC.txt"))}));
        bin.end();
        bin.seal();
        at(41, bin);
        volume = image.volume({{int64_t(kMftSector), 64}}, 0, 8);
        resetResultTree(state);
        parent = new QStandardItem(QStringLiteral("volume"));
        addVolumeRow(state.resultModel.get(), parent, {{ColFileSystem, QStringLiteral("NTFS")}});
    }
};

} // namespace

// A directory read with addDirectoryRow gets a folder row ("N", its shown
// number, checkable and tristate); files, rows not asked for and records
// without a name add nothing.
TEST(RecordReaders, RecordNameAndDirectoryRows)
{
    Fixture f;
    EXPECT_EQ(recordName(f.state, f.volume, 30, f.parent, 1, 30), QStringLiteral("folder"));
    ASSERT_EQ(f.parent->rowCount(), 1);
    QStandardItem *row = f.parent->child(0);
    EXPECT_EQ(row->text(), QStringLiteral("folder"));
    EXPECT_FALSE(row->icon().isNull());
    EXPECT_TRUE(row->isCheckable());
    EXPECT_TRUE(row->isUserTristate());
    EXPECT_EQ(row->checkState(), Qt::Unchecked);
    EXPECT_EQ(rowText(row, ColRecordNumber), QStringLiteral("30"));
    EXPECT_EQ(rowText(row, ColRead), QStringLiteral("N"));

    // A deleted directory gets a row too, with the number the caller shows.
    EXPECT_EQ(recordName(f.state, f.volume, 31, f.parent, 1, 1031), QStringLiteral("old folder"));
    ASSERT_EQ(f.parent->rowCount(), 2);
    EXPECT_EQ(rowText(f.parent->child(1), ColRecordNumber), QStringLiteral("1031"));

    struct Case {
        const char *what;
        uint32_t number;
        int addDirectoryRow;
        QString expected;
    };
    const Case cases[] = {
        {"directory without a row asked", 30, 0, QStringLiteral("folder")},
        {"file", 32, 1, QStringLiteral("file.txt")},
        {"directory without $FILE_NAME", 33, 1, QStringLiteral("找不到30属性")},
        {"record not written", 34, 1, QString()},
        {"record beyond the map", 64, 1, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recordName(f.state, f.volume, c.number, f.parent, c.addDirectoryRow, c.number), c.expected);
        EXPECT_EQ(f.parent->rowCount(), 2);
    }
    // Without a parent row there is nowhere to add one.
    EXPECT_EQ(recordName(f.state, f.volume, 30, nullptr, 1, 30), QStringLiteral("folder"));
}

// The recycle-bin name: found by name in its folder, read from the $I file,
// last component or, when asked, the whole path.
TEST(RecordReaders, ReadsRecycleBinNameFromItsInfoFile)
{
    Fixture f;
    const int64_t info = findChildByName(f.volume, QStringLiteral("$IABC.txt"), 41);
    ASSERT_EQ(info, 40);
    EXPECT_EQ(findChildByName(f.volume, QStringLiteral("$IXYZ.txt"), 41), -1);
    EXPECT_EQ(recycledFormerName(f.volume, uint32_t(info), QStringLiteral("$IABC.txt")), QStringLiteral("plan.txt"));
    EXPECT_EQ(recycledFormerName(f.volume, uint32_t(info), QStringLiteral("$IABC.txt"), true),
              QStringLiteral("D:\\docs\\plan.txt"));
    EXPECT_EQ(recycledFormerName(f.volume, uint32_t(info), QStringLiteral("$IOTHER.txt"), true), QString());
    EXPECT_EQ(recycledFormerName(f.volume, 50, QStringLiteral("$IABC.txt"), true), QString());
    ASSERT_TRUE(f.volume.readRecord(RecordNumber(40)));
    EXPECT_FALSE(f.volume.readRecord(RecordNumber(50)));
}
