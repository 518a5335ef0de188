#include "disk/disk_list.h"
#include "disk/physical_disks.h"
#include "disk/size_text.h"
#include "engine/headless_ui.h"
#include "images/disk_fixtures.h"
#include "scan/disk_list_reload.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    uint64_t value;
    const char *text;
};

// A reload over crafted disks, with no letters from the mounts.
struct ReloadRig : CraftedRig {

    // The returned handle shares its sectors with the drive table's copy.
    CraftedDisk addDisk(uint64_t sectors)
    {
        drives.disks.emplace_back(CraftedDisk(sectors));
        return *drives.disks.back();
    }
    void reload() { on_ReloadButton_released(state); }
};

const QString kPadding(151, QLatin1Char(' '));

} // namespace

// Thresholds and rounding of the byte sizes shown everywhere: a wrong step
// or half-up rounding changes texts that users and the scan read.
TEST(FormatBytes, ThresholdsAndRounding)
{
    const SizeCase cases[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1.00KB"},
        {1152, "1.12KB"}, // 1.125: halfway, to even
        {1408, "1.38KB"}, // 1.375: halfway, to even
        {1048575, "1024.00KB"},
        {1048576, "1.00MB"},
        {1073741823, "1024.00MB"},
        {uint64_t(1) << 30, "1.00GB"},
        {uint64_t(250059350016), "232.89GB"},
        {(uint64_t(1) << 40) - 1, "1024.00GB"},
        {uint64_t(1) << 40, "1.00TB"},
        {(uint64_t(1) << 50) - 1, "1024.00TB"},
        {uint64_t(1) << 50, ""},
        {UINT64_MAX, ""},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatBytes(c.value), QString::fromUtf8(c.text));
    }
}

// Partition sizes have no B or KB step and use sectors of 512 bytes.
TEST(FormatSectors, ThresholdsAndRounding)
{
    const SizeCase cases[] = {
        {0, "0.00MB"},
        {100, "0.05MB"},
        {2048, "1.00MB"},
        {2304, "1.12MB"}, // 1.125: halfway, to even
        {2097151, "1024.00MB"},
        {2097152, "1.00GB"},
        {209715200, "100.00GB"},
        {2147483647, "1024.00GB"},
        {uint64_t(1) << 31, "1.00TB"},
        {UINT64_MAX, "8589934592.00TB"},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatSectors(c.value), QString::fromUtf8(c.text));
    }
}

// The scan reads the disk number, letter and label back from fixed
// columns, and the sector count from behind exactly 151 spaces.
TEST(PartitionRowText, FixedColumnsAndPadding)
{
    const QString row = partitionRowText(0, QStringLiteral("(C:)"), QStringLiteral("本地磁盘"), 209715200);
    EXPECT_EQ(row, QStringLiteral("disk0:(C:)本地磁盘 100.00GB") + kPadding + QStringLiteral("-209715200"));
    EXPECT_EQ(row.mid(0, 4), QStringLiteral("disk"));
    EXPECT_EQ(row.at(4), QLatin1Char('0'));
    EXPECT_EQ(row.at(5), QLatin1Char(':'));
    EXPECT_EQ(row.mid(7, 2), QStringLiteral("C:"));
    EXPECT_EQ(row.mid(10, 4), QStringLiteral("本地磁盘"));

    const QString blank = partitionRowText(7, QStringLiteral("    "), QStringLiteral("DATA"), 100);
    EXPECT_EQ(blank.mid(6, 4), QStringLiteral("    "));
    EXPECT_EQ(blank.mid(10), QStringLiteral("DATA 0.05MB") + kPadding + QStringLiteral("-100"));
}

// A label that looks like a placeholder must be shown as written, not
// replaced by a later piece of the row.
TEST(PartitionRowText, LabelWithPercentSignsStaysLiteral)
{
    const QString row = partitionRowText(1, QStringLiteral("    "), QStringLiteral("%5%4"), 20000);
    EXPECT_TRUE(row.startsWith(QStringLiteral("disk1:    %5%4 9.77MB ")));
    EXPECT_TRUE(row.endsWith(QStringLiteral("-20000")));
}

// Row i must be entry i of `partitions`: small partitions (at most 16384
// sectors) leave both, whatever their place in the table.
TEST(Reload, SmallPartitionsGetNoRowAndLeaveTheList)
{
    ReloadRig rig;
    CraftedDisk disk = rig.addDisk(200000);
    disk.bootSignature(0);
    disk.tableEntry(0, 0, 0x07, 2048, 16384);  // too small: no row
    disk.tableEntry(0, 1, 0x07, 20480, 16385); // smallest listed size
    disk.tableEntry(0, 2, 0x07, 40960, 100);
    disk.tableEntry(0, 3, 0x07, 65536, 100000);
    rig.reload();

    ASSERT_EQ(rig.state.partitions.size(), 2u);
    EXPECT_EQ(rig.state.partitions[0].startSector, 20480u);
    EXPECT_EQ(rig.state.partitions[1].startSector, 65536u);
    ASSERT_EQ(rig.state.diskRows.size(), 3);
    EXPECT_EQ(rig.state.diskRows[0], QStringLiteral("disk0:    本地磁盘 8.00MB") + kPadding + QStringLiteral("-16385"));
    EXPECT_EQ(rig.state.diskRows[1],
              QStringLiteral("disk0:    本地磁盘 48.83MB") + kPadding + QStringLiteral("-100000"));
    EXPECT_EQ(rig.state.diskRows[2], QStringLiteral("物理盘0 94.13MB"));
}

// The window shows exactly the rows the engine keeps, and the status line
// reports success; the drive is closed after the reload.
TEST(Reload, HandsRowsToTheWindowAndReportsSuccess)
{
    ReloadRig rig;
    CraftedDisk disk = rig.addDisk(20000000);
    disk.bootSignature(0);
    disk.tableEntry(0, 0, 0x07, 2048, 1000000);
    rig.state.partitions.push_back(PartitionInfo{}); // left over from before
    rig.state.usedDriveLetters = QStringLiteral("(Q:)");
    rig.reload();
    EXPECT_EQ(rig.ui.diskList, rig.state.diskRows);
    EXPECT_EQ(rig.ui.status(), QStringLiteral("   刷新磁盘成功~!"));
    EXPECT_EQ(rig.state.partitions.size(), 1u);
    EXPECT_TRUE(rig.state.usedDriveLetters.isEmpty());
    EXPECT_FALSE(rig.state.driveHandle.isOpen());

    // A second reload gives the same list, not a doubled one.
    const QStringList first = rig.state.diskRows;
    rig.reload();
    EXPECT_EQ(rig.state.diskRows, first);
    EXPECT_EQ(rig.state.physicalDisks.size(), 1u);
}

// Disk rows follow all partition rows, one per drive that opens, keeping
// the numbers of missing drives free.
TEST(Reload, DiskRowsAfterPartitionsWithGaps)
{
    ReloadRig rig;
    CraftedDisk disk0 = rig.addDisk(uint64_t(30401) * 255 * 63 + 1000);
    rig.drives.disks.emplace_back(std::nullopt);
    CraftedDisk disk2 = rig.addDisk(uint64_t(2000) * 255 * 63);
    disk0.bootSignature(0);
    disk0.tableEntry(0, 0, 0x07, 63, 488392002);
    disk2.bootSignature(0);
    disk2.tableEntry(0, 0, 0x0C, 2048, 30000000);
    rig.reload();

    ASSERT_EQ(rig.state.diskRows.size(), 4);
    EXPECT_TRUE(rig.state.diskRows[0].startsWith(QStringLiteral("disk0:    本地磁盘 232.88GB ")));
    EXPECT_TRUE(rig.state.diskRows[1].startsWith(QStringLiteral("disk2:    本地磁盘 14.31GB ")));
    EXPECT_EQ(rig.state.diskRows[2], QStringLiteral("物理盘0 232.88GB"));
    EXPECT_EQ(rig.state.diskRows[3], QStringLiteral("物理盘2 15.32GB"));
    ASSERT_EQ(rig.state.physicalDisks.size(), 2u);
    EXPECT_EQ(rig.state.physicalDisks[0].diskNumber, 0);
    EXPECT_EQ(rig.state.physicalDisks[0].geometrySectorCount, 488392065);
    EXPECT_EQ(rig.state.physicalDisks[1].diskNumber, 2);
    EXPECT_EQ(rig.state.physicalDisks[1].geometrySectorCount, 2000 * 255 * 63);
}

// The lost-partition search bounds itself by whole cylinders of the
// geometry, not by the real size of the disk.
TEST(DiskSectorCount, WholeCylindersOnly)
{
    CraftedDriveTable drives;
    drives.disks.emplace_back(CraftedDisk(uint64_t(30401) * 255 * 63 + 16064));
    drives.disks.emplace_back(CraftedDisk(255 * 63 - 1));
    EXPECT_EQ(diskSectorCount(drives, 0), 488392065u);
    EXPECT_EQ(diskSectorCount(drives, 1), 0u);
    EXPECT_EQ(diskSectorCount(drives, 2), 0u); // does not open
}
