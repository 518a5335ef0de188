// Scan records, the deleted-file table and what salvagent-cli prints, on
// hostile input (tests/images/make-hostile-records.sh): record files and
// volumes that claim far more MFT than they hold, records that name two
// drives, and labels and names that try to steer a terminal, forge output
// lines or break a record's line.
#include "support/test_support.h"

#include "cli/tree_path.h"
#include "deleted/deleted_files.h"
#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "saved_scan/scan_record.h"
#include "scan/disk_list_reload.h"
#include "scan/scan_driver.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/image_sets.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

const ImageSet kImages{QStringLiteral("make-hostile-records.sh"),
                       QStringLiteral("hostile-records"),
                       {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                        QStringLiteral("python3"), QStringLiteral("flock"), QStringLiteral("losetup")}};
QString image(const char *name)
{
    return imageIn(kImages, QLatin1String(name) + QStringLiteral(".img"));
}

// salvagent-cli over the given drives, its address space limited to 4 GiB
// (a table sized by a claim asks for tens of GiB and aborts).
CliRun cli(const QStringList &drives, const QStringList &steps)
{
    QStringList arguments;
    for (const QString &drive : drives)
        arguments << QStringLiteral("--drive") << drive;
    CliLimits limits(300);
    limits.addressSpaceBytes = quint64(4) << 30;
    return runCli(arguments + steps, limits);
}

QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

// The first field (the tree path) of every line of the tree step.
QStringList treePaths(const QByteArray &tree)
{
    QStringList paths;
    for (const QString &line : text(tree).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        paths << line.section(QLatin1Char('\t'), 0, 0);
    return paths;
}

// A copy of an image mounted through a loop device of its partition (the
// image itself stays as built); undone at the end.
struct MountedCopy {
    QString image;
    QString point;
    QString loop;
    bool mounted = false;

    MountedCopy(const QString &source, const QString &folder, const QString &name)
        : image(folder + QLatin1Char('/') + name + QStringLiteral(".img")),
          point(folder + QLatin1Char('/') + name + QStringLiteral("-mnt"))
    {
        QDir().mkpath(point);
        const ToolResult attached =
            runShell(QStringLiteral("cp --sparse=always '%1' '%2' && losetup -f --show -o %3 '%2'")
                         .arg(source, image)
                         .arg(2048 * 512));
        if (attached.exitCode != 0)
            return;
        loop = text(attached.out).trimmed();
        mounted = runShell(QStringLiteral("ntfs-3g '%1' '%2'").arg(loop, point)).exitCode == 0;
    }
    ~MountedCopy()
    {
        if (mounted)
            runShell(QStringLiteral("umount '%1' || fusermount -u '%1'").arg(point), 60);
        if (!loop.isEmpty())
            runShell(QStringLiteral("losetup -d '%1'").arg(loop), 60);
    }
};

} // namespace

// Guards: a record table sized by what a record file or record 0 claims
// (std::bad_alloc and an abort, or gigabytes on a big drive), and a pass
// that reads a terabyte of never-formatted MFT without end.
TEST(HostileRecords, DeletedTableFollowsTheRecordsRead)
{
    SKIP_WITHOUT_IMAGES(kImages);
    QTemporaryDir dir;
    // Record 0's MFT starts at cluster 4 of the volume at sector 2048.
    const QByteArray claim = "0|v|NTFS|"
        + QByteArray::number(qulonglong(scrambleSector(2048, ScrambledSector::VolumeStart))) + "|32|8|删!"
        + QByteArray::number(qulonglong(scrambleSector(2048 + 32, ScrambledSector::ExtentStart))) + ",4294967296|\n";
    const QString record = dir.filePath(QStringLiteral("claim.dscn"));
    ASSERT_TRUE(writeFile(record, claim));
    struct Case {
        const char *what;
        QStringList steps;
    };
    const Case cases[] = {
        {"a record line whose extent claims 2^32 records", {QStringLiteral("open-record"), record}},
        {"MFT record 0 claiming 2^28 clusters",
         {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("deleted"), QStringLiteral("#0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun r = cli({image("huge-mft")}, c.steps);
        EXPECT_EQ(r.exitCode, 1) << r.err.constData();
        EXPECT_TRUE(text(r.err).contains(QStringLiteral("查找已删除的文件未完成"))) << r.err.constData();
        EXPECT_FALSE(r.err.contains("bad_alloc")) << r.err.constData();
    }
}

// Guards: a table that grows past its memory budget, or a pass that reads
// on past the formatted records, without a box that says so; and a pass
// that ended early throwing away what it read.
TEST(HostileRecords, DeletedPassEndedEarlyPlacesWhatItRead)
{
    SKIP_WITHOUT_IMAGES(kImages);
    testApp();
    struct Case {
        const char *image;
        uint64_t budgetBytes;
        const char *says;
        bool goneIsPlaced;
    };
    const Case cases[] = {
        {"huge-mft", kRecordTableBudgetBytes, "都不是 MFT 记录", true},
        {"drive-a", 1024, "内存上限", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        HeadlessUi ui(nullptr);
        SystemDriveTable drives(QStringList{image(c.image)});
        SystemMountServices mounts;
        EngineState state(&ui, &drives, &mounts);
        resetResultTree(state);
        on_ReloadButton_released(state);
        ASSERT_EQ(on_listWidget_doubleClicked(state, 0), ScanOutcome::Scanned);
        state.recordTable.budgetBytes = c.budgetBytes;
        EXPECT_EQ(findDeletedFiles(state, 0), CommandOutcome::Incomplete);
        ASSERT_FALSE(ui.messages.isEmpty());
        EXPECT_TRUE(ui.messages.last().contains(QString::fromUtf8(c.says))) << ui.messages.last().toStdString();
        EXPECT_LE(state.recordTable.bytes(), std::max<uint64_t>(c.budgetBytes, 1) + 64 * 1024);
        QStringList placed;
        const QStandardItem *deleted = state.resultModel->item(1, ColName);
        ASSERT_NE(deleted, nullptr);
        for (int i = 0; i < deleted->rowCount(); ++i)
            placed << deleted->child(i, ColName)->text();
        EXPECT_EQ(placed.contains(QStringLiteral("gone.txt")), c.goneIsPlaced)
            << placed.join(QLatin1Char(',')).toStdString();
    }
}

// Guards: a record naming two drives whose rows are all read from the
// drive of its last line (another drive's file written under the ticked
// file's name), and a copy guard that checks only that last drive, so a
// destination on the other drive being recovered is accepted.
TEST(HostileRecords, TwoDriveRecordReadsEachRowFromItsDrive)
{
    SKIP_WITHOUT_IMAGES(kImages);
    QTemporaryDir dir;
    const QStringList drives = {image("drive-a"), image("drive-b")};
    QByteArray both;
    for (const char *row : {"0", "1"}) {
        const QString saved = dir.filePath(QStringLiteral("rec-%1.dscn").arg(QLatin1String(row)));
        const CliRun r =
            cli(drives, {QStringLiteral("scan"), QLatin1String(row), QStringLiteral("save-record"), saved});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        both += fileBytes(saved);
    }
    ASSERT_TRUE(both.startsWith("0|") && both.contains("\n1|")) << both.constData();
    const QString record = dir.filePath(QStringLiteral("both.dscn"));
    ASSERT_TRUE(writeFile(record, both));

    // The two same.txt rows and the two deleted gone.txt rows, in tree
    // order: drive A's first.
    const CliRun tree = cli(drives, {QStringLiteral("open-record"), record, QStringLiteral("tree")});
    ASSERT_EQ(tree.exitCode, 0) << tree.err.constData();
    QStringList same;
    QStringList gone;
    for (const QString &path : treePaths(tree.out)) {
        if (path.endsWith(QStringLiteral("/same.txt")) && path.count(QLatin1Char('/')) == 1)
            same << path;
        if (path == QStringLiteral("删除过的文件/gone.txt"))
            gone << path;
    }
    ASSERT_EQ(same.size(), 2) << tree.out.constData();
    ASSERT_EQ(gone.size(), 2) << tree.out.constData();
    const QStringList deletedRows = {QStringLiteral("#1"), QStringLiteral("#4")};
    for (int drive = 0; drive < 2; ++drive) {
        const char letter = drive == 0 ? 'A' : 'B';
        SCOPED_TRACE(letter);
        const QString dest = dir.filePath(QStringLiteral("copy-%1").arg(drive));
        QDir().mkpath(dest);
        const CliRun copied = cli(drives,
                                  {QStringLiteral("open-record"), record, QStringLiteral("tick"), same[drive],
                                   QStringLiteral("tick"), deletedRows[drive], QStringLiteral("copy"), dest});
        EXPECT_EQ(copied.exitCode, 0) << copied.err.constData();
        QByteArray sameText;
        QByteArray goneText;
        for (const auto &file : filesBelow(dest)) {
            if (file.first.endsWith(QStringLiteral("/same.txt")))
                sameText = fileBytes(file.second);
            if (file.first.endsWith(QStringLiteral("/gone.txt")))
                goneText = fileBytes(file.second);
        }
        EXPECT_EQ(sameText, QByteArray("same.txt of drive ").append(letter).append('\n').repeated(50));
        EXPECT_EQ(goneText, QByteArray("gone.txt of drive ").append(letter).append('\n').repeated(40));
    }

    // The guard: a destination on either drive is refused (exit 1, nothing
    // written) whichever of their rows is ticked, also a drive none of
    // whose rows is ticked.
    MountedCopy a(image("drive-a"), dir.path(), QStringLiteral("a"));
    MountedCopy b(image("drive-b"), dir.path(), QStringLiteral("b"));
    if (!a.mounted || !b.mounted)
        GTEST_SKIP() << "ntfs-3g cannot mount a loop device here";
    const QStringList copies = {a.image, b.image};
    struct Case {
        const char *what;
        QStringList ticked;
        QString destination;
    };
    const Case cases[] = {
        {"drive A's row onto drive A", {same[0]}, a.point},
        {"drive B's row onto drive B (the record's last line)", {same[1]}, b.point},
        {"both rows onto drive A", {same[0], same[1]}, a.point},
        {"drive B's row onto drive A (a drive the record also names)", {same[1]}, a.point},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList steps = {QStringLiteral("open-record"), record};
        for (const QString &path : c.ticked)
            steps << QStringLiteral("tick") << path;
        steps << QStringLiteral("copy") << c.destination;
        const QStringList before = QDir(c.destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const CliRun r = cli(copies, steps);
        EXPECT_EQ(r.exitCode, 1) << r.err.constData();
        EXPECT_TRUE(text(r.err).contains(QStringLiteral("请换个盘保存文件"))) << r.err.constData();
        EXPECT_EQ(QDir(c.destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
}

// Guards: names and labels printed raw, so that a name runs terminal
// control sequences (title, screen clear, an 8-bit CSI) or prints a line
// of its own ("failed: …" for a file that does not exist), on any channel
// the tool prints: the disk list, the tree, the copy's failed: and
// renamed: lines and its boxes on standard error. Every path the tree
// prints still names its row.
TEST(HostileRecords, PrintedNamesCannotSteerOrForgeOutput)
{
    SKIP_WITHOUT_IMAGES(kImages);
    QTemporaryDir dir;
    const QStringList drive = {image("names")};
    const CliRun tree = cli(drive, {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tree")});
    ASSERT_EQ(tree.exitCode, 0) << tree.err.constData();
    QString folderPath;
    for (const QString &path : treePaths(tree.out))
        if (path.endsWith(QStringLiteral("folder")))
            folderPath = path;
    ASSERT_FALSE(folderPath.isEmpty()) << tree.out.constData();

    // A first copy tells where the forged folder is written; a file put in
    // its place makes the second copy fail on it.
    const QString first = dir.filePath(QStringLiteral("first"));
    const QString second = dir.filePath(QStringLiteral("second"));
    QDir().mkpath(first);
    QDir().mkpath(second);
    cli(drive,
        {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), QStringLiteral("#0"),
         QStringLiteral("copy"), first});
    QString inside;
    for (const auto &file : filesBelow(first))
        if (file.first.endsWith(QStringLiteral("folder/inside.txt")))
            inside = file.first;
    ASSERT_FALSE(inside.isEmpty());
    const QString blocker = second + QLatin1Char('/') + inside.section(QLatin1Char('/'), 0, -2);
    QDir().mkpath(blocker.section(QLatin1Char('/'), 0, -2));
    ASSERT_TRUE(writeFile(blocker, "in the way\n"));

    struct Case {
        const char *what;
        QStringList steps;
        int exitCode;
        const char *mustShow; // a line that the channel prints, escaped
    };
    const Case cases[] = {
        {"disks: the label", {QStringLiteral("disks")}, 0, "Backup!|\\x1b]2;t\\x07\\x1b[2J"},
        {"tree: every name, the tree path round trip",
         {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), folderPath, QStringLiteral("tree")},
         0,
         "\\x9b31m\\u2028"},
        {"copy: failed:, renamed: and the boxes",
         {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), QStringLiteral("#0"),
          QStringLiteral("copy"), second},
         1,
         "failed: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun r = cli(drive, c.steps);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.constData();
        const QByteArray printed = r.out + r.err;
        EXPECT_TRUE(printed.contains(c.mustShow)) << printed.constData();
        for (const QString &line : text(printed).split(QLatin1Char('\n'))) {
            SCOPED_TRACE(line.toStdString());
            EXPECT_FALSE(line.startsWith(QStringLiteral("failed: 工资表")));
            for (const QChar ch : line) {
                const ushort u = ch.unicode();
                EXPECT_FALSE((u < 0x20 && u != '\t') || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
                    << "raw U+" << std::hex << u;
            }
        }
        if (QByteArray(c.mustShow) == "failed: ") {
            EXPECT_EQ(text(r.err).count(QStringLiteral("\nfailed: ")) + int(r.err.startsWith("failed: ")), 1);
            EXPECT_TRUE(r.err.contains("renamed: ")) << r.err.constData();
        }
    }
}

// Guards: a label with "!" or "|" (an ordinary one) written into a record
// line whose fields are split at them, so the record saved does not open;
// and a line that cannot be read passed over in silence.
TEST(HostileRecords, SeparatorsInALabelKeepTheRecordOpenable)
{
    SKIP_WITHOUT_IMAGES(kImages);
    QTemporaryDir dir;
    const QStringList drive = {image("names")};
    const QString record = dir.filePath(QStringLiteral("names.dscn"));
    const CliRun scanned = cli(drive,
                               {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("deleted"),
                                QStringLiteral("#0"), QStringLiteral("save-record"), record, QStringLiteral("tree")});
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err.constData();
    const CliRun opened = cli(drive, {QStringLiteral("open-record"), record, QStringLiteral("tree")});
    EXPECT_EQ(opened.exitCode, 0) << opened.err.constData();
    // The same rows; the volume's name has the separators' full-width twins.
    QStringList expected = treePaths(scanned.out);
    for (QString &path : expected)
        path.replace(QLatin1Char('!'), QChar(0xFF01)).replace(QLatin1Char('|'), QChar(0xFF5C));
    EXPECT_EQ(treePaths(opened.out), expected);

    // A line of the format that no longer reads (written by an older
    // version) is named by its number; the exit says so.
    QByteArray withBadLine = fileBytes(record);
    withBadLine += "0|Backup!|x|NTFS|1|32|8|删!\n";
    ASSERT_TRUE(writeFile(record, withBadLine));
    const CliRun partly = cli(drive, {QStringLiteral("open-record"), record});
    EXPECT_EQ(partly.exitCode, 1);
    EXPECT_TRUE(text(partly.err).contains(QStringLiteral("1 行无法读取，已跳过（第 2 行）"))) << partly.err.constData();
}

// Guards: a record named by a pipe that nothing writes to held the opening
// for ever (a plain open of a named pipe waits for a writer); an endless
// device or a folder named as a record is refused with a reason.
TEST(HostileRecords, RecordsThatAreNoFilesAreRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.dscn"));
    ASSERT_EQ(runTool(QStringLiteral("mkfifo"), {pipe}).exitCode, 0);
    struct Case {
        const char *what;
        QString path;
        const char *says;
    };
    const Case cases[] = {
        {"a named pipe with no writer", pipe, "不是扫描记录文件"},
        {"an endless device", QStringLiteral("/dev/zero"), "larger than"},
        {"a folder", dir.path(), "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ToolResult r = runShell(QStringLiteral("timeout 20 '%1' --drive /dev/null open-record '%2'")
                                          .arg(QStringLiteral(SALVAGENT_CLI), c.path),
                                      60);
        EXPECT_EQ(r.exitCode, 1) << r.err.constData();
        EXPECT_TRUE(text(r.err).contains(QString::fromUtf8(c.says))) << r.err.constData();
    }
}
