// Drives, disks and partitions that give nothing to recover: what the
// window is told (boxes and the status line, through the headless user
// interface) and what salvagent-cli says on standard error with its exit
// code, over one table of bad inputs and of sound and damaged volumes
// that must keep their usual texts.
#include "images/disk_fixtures.h"
#include "scan_images.h"

#include "engine/headless_ui.h"
#include "scan/disk_list_reload.h"
#include "scan/scan_driver.h"
#include "search/lost_partitions.h"
#include "support/cli_run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace {

// The scans that end without a tree to show.
bool findsNothing(ScanOutcome outcome)
{
    return outcome == ScanOutcome::DriveNotOpened || outcome == ScanOutcome::NoVolume || outcome == ScanOutcome::NoMft
        || outcome == ScanOutcome::NothingOnDisk;
}

const QString kRebuiltStatus = QStringLiteral("数据重建完毕，请勾选要恢复的数据");
const QString kPastEnd = QStringLiteral("分区超出磁盘末尾，数据可能不完整");
const QString kRowPadding(151, QLatin1Char(' '));
// The disk row of a whole scan image.
const QString kWholeImageRow = QStringLiteral("物理盘0 125.51MB");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A sparse disk image of `sectors` sectors whose master boot record has one
// NTFS-typed entry (start, count) and nothing else.
bool writeTableImage(const QString &path, uint64_t sectors, uint32_t start, uint32_t count)
{
    QByteArray boot(512, '\0');
    boot[446 + 4] = char(0x07);
    for (int i = 0; i < 4; ++i) {
        boot[446 + 8 + i] = char(start >> (8 * i));
        boot[446 + 12 + i] = char(count >> (8 * i));
    }
    boot[510] = char(0x55);
    boot[511] = char(0xAA);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(qint64(sectors) * 512) && file.write(boot) == 512;
}

// The first `bytes` bytes of `image`, as a disk image cut short.
bool writeCut(const QString &path, const QString &image, qint64 bytes)
{
    QFile in(image);
    return in.open(QIODevice::ReadOnly) && writeFile(path, in.read(bytes));
}

struct Case {
    const char *what;
    // Makes the drives in `dir` and returns their paths in order; false when
    // what it needs is not available.
    std::function<bool(const QString &dir, QStringList &drives)> make;
    QStringList reloadMessages; // "TITLE: TEXT", "@0" standing for the path of drive 0 ...
    QStringList rowStarts;      // how the disk list's rows start
    int scanRow;                // -1: no scan
    ScanOutcome outcome;
    QStringList scanMessages;
    QString status; // after the scan; empty: not looked at
    int cliScanExit;
};

QString withPaths(QString text, const QStringList &drives)
{
    for (int i = 0; i < drives.size(); ++i)
        text.replace(QStringLiteral("@%1").arg(i), drives.at(i));
    return text;
}

QStringList withPaths(const QStringList &texts, const QStringList &drives)
{
    QStringList out;
    for (const QString &text : texts)
        out << withPaths(text, drives);
    return out;
}

bool scanImage(const QString &name, QStringList &drives)
{
    if (!imageSetUnavailable(kScanImages).isEmpty())
        return false;
    drives << scanImagePath(name);
    return true;
}

// NOLINTNEXTLINE(readability-function-size): a table of cases, one entry a case
const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"drives that do not open, around an empty file: one box, numbers kept",
         [](const QString &dir, QStringList &drives) {
             drives << dir + QStringLiteral("/none.img") << dir + QStringLiteral("/empty.img")
                    << dir + QStringLiteral("/folder");
             return writeFile(drives[1], {}) && QDir().mkdir(drives[2]);
         },
         {QStringLiteral("无法打开磁盘: @0: No such file or directory\n@2: not a disk image or block device")},
         {QStringLiteral("物理盘1 0B")},
         0,
         ScanOutcome::NothingOnDisk,
         {QStringLiteral("没有找到NTFS分区: 磁盘上没有找到分区表或NTFS分区")},
         QString(),
         1},
        {"a text file",
         [](const QString &dir, QStringList &drives) {
             drives << dir + QStringLiteral("/notes.txt");
             return writeFile(drives[0], QStringLiteral("这不是磁盘映像\nnot a disk\n").toUtf8());
         },
         {},
         {QStringLiteral("物理盘0 0B")},
         0,
         ScanOutcome::NothingOnDisk,
         {QStringLiteral("没有找到NTFS分区: 磁盘上没有找到分区表或NTFS分区")},
         QString(),
         1},
        {"a partition without a volume",
         [](const QString &dir, QStringList &drives) {
             drives << dir + QStringLiteral("/blank.img");
             return writeTableImage(drives[0], 40960, 2048, 36864);
         },
         {},
         {QStringLiteral("disk0:    本地磁盘 18.00MB "), QStringLiteral("物理盘0 15.69MB")},
         0,
         ScanOutcome::NoVolume,
         {QStringLiteral("没有找到NTFS分区: 这个分区不是NTFS分区，也没有找到MFT")},
         QStringLiteral("这个分区不是NTFS分区，也没有找到MFT"),
         1},
        {"a partition without a volume that runs past the drive's end: the row keeps the table's size",
         [](const QString &dir, QStringList &drives) {
             drives << dir + QStringLiteral("/short.img");
             return writeTableImage(drives[0], 40960, 2048, 204800);
         },
         {},
         {QStringLiteral("disk0:    本地磁盘 100.00MB") + kRowPadding + QStringLiteral("-204800"),
          QStringLiteral("物理盘0 15.69MB")},
         0,
         ScanOutcome::NoVolume,
         {QStringLiteral("没有找到NTFS分区: 这个分区不是NTFS分区，也没有找到MFT\n") + kPastEnd},
         QStringLiteral("这个分区不是NTFS分区，也没有找到MFT"),
         1},
        {"an NTFS boot sector of another jump and no MFT: the box says the MFT is missing",
         [](const QString &dir, QStringList &drives) {
             drives << dir + QStringLiteral("/oem-only.img");
             if (!writeTableImage(drives[0], 40960, 2048, 36864))
                 return false;
             QFile file(drives[0]);
             QByteArray boot(512, '\0');
             boot.replace(0, 11, QByteArray("\xEB\x76\x90NTFS    ", 11));
             boot[510] = char(0x55);
             boot[511] = char(0xAA);
             return file.open(QIODevice::ReadWrite) && file.seek(2048 * 512) && file.write(boot) == 512;
         },
         {},
         {QStringLiteral("disk0:    本地磁盘 18.00MB "), QStringLiteral("物理盘0 15.69MB")},
         0,
         ScanOutcome::NoMft,
         {QStringLiteral("没有找到MFT: 找到了NTFS引导扇区，但没有找到MFT；可以按文件类型搜索找回文件")},
         QStringLiteral("找到了NTFS引导扇区，但没有找到MFT；可以按文件类型搜索找回文件"),
         1},
        {"an NTFS image cut just after its boot sector",
         [](const QString &dir, QStringList &drives) {
             drives << dir + QStringLiteral("/boot-only.img");
             QStringList image;
             return scanImage(QStringLiteral("main4k.img"), image)
                 && writeCut(drives[0], image[0], (kScanPartitionStart + 1) * 512);
         },
         {},
         {QStringLiteral("disk0:    本地磁盘 128.00MB "), QStringLiteral("物理盘0 0B")},
         0,
         ScanOutcome::NoMft,
         {QStringLiteral("没有找到MFT: 找到了NTFS引导扇区，但没有找到MFT；可以按文件类型搜索找回文件\n") + kPastEnd},
         QStringLiteral("找到了NTFS引导扇区，但没有找到MFT；可以按文件类型搜索找回文件"),
         1},
        {"an NTFS image cut to 10 MiB: scanned, with the warning",
         [](const QString &dir, QStringList &drives) {
             drives << dir + QStringLiteral("/cut.img");
             QStringList image;
             return scanImage(QStringLiteral("main4k.img"), image) && writeCut(drives[0], image[0], 10 << 20);
         },
         {},
         {QStringLiteral("disk0:    ScanMain 128.00MB "), QStringLiteral("物理盘0 7.84MB")},
         0,
         ScanOutcome::Scanned,
         {QStringLiteral("分区不完整: ") + kPastEnd},
         kRebuiltStatus,
         0},
        // Volumes that are there keep their usual texts and say nothing more,
        // whichever road the scan takes to their MFT.
        {"a sound volume",
         [](const QString &, QStringList &drives) { return scanImage(QStringLiteral("main4k.img"), drives); },
         {},
         {QStringLiteral("disk0:    ScanMain 128.00MB "), kWholeImageRow},
         0,
         ScanOutcome::Scanned,
         {},
         kRebuiltStatus,
         0},
        {"a quick-formatted volume",
         [](const QString &, QStringList &drives) { return scanImage(QStringLiteral("main4k-formatted.img"), drives); },
         {},
         {QStringLiteral("disk0:    "), kWholeImageRow},
         0,
         ScanOutcome::Scanned,
         {},
         kRebuiltStatus,
         0},
        {"a volume without its boot sector",
         [](const QString &, QStringList &drives) { return scanImage(QStringLiteral("main4k-noboot.img"), drives); },
         {},
         {QStringLiteral("disk0:    "), kWholeImageRow},
         0,
         ScanOutcome::Scanned,
         {},
         kRebuiltStatus,
         0},
        {"a volume without its MFT record 0",
         [](const QString &, QStringList &drives) { return scanImage(QStringLiteral("main4k-norecord0.img"), drives); },
         {},
         {QStringLiteral("disk0:    "), kWholeImageRow},
         0,
         ScanOutcome::Scanned,
         {},
         kRebuiltStatus,
         0},
    };
    return table;
}

bool startsAsExpected(const QStringList &rows, const QStringList &starts)
{
    if (rows.size() != starts.size())
        return false;
    for (int i = 0; i < rows.size(); ++i)
        if (!rows.at(i).startsWith(starts.at(i)))
            return false;
    return true;
}

} // namespace

// Guards: a drive that does not open, a drive with nothing on it, a
// partition without a volume or without its MFT, and a partition that runs
// past the drive's end leaving the window silent (an empty list, "0B", a
// tree that stays empty under "数据重建完毕"); a drive reported once per
// attempt to open it rather than once per reload; volumes whose MFT the
// fallback finds taken for missing ones.
TEST(DiskMessages, WindowIsToldWhatIsMissing)
{
    testApp();
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QStringList drives;
        if (!c.make(dir.path(), drives)) {
            std::cout << "[ skipped ] " << c.what << ": " << imageSetUnavailable(kScanImages).toStdString() << "\n";
            continue;
        }
        HeadlessUi ui(nullptr);
        SystemDriveTable table(drives);
        FakeMounts mounts;
        EngineState state(&ui, &table, &mounts);

        on_ReloadButton_released(state);
        const QStringList reloadMessages = withPaths(c.reloadMessages, drives);
        EXPECT_EQ(ui.messages, reloadMessages);
        EXPECT_EQ(ui.status(), QStringLiteral("   刷新磁盘成功~!"));
        EXPECT_TRUE(startsAsExpected(state.diskRows, c.rowStarts))
            << state.diskRows.join(QLatin1Char('\n')).toStdString();

        ui.messages.clear();
        if (c.scanRow >= 0) {
            EXPECT_EQ(on_listWidget_doubleClicked(state, c.scanRow), c.outcome);
            EXPECT_EQ(ui.messages, withPaths(c.scanMessages, drives));
            if (!c.status.isEmpty()) {
                EXPECT_EQ(ui.status(), c.status);
            }
            // A scan that leaves nothing to list stays on the disk list.
            EXPECT_EQ(ui.page, findsNothing(c.outcome) && state.resultModel->rowCount() == 0 ? 0 : 1);
        }

        // A second reload tells the same again, once.
        ui.messages.clear();
        on_ReloadButton_released(state);
        EXPECT_EQ(ui.messages, reloadMessages);
    }
}

// The same table through salvagent-cli: the boxes on standard error, the
// disk list on standard output, and a scan that finds nothing to list
// ends the run with exit code 1.
TEST(CliDiskMessages, StandardErrorAndExitCodes)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QStringList drives;
        if (!c.make(dir.path(), drives))
            continue;
        QStringList arguments;
        for (const QString &drive : drives)
            arguments << QStringLiteral("--drive") << drive;
        arguments << QStringLiteral("disks");
        if (c.scanRow >= 0)
            arguments << QStringLiteral("scan") << QString::number(c.scanRow) << QStringLiteral("status");
        const CliRun run = runCli(arguments);
        const QString err = QString::fromUtf8(run.err);
        const QString out = QString::fromUtf8(run.out);

        EXPECT_EQ(run.exitCode, c.scanRow >= 0 ? c.cliScanExit : 0) << err.toStdString();
        QStringList expectedErr = withPaths(c.reloadMessages + c.scanMessages, drives);
        EXPECT_EQ(err, expectedErr.isEmpty() ? QString() : expectedErr.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The status line follows only a scan that did what it was asked.
        if (c.scanRow >= 0 && c.cliScanExit == 0) {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.takeLast(), c.status);
        }
        EXPECT_TRUE(startsAsExpected(lines, c.rowStarts)) << out.toStdString();
    }
}

// The drive of a row can go away after the list was made: the scan names
// it and says why, and the result page stays empty.
TEST(DiskMessages, DriveGoneSinceTheReload)
{
    testApp();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.img"));
    ASSERT_TRUE(writeTableImage(path, 40960, 2048, 36864));
    HeadlessUi ui(nullptr);
    SystemDriveTable table({path});
    FakeMounts mounts;
    EngineState state(&ui, &table, &mounts);
    on_ReloadButton_released(state);
    ASSERT_EQ(state.diskRows.size(), 2);
    ASSERT_TRUE(QFile::remove(path));

    EXPECT_EQ(on_listWidget_doubleClicked(state, 0), ScanOutcome::DriveNotOpened);
    EXPECT_EQ(ui.messages, QStringList{QStringLiteral("无法打开磁盘: %1: No such file or directory").arg(path)});
    EXPECT_EQ(state.resultModel->rowCount(), 0);
    EXPECT_EQ(ui.page, 0);
}

// Guards: a partition ending exactly at the drive's end taken as running
// past it, and start + count wrapping past 2^64 so that a hostile entry
// seems to fit.
TEST(EndsPastDrive, EdgesAndWrap)
{
    struct Edge {
        uint64_t start, count, driveSectors;
        bool past;
    };
    const Edge edges[] = {
        {2048, 100, 2148, false},
        {2048, 101, 2148, true},
        {2148, 0, 2148, false},
        {2149, 1, 2148, true},
        {2048, UINT64_MAX - 1000, 1u << 20, true},
        {UINT64_MAX - 10, 20, 1u << 20, true},
    };
    for (const Edge &e : edges) {
        SCOPED_TRACE(testing::Message() << e.start << "+" << e.count << " on " << e.driveSectors);
        PartitionInfo partition;
        partition.startSector = e.start;
        partition.sectorCount = e.count;
        EXPECT_EQ(endsPastDrive(partition, e.driveSectors), e.past);
    }
}
