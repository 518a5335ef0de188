#include "disk/disk_list.h"
#include "disk/drive_letters.h"
#include "engine/headless_ui.h"
#include "images/disk_fixtures.h"
#include "scan/disk_list_reload.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using Type = LogicalDrive::Type;

using LetterRig = CraftedRig;

// The letter column (characters 6..9) of each partition row.
QStringList letterColumns(const EngineState &state)
{
    QStringList letters;
    for (const QString &row : state.diskRows)
        if (row.startsWith(QLatin1String("disk")))
            letters.append(row.mid(6, 4));
    return letters;
}

} // namespace

// The registry lookup matches only "DosDevices" values whose first 12
// bytes are the disk signature and the partition's starting byte offset.
TEST(RegistryDriveLetter, MatchesSignatureAndStartByte)
{
    LetterRig rig;
    rig.mounts.values.push_back(MountedDeviceValue{QStringLiteral("\\??\\Volume{1234}"),
                                                   QByteArray::fromHex("78563412"
                                                                       "0000100000000000")});
    rig.mounts.addDosDevice('F', 0x12345678, 2048 * 512 + 1); // wrong offset
    rig.mounts.addDosDevice('G', 0x12345679, 2048 * 512);     // wrong signature
    rig.mounts.values.push_back(std::nullopt);                // cannot be read: skipped
    rig.mounts.values.push_back(MountedDeviceValue{QStringLiteral("\\DosDevices\\H:"),
                                                   QByteArray::fromHex("78563412"
                                                                       "00001000")}); // too short
    rig.mounts.addDosDevice('E', 0x12345678, 2048 * 512);
    rig.mounts.addDosDevice('K', 0x12345678, 2048 * 512); // later duplicate never reached

    EXPECT_EQ(registryDriveLetter(*rig.state.mounts, rig.state.usedDriveLetters, 0x12345678, 2048),
              QStringLiteral("(E:)"));
    EXPECT_EQ(rig.state.usedDriveLetters, QStringLiteral("(E:)"));
    EXPECT_EQ(registryDriveLetter(*rig.state.mounts, rig.state.usedDriveLetters, 0x12345678, 4096), QString());
    EXPECT_EQ(rig.state.usedDriveLetters, QStringLiteral("(E:)"));
}

// GPT volumes are recorded as "DMIO:ID:" and a GUID: never the 12-byte
// shape, so they never match, whatever their bytes happen to be.
TEST(RegistryDriveLetter, GptValuesNeverMatch)
{
    LetterRig rig;
    rig.mounts.values.push_back(
        MountedDeviceValue{QStringLiteral("\\DosDevices\\C:"),
                           QByteArray("DMIO:ID:") + QByteArray::fromHex("00000000000000000000000000000000")});
    const uint32_t dmioSignature = 0x4F494D44; // "DMIO" read as the signature
    EXPECT_EQ(registryDriveLetter(*rig.state.mounts, rig.state.usedDriveLetters, dmioSignature, 0x44493A), QString());
    EXPECT_TRUE(rig.state.usedDriveLetters.isEmpty());
}

// A key that does not open is reported in place of the letter; an empty
// key is not opened at all.
TEST(RegistryDriveLetter, ReportsUnopenableKeyAndSkipsEmptyKey)
{
    LetterRig rig;
    EXPECT_EQ(registryDriveLetter(*rig.state.mounts, rig.state.usedDriveLetters, 1, 2048), QString());
    EXPECT_EQ(rig.mounts.keyOpenCount, 0);

    rig.mounts.addDosDevice('C', 1, 2048 * 512);
    rig.mounts.keyOpens = false;
    EXPECT_EQ(registryDriveLetter(*rig.state.mounts, rig.state.usedDriveLetters, 1, 2048),
              QStringLiteral("Cannot open regedit!"));
    EXPECT_TRUE(rig.state.usedDriveLetters.isEmpty());
}

// The size lookup takes the closest mounted volume within 100,000 sectors,
// refuses ties, skips drive types that cannot hold the partition and
// letters given out by the registry lookup.
TEST(SizeDriveLetter, ClosestVolumeWithinReach)
{
    struct Drive {
        char letter;
        uint64_t sectors;
        Type type;
    };
    struct Case {
        const char *name;
        uint32_t partitionSectors;
        std::vector<Drive> drives;
        const char *used;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"no logical drives", 500000, {}, "", "    "},
        {"exact size", 500000, {{'C', 900000, Type::Fixed}, {'D', 500000, Type::Fixed}}, "", "(D:)"},
        {"closest of several",
         500000,
         {{'C', 450000, Type::Fixed}, {'D', 530000, Type::Fixed}, {'E', 480000, Type::Removable}},
         "",
         "(E:)"},
        {"two volumes equally close", 500000, {{'C', 499000, Type::Fixed}, {'D', 501000, Type::Fixed}}, "", "    "},
        {"a closer volume after a tie wins",
         500000,
         {{'C', 499000, Type::Fixed}, {'D', 501000, Type::Fixed}, {'E', 500500, Type::Ram}},
         "",
         "(E:)"},
        {"exactly 100,000 sectors off", 500000, {{'C', 600000, Type::Fixed}}, "", "(C:)"},
        {"100,001 sectors off", 500000, {{'C', 600001, Type::Fixed}}, "", "    "},
        {"100,000 below", 500000, {{'C', 400000, Type::Fixed}}, "", "(C:)"},
        {"network and CD drives are skipped",
         500000,
         {{'N', 500000, Type::Network}, {'R', 500000, Type::CdRom}, {'O', 500000, Type::Other}},
         "",
         "    "},
        {"letter given by the registry is skipped",
         500000,
         {{'C', 500000, Type::Fixed}, {'D', 520000, Type::Fixed}},
         "(C:)",
         "(D:)"},
        {"sizes compared as 32-bit sector counts", 1000, {{'C', (uint64_t(1) << 32) + 1000, Type::Fixed}}, "", "(C:)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LetterRig rig;
        for (const Drive &d : c.drives)
            rig.mounts.addFixedDrive(d.letter, d.sectors, d.type);
        rig.state.usedDriveLetters = QString::fromUtf8(c.used);
        EXPECT_EQ(sizeDriveLetter(*rig.state.mounts, rig.state.usedDriveLetters, c.partitionSectors),
                  QString::fromUtf8(c.expected));
        EXPECT_EQ(rig.state.usedDriveLetters, QString::fromUtf8(c.used)); // no side effect
    }
}

// Over a whole reload: a registry letter is never offered again by the
// size lookup, while two partitions may share a size letter.
TEST(ReloadLetters, RegistryLettersAreReservedSizeLettersMayRepeat)
{
    LetterRig rig;
    rig.drives.disks.emplace_back(CraftedDisk(4000000));
    CraftedDisk disk = *rig.drives.disks.back(); // shares the table's sectors
    disk.bootSignature(0);
    disk.put32(440, 0xA1B2C3D4);
    disk.tableEntry(0, 0, 0x07, 2048, 1000000);    // C: by the registry
    disk.tableEntry(0, 1, 0x07, 1002048, 1000000); // as large as C:, gets D:
    disk.tableEntry(0, 2, 0x07, 2002048, 1010000); // close to D: as well
    disk.tableEntry(0, 3, 0x07, 3012048, 500000);  // nothing close
    rig.mounts.addDosDevice('C', 0xA1B2C3D4, 2048 * 512);
    rig.mounts.addFixedDrive('C', 1000000);
    rig.mounts.addFixedDrive('D', 1005000);
    on_ReloadButton_released(rig.state);

    EXPECT_EQ(
        letterColumns(rig.state),
        QStringList({QStringLiteral("(C:)"), QStringLiteral("(D:)"), QStringLiteral("(D:)"), QStringLiteral("    ")}));
    // The size letter is for display only.
    EXPECT_EQ(rig.state.partitions[0].driveLetter, QStringLiteral("(C:)"));
    EXPECT_TRUE(rig.state.partitions[1].driveLetter.isEmpty());
}

// A registry that cannot be opened shows its message in every row and no
// size lookup runs.
TEST(ReloadLetters, UnopenableRegistryShownWithoutSizeLookup)
{
    LetterRig rig;
    rig.drives.disks.emplace_back(CraftedDisk(4000000));
    CraftedDisk disk = *rig.drives.disks.back(); // shares the table's sectors
    disk.bootSignature(0);
    disk.tableEntry(0, 0, 0x07, 2048, 1000000);
    disk.tableEntry(0, 1, 0x07, 1002048, 1000000);
    rig.mounts.addDosDevice('C', 0, 2048 * 512);
    rig.mounts.keyOpens = false;
    rig.mounts.addFixedDrive('D', 1000000);
    on_ReloadButton_released(rig.state);

    ASSERT_EQ(rig.state.diskRows.size(), 3);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(rig.state.diskRows[i].startsWith(QStringLiteral("disk0:Cannot open regedit!本地磁盘 488.28MB ")))
            << qPrintable(rig.state.diskRows[i]);
    EXPECT_EQ(rig.mounts.logicalDriveQueries, 0);
}

// A GPT disk's volumes are recorded without the 12-byte shape, so its
// partitions get letters through the size lookup only.
TEST(ReloadLetters, GptPartitionsGetSizeLettersOnly)
{
    LetterRig rig;
    rig.drives.disks.emplace_back(CraftedDisk(4000000));
    CraftedDisk disk = *rig.drives.disks.back(); // shares the table's sectors
    disk.bootSignature(0);
    disk.tableEntry(0, 0, 0xEE, 1, 3999999);
    disk.gptEntry(1, 2048, 1002047);
    rig.mounts.values.push_back(
        MountedDeviceValue{QStringLiteral("\\DosDevices\\G:"), QByteArray("DMIO:ID:") + QByteArray(16, '\x11')});
    rig.mounts.addFixedDrive('S', 1000000);
    on_ReloadButton_released(rig.state);
    EXPECT_EQ(letterColumns(rig.state), QStringList({QStringLiteral("(S:)")}));
    EXPECT_TRUE(rig.state.usedDriveLetters.isEmpty());
}
