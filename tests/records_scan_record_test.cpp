// Scan record files: saved and opened again through salvagent-cli on the
// scan images (the scanned tree is the oracle), and opened in-process from
// hand-written and hostile records on a crafted disk.
#include "images/disk_fixtures.h"
#include "scan_images.h"

#include "engine/engine_state.h"
#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "saved_scan/scan_record.h"
#include "support/cli_run.h"
#include "support/files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>
#include <optional>

namespace {

const QString kOpenButton = QStringLiteral("打开记录");
const QString kSaveButton = QStringLiteral("保存记录");

// The stored text of a volume start and of one extent.
QByteArray storedStart(uint64_t sector)
{
    return QByteArray::number(qulonglong(scrambleSector(sector, ScrambledSector::VolumeStart)));
}
QByteArray extentItem(uint64_t firstSector, const QByteArray &count)
{
    return QByteArray::number(qulonglong(scrambleSector(firstSector, ScrambledSector::ExtentStart))) + ',' + count
        + '|';
}

// An engine over one crafted disk of kDiskSectors sectors (all zeros): a
// record is opened as the record button on the disk-list page opens it.
constexpr uint64_t kDiskSectors = 8192;

struct RecordBench {
    QTemporaryDir dir;
    HeadlessUi ui{nullptr};
    CraftedDriveTable drives;
    FakeMounts mounts;
    EngineState state{&ui, &drives, &mounts};

    RecordBench()
    {
        drives.disks.emplace_back(CraftedDisk(kDiskSectors));
        resetResultTree(state);
    }

    void open(const QByteArray &record)
    {
        const QString path = dir.filePath(QStringLiteral("record.dscn"));
        ASSERT_TRUE(writeFile(path, record));
        ui.dialogAnswers = QStringList{path};
        on_ButtonRecord_clicked(state, kOpenButton);
    }

    QStringList topRowNames() const
    {
        QStringList names;
        for (int r = 0; r < state.resultModel->rowCount(); ++r)
            names << state.resultModel->item(r, ColName)->text();
        return names;
    }
};

CliRun cli(const QStringList &arguments)
{
    return runCli(arguments);
}

} // namespace

// Guards: a multiplier without an inverse or a division that wraps, which
// would give back a different sector for large values; and a change of the
// constants, which would make every record already written open at other
// sectors (the pinned stored values).
TEST(ScanRecord, ScrambleGivesBackEverySector)
{
    struct Case {
        uint64_t sector;
        ScrambledSector field;
        std::optional<uint64_t> stored;
    };
    const Case cases[] = {
        {0, ScrambledSector::VolumeStart, {}},
        {1, ScrambledSector::ExtentStart, {}},
        {2048, ScrambledSector::VolumeStart, 84002617u},
        {2080, ScrambledSector::ExtentStart, 103121961u},
        {0xFFFFFFFFu, ScrambledSector::ExtentStart, {}},
        {uint64_t(1) << 63, ScrambledSector::VolumeStart, {}},
        {uint64_t(1) << 63, ScrambledSector::ExtentStart, {}},
        {UINT64_MAX, ScrambledSector::VolumeStart, {}},
        {UINT64_MAX, ScrambledSector::ExtentStart, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sector);
        const uint64_t stored = scrambleSector(c.sector, c.field);
        EXPECT_EQ(unscrambleSector(stored, c.field), c.sector);
        if (c.stored) {
            EXPECT_EQ(stored, *c.stored);
        }
    }
}

// Guards: a record that loses a volume's place, map or tag, a rebuild that
// differs from the scan's, and an opened record whose folders are read
// through the map of the volume scanned before it (drive 0 is scanned
// first, then the record of drive 1 is opened). The record names drive 1,
// so it is opened with the drives in the same order.
TEST(ScanRecord, SavedScanOpensToTheSameTree)
{
    SKIP_WITHOUT_IMAGES(kScanImages);
    const QString kDeleted = QStringLiteral("删除过的文件");
    const QString kLostPath = QStringLiteral("丢失路径的目录");
    struct Case {
        const char *image;
        const char *tag;
    };
    const Case cases[] = {
        {"main4k.img", "删"},
        {"main4k-norecord0.img", "修"},
        {"main4k-noboot.img", "修"},
        {"main4k-formatted.img", "格"},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        const QStringList drives = {QStringLiteral("--drive"), scanImagePath(QStringLiteral("small64k.img")),
                                    QStringLiteral("--drive"), scanImagePath(QString::fromLatin1(c.image))};
        const QString record = dir.filePath(QString::fromLatin1(c.image) + QStringLiteral(".dscn"));
        const QString again = record + QStringLiteral(".again");

        const CliRun scanned = cli(drives
                                   + QStringList{QStringLiteral("scan"), QStringLiteral("1"),
                                                 QStringLiteral("open-all"), QStringLiteral("tree")});
        ASSERT_EQ(scanned.exitCode, 0) << scanned.err.constData();
        const QStringList scannedTree = QString::fromUtf8(scanned.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(scannedTree.isEmpty());
        EXPECT_EQ(scannedTree.first().split(QLatin1Char('\t')).value(10), QString::fromUtf8(c.tag));

        const CliRun saved = cli(
            drives + QStringList{QStringLiteral("scan"), QStringLiteral("1"), QStringLiteral("save-record"), record});
        ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
        const QByteArray bytes = fileBytes(record);
        EXPECT_TRUE(bytes.endsWith("|\r\n")) << bytes.constData();
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));

        const CliRun opened =
            cli(drives
                + QStringList{QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open-record"), record,
                              QStringLiteral("open-all"), QStringLiteral("tree")});
        ASSERT_EQ(opened.exitCode, 0) << opened.err.constData();
        QStringList volumeTree;
        bool collected = false;
        for (const QString &line : QString::fromUtf8(opened.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString top = line.section(QLatin1Char('\t'), 0, 0).section(QLatin1Char('/'), 0, 0);
            if (top == kDeleted || top == kLostPath)
                collected = true;
            else
                volumeTree << line;
        }
        EXPECT_EQ(volumeTree, scannedTree);
        // Only a volume tagged "删" gets its deleted files found.
        EXPECT_EQ(collected, QString::fromUtf8(c.tag) == QStringLiteral("删"));

        // An opened record saves to the same record.
        const CliRun resaved =
            cli(drives + QStringList{QStringLiteral("open-record"), record, QStringLiteral("save-record"), again});
        ASSERT_EQ(resaved.exitCode, 0) << resaved.err.constData();
        EXPECT_EQ(fileBytes(again), bytes);
    }
}

// Guards: a record of lost-partition search results (tag "寻", one line
// per volume) whose volumes lose their maps when it is saved again, or
// get a map twice (two volumes starting at the same sector).
TEST(ScanRecord, SearchResultRecordKeepsEveryVolumeMap)
{
    SKIP_WITHOUT_IMAGES(kScanImages);
    QTemporaryDir dir;
    const QStringList drive = {QStringLiteral("--drive"), scanImagePath(QStringLiteral("main4k.img"))};
    const QString single = dir.filePath(QStringLiteral("single.dscn"));
    ASSERT_EQ(
        cli(drive + QStringList{QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("save-record"), single})
            .exitCode,
        0);
    // "0|NAME|NTFS|START|32|8|删!EXTENTS" with its names and tags changed.
    QList<QByteArray> fields = fileBytes(single).trimmed().split('|');
    ASSERT_GE(fields.size(), 7);
    const int tagField = 6;
    fields[tagField].replace("删", "寻");
    QByteArray record;
    for (const char *name : {"A", "B"}) {
        fields[1] = name;
        record += fields.join('|') + "\r\n";
    }
    record += "\r\n";
    const QString found = dir.filePath(QStringLiteral("found.dscn"));
    const QString again = dir.filePath(QStringLiteral("again.dscn"));
    ASSERT_TRUE(writeFile(found, record));

    const CliRun scanned =
        cli(drive + QStringList{QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tree")});
    const CliRun opened = cli(drive
                              + QStringList{QStringLiteral("open-record"), found, QStringLiteral("tree"),
                                            QStringLiteral("save-record"), again});
    ASSERT_EQ(opened.exitCode, 0) << opened.err.constData();
    EXPECT_EQ(fileBytes(again), record);
    // Each volume lists the root as the scan does.
    QStringList rootEntries;
    for (const QString &line : QString::fromUtf8(scanned.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.section(QLatin1Char('\t'), 0, 0).contains(QLatin1Char('/')))
            rootEntries << line.section(QLatin1Char('/'), 1);
    ASSERT_FALSE(rootEntries.isEmpty());
    QStringList expected;
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B")})
        for (const QString &entry : rootEntries)
            expected << name + QLatin1Char('/') + entry;
    QStringList rows;
    for (const QString &line : QString::fromUtf8(opened.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.section(QLatin1Char('\t'), 0, 0).contains(QLatin1Char('/')))
            rows << line;
    EXPECT_EQ(rows, expected);
}

// Guards: the line rules (seven fields, one "!", names with "|" or "!"
// skipped), CR LF and GBK records, a volume row made without its columns
// or its check box, a row rebuilt although its line has no extents, and
// a drive that cannot be opened ending the opening.
TEST(ScanRecord, OpensLinesByTheirRules)
{
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    ASSERT_NE(gbk, nullptr);
    const QByteArray start = storedStart(2048);
    const QByteArray volume = "0|恢复的分区1|NTFS|" + start + "|6291456|8|删!";
    struct Case {
        const char *what;
        QByteArray record;
        QStringList rows;
    };
    const Case cases[] = {
        {"a name with |", "0|a|b|NTFS|" + start + "|32|8|修!\n", {}},
        {"a name with !", "0|a!b|NTFS|" + start + "|32|8|修!\n", {}},
        {"seven fields without extents, LF", volume + "\n", {QStringLiteral("恢复的分区1")}},
        {"CR LF, an empty line, no last line break",
         "\r\n" + volume + "\r\n" + volume,
         {QStringLiteral("恢复的分区1"), QStringLiteral("恢复的分区1")}},
        {"GBK with CR LF", gbk->fromUnicode(QString::fromUtf8(volume + "\r\n")), {QStringLiteral("恢复的分区1")}},
        {"a drive that does not open ends the record",
         "0|A|NTFS|" + start + "|32|8|修!\n3|B|NTFS|" + start + "|32|8|修!\n0|C|NTFS|" + start + "|32|8|修!\n",
         {QStringLiteral("A")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordBench bench;
        bench.open(c.record);
        ASSERT_EQ(bench.topRowNames(), c.rows);
        // The progress window takes all input while it is shown.
        EXPECT_FALSE(bench.ui.scanProgressVisible);
        for (int r = 0; r < bench.state.resultModel->rowCount(); ++r) {
            const QStandardItem *row = bench.state.resultModel->item(r, ColName);
            EXPECT_EQ(rowText(row, ColPartitionStart), QStringLiteral("2048"));
            EXPECT_EQ(rowText(row, ColFileSystem), QStringLiteral("NTFS"));
            EXPECT_EQ(rowText(row, ColClusterSectors), QStringLiteral("8"));
            EXPECT_TRUE(row->isCheckable() && row->isUserTristate());
            EXPECT_EQ(row->rowCount(), 0);
        }
        if (c.rows.size() == 1 && c.rows.first() == QStringLiteral("恢复的分区1")) {
            const QStandardItem *row = bench.state.resultModel->item(0, ColName);
            EXPECT_EQ(rowText(row, ColMftStart), QStringLiteral("6291456"));
            EXPECT_EQ(rowText(row, ColRead), QStringLiteral("删"));
        }
    }

    // While another command runs the button does nothing: the dialog is
    // not asked and the tree stays.
    RecordBench bench;
    bench.state.idle = 0;
    bench.open(volume + "\n");
    EXPECT_EQ(bench.ui.dialogAnswers.size(), 1);
    EXPECT_TRUE(bench.topRowNames().isEmpty());
}

// Guards: a hostile record that adds rows from junk, reads past the
// drive's end, asks for billions of records or extents, or keeps the
// opening busy for long.
TEST(ScanRecord, HostileRecordsAddNothingWrong)
{
    const QByteArray start = storedStart(2048);
    QByteArray junk(10 << 20, '\0');
    QRandomGenerator random(20240531);
    const char frequent[] = "0123456789|!,\n\r";
    for (char &byte : junk)
        byte = random.bounded(2) ? frequent[random.bounded(int(sizeof frequent - 1))] : char(random.bounded(256));
    QByteArray manyExtents;
    for (int i = 0; i < 300000; ++i)
        manyExtents += extentItem(2048 + 2 * uint64_t(i % 3000), "4294967295");

    struct Case {
        const char *what;
        QByteArray record;
        QStringList rows;
    };
    const Case cases[] = {
        {"10 MB of junk", junk, {}},
        {"numbers too large for their fields",
         "0|a|NTFS|184467440737095516160|32|8|修!\n99999999999|b|NTFS|" + start + "|32|8|修!\n0|c|NTFS|" + start
             + "|32|4294967296|修!\n",
         {}},
        {"negative numbers",
         "-1|a|NTFS|" + start + "|32|8|修!\n0|b|NTFS|-2048|32|8|修!\n0|c|NTFS|" + start + "|32|-8|修!\n",
         {}},
        {"missing fields", "0|a|NTFS|" + start + "|32|8!\n0|b|NTFS|" + start + "|32|8|修\n|||||||!\n", {}},
        {"a volume past the drive's end", "0|a|NTFS|" + storedStart(kDiskSectors) + "|32|8|修!\n", {}},
        {"extents past the end, empty, negative, huge and many",
         "0|x|NTFS|" + start + "|32|8|删!" + extentItem(kDiskSectors, "10") + extentItem(UINT64_MAX, "10")
             + extentItem(2048, "0") + extentItem(2048, "-5") + extentItem(2048, "99999999999999999999999")
             + extentItem(2048, "4294967297") + "2048|,|1,2,3|" + manyExtents + "\n",
         {QStringLiteral("x")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordBench bench;
        QElapsedTimer timer;
        timer.start();
        bench.open(c.record);
        EXPECT_LT(timer.elapsed(), 60000);
        QStringList volumes;
        for (const QString &name : bench.topRowNames())
            if (name != QStringLiteral("删除过的文件") && name != QStringLiteral("丢失路径的目录"))
                volumes << name;
        EXPECT_EQ(volumes, c.rows);
        // Each volume's map stays on the disk.
        QStandardItemModel *model = bench.state.resultModel.get();
        for (int i = 0; i < model->rowCount(); ++i) {
            const std::shared_ptr<Volume> volume = rowVolume(bench.state, model->item(i, ColName));
            if (!volume)
                continue;
            uint64_t records = 0;
            for (const MftExtent &extent : volume->mftExtents) {
                EXPECT_GE(extent.firstSector, 0);
                EXPECT_LE(uint64_t(extent.firstSector) + 2 * uint64_t(extent.recordCount), kDiskSectors);
                records += uint64_t(extent.recordCount);
            }
            EXPECT_LE(records, kDiskSectors / 2);
        }
    }
}

// Guards: a record saved onto the drive it describes (its file system
// mounted from the image being recovered), where the write could destroy
// what is still to be recovered.
TEST(ScanRecord, SaveOntoTheRecoveredDriveIsRefused)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "an ntfs-3g mount needs root";
    for (const char *tool : {"mkntfs", "ntfs-3g"})
        if (!haveTool(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("drive.img"));
    const QString mountPoint = dir.filePath(QStringLiteral("mnt"));
    QDir().mkpath(mountPoint);
    ASSERT_EQ(runShell(QStringLiteral("truncate -s 24M '%1' && mkntfs -F -Q -q '%1'").arg(image), 120).exitCode, 0);
    if (runShell(QStringLiteral("ntfs-3g '%1' '%2'").arg(image, mountPoint), 120).exitCode != 0)
        GTEST_SKIP() << "ntfs-3g cannot mount here";
    struct Unmount {
        QString point;
        ~Unmount() { runShell(QStringLiteral("umount '%1' || fusermount -u '%1'").arg(point), 60); }
    } unmount{mountPoint};

    HeadlessUi ui{nullptr};
    SystemDriveTable drives(QStringList{image});
    SystemMountServices mounts;
    EngineState state(&ui, &drives, &mounts);
    resetResultTree(state);
    state.scannedDiskNumber = 0;
    auto *volume = new QStandardItem(QStringLiteral("v"));
    addVolumeRow(state.resultModel.get(), volume,
                 {{ColFileSystem, QStringLiteral("NTFS")}, {ColPartitionStart, QStringLiteral("0")}});

    const QString onDrive = mountPoint + QStringLiteral("/record.dscn");
    ui.dialogAnswers = QStringList{onDrive};
    on_ButtonRecord_clicked(state, kSaveButton);
    EXPECT_EQ(
        ui.messages,
        QStringList{QStringLiteral("请换个盘保存文件: 扫描记录文件不能直接保存到要恢复的盘,请将数据保存到其它盘")});
    EXPECT_FALSE(QFile::exists(onDrive));

    const QString elsewhere = dir.filePath(QStringLiteral("record.dscn"));
    ui.messages.clear();
    ui.dialogAnswers = QStringList{elsewhere};
    on_ButtonRecord_clicked(state, kSaveButton);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFile::exists(elsewhere));
}

// Guards: salvagent-cli replacing a file it was given, where the window
// would have asked first.
TEST(ScanRecord, CliNeverReplacesAFile)
{
    QTemporaryDir dir;
    const QString drive = dir.filePath(QStringLiteral("empty.img"));
    const QString existing = dir.filePath(QStringLiteral("kept.dscn"));
    ASSERT_TRUE(writeFile(drive, QByteArray(512 * 64, '\0')));
    ASSERT_TRUE(writeFile(existing, "kept\n"));
    const CliRun r = cli({QStringLiteral("--drive"), drive, QStringLiteral("save-record"), existing});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(existing.toUtf8())) << r.err.constData();
    EXPECT_EQ(fileBytes(existing), QByteArray("kept\n"));
}
