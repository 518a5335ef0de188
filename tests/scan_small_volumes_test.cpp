// Scans through salvagent-cli of volumes whose MFT is small (fresh volumes
// of a few files, a quick format over an older volume, a volume of a
// Debian forensics sample disk) and of a partition without NTFS in front
// of an NTFS one, compared with The Sleuth Kit.
#include "scan_images.h"
#include "support/cli_run.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <vector>

namespace {

const ImageSet kSmallImages{QStringLiteral("make-small-volumes.sh"),
                            QStringLiteral("small"),
                            {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                             QStringLiteral("mkfs.vfat"), QStringLiteral("python3"), QStringLiteral("flock"),
                             QStringLiteral("fls"), QStringLiteral("icat")}};

QString smallImagePath(const QString &name)
{
    return imageIn(kSmallImages, name);
}

// The multiple-file-system disk of Debian's forensics-samples-multiple,
// unpacked (sparse) once per build tree; empty when the package is missing.
const QString kForensicsSample = QStringLiteral("/usr/share/forensics-samples/fs.multiple.xz");

QString forensicsDisk(QString *why)
{
    if (!QFile::exists(kForensicsSample)) {
        *why = QStringLiteral("%1 is missing (package forensics-samples-multiple)").arg(kForensicsSample);
        return QString();
    }
    for (const char *tool : {"xz", "fls", "icat"})
        if (!haveTool(QString::fromLatin1(tool))) {
            *why = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            return QString();
        }
    const QString disk = buildPath(QStringLiteral("test-images/forensics/fs.multiple"));
    const QString dir = QFileInfo(disk).absolutePath();
    const ToolResult made = runShell(
        QStringLiteral("mkdir -p '%1' && flock '%1.lock' -c \"test -f '%2' || "
                       "{ xz -dc '%3' | dd of='%2.partial' bs=1M conv=sparse status=none && mv '%2.partial' '%2'; }\"")
            .arg(dir, disk, kForensicsSample));
    if (made.exitCode != 0 || !QFile::exists(disk)) {
        *why = QStringLiteral("unpacking %1 failed: %2").arg(kForensicsSample, QString::fromUtf8(made.err));
        return QString();
    }
    return disk;
}

// The NTFS partition of the forensics disk: row 3 of the disk list.
constexpr int kForensicsNtfsRow = 3;
constexpr quint64 kForensicsNtfsStart = 391168;
// Its exFAT partition, right before it: row 2.
constexpr int kForensicsExfatRow = 2;

TreeRun scanAndOpenAll(const QString &image, int row)
{
    return runTree(image,
                   {QStringLiteral("scan"), QString::number(row), QStringLiteral("open-all"), QStringLiteral("tree")});
}

// Names of the tree as (path, record number), the volume row left out.
using Names = std::set<std::pair<QString, quint64>>;

Names treeNames(const TreeRun &run)
{
    Names names;
    for (const TreeRow &row : run.rows)
        if (!row.path.isEmpty())
            names.insert({row.path, row.columns.value(6).toULongLong()});
    return names;
}

Names flsNames(const QString &image, quint64 start, bool recursive = true)
{
    Names names;
    for (const FlsEntry &entry : scanListing(image, QStringLiteral("-u"), recursive, start))
        if (entry.isUserName())
            names.insert({entry.path, entry.inode});
    return names;
}

QString describe(const Names &names)
{
    QStringList lines;
    for (const auto &name : names)
        lines << QStringLiteral("  %1 #%2").arg(name.first).arg(name.second);
    return lines.join(QLatin1Char('\n'));
}

#define EXPECT_SAME_NAMES(expected, actual)                                                                            \
    EXPECT_TRUE((expected) == (actual)) << "expected:\n"                                                               \
                                        << describe(expected).toStdString() << "\nactual:\n"                           \
                                        << describe(actual).toStdString()

class ScanSmallVolumes : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_IMAGES(kSmallImages); }
};

// The 1024 bytes of MFT record `number` of the volume at sector 2048 of
// `image`, read where the boot sector puts the MFT.
QByteArray rawRecord(const QString &image, quint64 number)
{
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(2048 * 512))
        return {};
    const QByteArray boot = file.read(512);
    quint64 mftCluster = 0;
    for (int i = 7; i >= 0; --i)
        mftCluster = (mftCluster << 8) | quint8(boot.at(0x30 + i));
    const quint64 clusterSectors = quint8(boot.at(0x0D));
    if (!file.seek(qint64((2048 + mftCluster * clusterSectors) * 512 + number * 1024)))
        return {};
    return file.read(1024);
}

} // namespace

// Guards: a sound volume whose MFT maps at most 256 records taken for
// quick-formatted ("格") and listing nothing when no older MFT lies behind
// it. Each lists from its own MFT, tagged "删", exactly what fls lists.
TEST_F(ScanSmallVolumes, FreshVolumesListTheirOwnFiles)
{
    struct Case {
        const char *image;
        size_t files; // files and folders, as the image script made them
    };
    const Case cases[] = {
        {"files1.img", 1},
        {"files5.img", 7},
        {"files50.img", 53},
        {"files200.img", 201},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        const QString image = smallImagePath(QString::fromLatin1(c.image));
        const TreeRun run = scanAndOpenAll(image, 0);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        ASSERT_FALSE(run.rows.isEmpty());
        EXPECT_EQ(run.rows.first().columns.value(8), QStringLiteral("删"));
        const Names expected = flsNames(image, 2048);
        EXPECT_EQ(expected.size(), c.files);
        EXPECT_SAME_NAMES(expected, treeNames(run));
    }
}

// Guards: a quick format over an older volume must still show the older
// files (the older MFT behind the new one), and the files written after
// the format must stay reachable beside them. The top level holds every
// older root entry whose record the new MFT left alone, and every entry of
// the new root; their folders open to the trees fls gives from the older
// image and from the formatted one, and their files copy as icat gives
// them. The new format's system files are the only "$" rows.
TEST_F(ScanSmallVolumes, QuickFormatShowsOlderAndNewerFiles)
{
    const QString older = smallImagePath(QStringLiteral("old.img"));
    const Names olderNames = flsNames(older, 2048);
    for (const char *name : {"formatted.img", "formatted-new.img"}) {
        SCOPED_TRACE(name);
        const QString image = smallImagePath(QString::fromLatin1(name));
        const TreeRun run = scanAndOpenAll(image, 0);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        ASSERT_FALSE(run.rows.isEmpty());
        EXPECT_EQ(run.rows.first().columns.value(8), QStringLiteral("格"));

        // Older root entries whose records survived, with all below them.
        std::set<QString> survivingTops;
        for (const auto &entry : olderNames)
            if (!entry.first.contains(QLatin1Char('/'))
                && rawRecord(image, entry.second) == rawRecord(older, entry.second))
                survivingTops.insert(entry.first);
        Names expected;
        for (const auto &entry : olderNames)
            if (survivingTops.count(entry.first.section(QLatin1Char('/'), 0, 0)))
                expected.insert(entry);
        const Names newer = flsNames(image, 2048);
        expected.insert(newer.begin(), newer.end());
        // What the image script put there, so a silent oracle cannot pass.
        EXPECT_GE(survivingTops.size(), 100u);
        EXPECT_TRUE(survivingTops.count(QStringLiteral("old-dir")));
        EXPECT_EQ(newer.size(), QLatin1String(name) == QLatin1String("formatted.img") ? 0u : 5u);

        Names actual;
        for (const auto &entry : treeNames(run)) {
            if (!entry.first.startsWith(QLatin1Char('$'))) {
                actual.insert(entry);
            } else if (!entry.first.contains(QLatin1Char('/'))) {
                EXPECT_LT(entry.second, 27u) << entry.first.toStdString();
            }
        }
        EXPECT_SAME_NAMES(expected, actual);

        // Copied, every name is there; the files of the new MFT, those of
        // old-dir and every fifteenth older root file (icat takes a tenth
        // of a second a file) have the contents icat gives from the image
        // they were written to.
        QTemporaryDir out;
        const TreeRun copied = runTree(image,
                                       {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"),
                                        QStringLiteral("#0"), QStringLiteral("copy"), out.path()});
        ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
        const QString volume = QDir(out.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
        int compared = 0;
        for (const auto &entry : expected) {
            const QFileInfo file(out.path() + QLatin1Char('/') + volume + QLatin1Char('/') + entry.first);
            EXPECT_TRUE(file.exists()) << entry.first.toStdString();
            const bool sampled = newer.count(entry) || entry.first.contains(QLatin1Char('/')) || entry.second % 15 == 0;
            if (!file.isFile() || !sampled)
                continue;
            const QString origin = newer.count(entry) ? image : older;
            const ToolResult icat =
                runTool(QStringLiteral("icat"),
                        {QStringLiteral("-o"), QStringLiteral("2048"), origin, QString::number(entry.second)});
            QFile copy(file.filePath());
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), icat.out) << entry.first.toStdString();
            ++compared;
        }
        EXPECT_GE(compared, 15);
    }
}

// Guards: the search for the MFT of a partition without an NTFS boot
// sector reading past the partition's end and showing the files of the
// NTFS volume behind it under the partition's row. A FAT32 (or exFAT)
// partition scans to "no NTFS volume"; the NTFS one behind it lists its
// own files.
TEST_F(ScanSmallVolumes, PartitionBeforeAnNtfsOneHasNoVolume)
{
    const QString noVolume = QStringLiteral("没有找到NTFS分区: 这个分区不是NTFS分区，也没有找到MFT\n");
    QString why;
    const QString forensics = forensicsDisk(&why);
    struct Case {
        QString image;
        int row;
    };
    QList<Case> cases = {{smallImagePath(QStringLiteral("fat-ntfs.img")), 0}};
    if (!forensics.isEmpty())
        cases.append({forensics, kForensicsExfatRow});
    else
        std::cout << "[ skipped ] the exFAT partition of the forensics disk: " << why.toStdString() << "\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image.toStdString());
        const TreeRun run = scanAndOpenAll(c.image, c.row);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, noVolume);
        // A scan that finds nothing ends the steps: no tree is printed.
        EXPECT_TRUE(run.rows.isEmpty());
    }

    const QString image = smallImagePath(QStringLiteral("fat-ntfs.img"));
    const TreeRun behind = scanAndOpenAll(image, 1);
    ASSERT_EQ(behind.exitCode, 0) << behind.err.toStdString();
    const Names expected = flsNames(image, 2048 + 81920);
    EXPECT_EQ(expected.size(), 200u);
    EXPECT_SAME_NAMES(expected, treeNames(behind));
}

// Guards: the forensics sample's NTFS volume (an MFT of 66 records) listed
// as empty. It lists its two files as fls does, and copies them with the
// contents icat gives.
TEST(ScanForensicsSample, NtfsVolumeListsAndCopiesItsFiles)
{
    QString why;
    const QString disk = forensicsDisk(&why);
    if (disk.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const Names expected = flsNames(disk, kForensicsNtfsStart);
    ASSERT_EQ(expected.size(), 2u);

    const TreeRun listed = scanAndOpenAll(disk, kForensicsNtfsRow);
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    ASSERT_FALSE(listed.rows.isEmpty());
    EXPECT_EQ(listed.rows.first().columns.value(4), QString::number(kForensicsNtfsStart));
    EXPECT_EQ(listed.rows.first().columns.value(8), QStringLiteral("删"));
    EXPECT_SAME_NAMES(expected, treeNames(listed));

    QTemporaryDir out;
    const TreeRun copied = runTree(disk,
                                   {QStringLiteral("scan"), QString::number(kForensicsNtfsRow), QStringLiteral("tick"),
                                    QStringLiteral("#0"), QStringLiteral("copy"), out.path()});
    ASSERT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    int files = 0;
    QDirIterator it(out.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        ++files;
        SCOPED_TRACE(file.fileName().toStdString());
        quint64 record = 0;
        for (const auto &name : expected)
            if (name.first == file.fileName())
                record = name.second;
        ASSERT_NE(record, 0u);
        const ToolResult icat =
            runTool(QStringLiteral("icat"),
                    {QStringLiteral("-o"), QString::number(kForensicsNtfsStart), disk, QString::number(record)});
        QFile copy(file.filePath());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), icat.out);
    }
    EXPECT_EQ(files, 2);
}

// Guards: the disk list of a disk made by other tools than the image
// scripts leaving out, adding or reordering partitions. Its partition rows
// are mmls's partitions in table order, each with mmls's length, and the
// disk row comes last.
TEST(ScanForensicsSample, DiskListIsMmlsPartitions)
{
    QString why;
    const QString disk = forensicsDisk(&why);
    if (disk.isEmpty())
        GTEST_SKIP() << why.toStdString();
    if (!haveTool(QStringLiteral("mmls")))
        GTEST_SKIP() << "mmls is not installed";
    // mmls: "NNN:  SSS:TTT  start end length description"; table parts and
    // gaps have "Meta" and "-------" in the slot column.
    std::vector<std::pair<quint64, quint64>> partitions; // start, length
    const ToolResult mmls = runTool(QStringLiteral("mmls"), {disk});
    ASSERT_EQ(mmls.exitCode, 0) << mmls.err.toStdString();
    for (const QString &line : QString::fromUtf8(mmls.out).split(QLatin1Char('\n'))) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() < 5 || !f.at(0).endsWith(QLatin1Char(':')) || f.at(1) == QLatin1String("Meta")
            || f.at(1).startsWith(QLatin1Char('-')))
            continue;
        partitions.push_back({f.at(2).toULongLong(), f.at(4).toULongLong()});
    }
    std::sort(partitions.begin(), partitions.end());
    ASSERT_EQ(partitions.size(), 4u) << mmls.out.toStdString();
    EXPECT_EQ(partitions.back().first, kForensicsNtfsStart);

    const ToolResult listed =
        runTool(QStringLiteral(SALVAGENT_CLI), {QStringLiteral("--drive"), disk, QStringLiteral("disks")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QStringList lines = QString::fromUtf8(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(partitions.size()) + 1) << listed.out.toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("物理盘0 "))) << lines.last().toStdString();
    for (size_t k = 0; k < partitions.size(); ++k) {
        SCOPED_TRACE(lines.at(int(k)).simplified().toStdString());
        EXPECT_TRUE(lines.at(int(k)).startsWith(QStringLiteral("disk0:")));
        EXPECT_EQ(lines.at(int(k)).section(QLatin1Char(' '), -1), QStringLiteral("-%1").arg(partitions[k].second));
    }
}
