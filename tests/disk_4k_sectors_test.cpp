// A disk of 4096-byte logical sectors (tests/images/make-4k-sector-disk.sh:
// GPT written through a 4 KiB-sector loop device, two NTFS volumes with
// 4096-byte sectors, clusters and MFT records), read as an image file and
// through a loop device that presents the same 4 KiB sectors. The Sleuth
// Kit, told the sector size, and the manifest of the files written through
// the ntfs-3g mount are the oracles.
#include "support/cli_run.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/sleuthkit.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

constexpr int kSectorBytes = 4096;

const ImageSet kImages{QStringLiteral("make-4k-sector-disk.sh"),
                       QStringLiteral("4k-disk"),
                       {QStringLiteral("losetup"), QStringLiteral("sgdisk"), QStringLiteral("mkntfs"),
                        QStringLiteral("ntfs-3g"), QStringLiteral("python3"), QStringLiteral("flock"),
                        QStringLiteral("mmls"), QStringLiteral("fls")}};
QString image()
{
    return imageIn(kImages, QStringLiteral("4k-disk.img"));
}

// The drive the program reads: the image file itself, or a read-only loop
// device over it with 4096-byte sectors (detached again at the end).
struct Drive {
    QString path;
    QString skipReason;
    QString loop;
    explicit Drive(bool throughLoop, const QString &imagePath = image())
    {
        if (!throughLoop) {
            path = imagePath;
            return;
        }
        const ToolResult r = runTool(QStringLiteral("losetup"),
                                     {QStringLiteral("--sector-size"), QString::number(kSectorBytes),
                                      QStringLiteral("-r"), QStringLiteral("-f"), QStringLiteral("--show"), imagePath});
        if (r.exitCode != 0) {
            skipReason = QStringLiteral("no loop device: ") + QString::fromUtf8(r.err);
            return;
        }
        loop = QString::fromUtf8(r.out).trimmed();
        path = loop;
    }
    ~Drive()
    {
        if (!loop.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
    }
    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;
};

struct PartitionSpan {
    uint64_t start = 0;
    uint64_t length = 0;
    bool operator==(const PartitionSpan &o) const { return start == o.start && length == o.length; }
};

// The partitions mmls finds, in 4096-byte sectors.
std::vector<PartitionSpan> mmlsPartitions()
{
    std::vector<PartitionSpan> spans;
    const ToolResult r =
        runTool(QStringLiteral("mmls"), {QStringLiteral("-b"), QString::number(kSectorBytes), image()});
    static const QRegularExpression slot(QStringLiteral("^\\d+:\\s+\\d+\\s+(\\d+)\\s+\\d+\\s+(\\d+)"));
    for (const QByteArray &line : r.out.split('\n')) {
        const QRegularExpressionMatch m = slot.match(QString::fromUtf8(line));
        if (m.hasMatch())
            spans.push_back({m.captured(1).toULongLong(), m.captured(2).toULongLong()});
    }
    return spans;
}

// Paths fls lists on the volume at `start` (user files, no system files):
// allocated ones, or with `deleted` the deleted ones.
std::set<QString> flsPaths(uint64_t start, bool deleted)
{
    std::set<QString> paths;
    const QStringList options{QStringLiteral("-b"), QString::number(kSectorBytes), QStringLiteral("-r"),
                              QStringLiteral("-p"), deleted ? QStringLiteral("-d") : QStringLiteral("-u")};
    for (const FlsEntry &entry : flsListing(image(), options, start))
        if (!entry.path.contains(QLatin1Char('$')))
            paths.insert(entry.path);
    return paths;
}

// "path" → sha256 of the files written to volume `volume` (deleted ones
// with `deleted`, else the others).
std::map<QString, QByteArray> manifest(const QString &volume, bool deleted)
{
    std::map<QString, QByteArray> entries;
    for (const QList<QByteArray> &f : manifestLines(imageIn(kImages, QStringLiteral("4k-disk.manifest"))))
        if (f.size() == 3 && QString::fromUtf8(f[0]) == volume && (f[2] == "gone.bin") == deleted)
            entries[QString::fromUtf8(f[2])] = f[1];
    return entries;
}

CliRun cli(const Drive &drive, const QStringList &steps)
{
    return runCli(QStringList{QStringLiteral("--drive"), drive.path} + steps);
}

// The tree's rows: path below the volume row → the row's columns.
std::map<QString, QStringList> treeRows(const QByteArray &out, const QString &top)
{
    std::map<QString, QStringList> rows;
    for (const QByteArray &line : out.split('\n')) {
        const QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (f.size() < 2)
            continue;
        if (f[0] == top)
            rows[QString()] = f;
        else if (f[0].startsWith(top + QLatin1Char('/')))
            rows[f[0].mid(top.size() + 1)] = f;
    }
    return rows;
}

// The ten columns follow the path and the tick state; column 4 is the
// volume's first sector.
constexpr int kStartColumn = 2 + 4;

class FourKiBSectors : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kImages);
        drive_ = std::make_unique<Drive>(GetParam());
        if (!drive_->skipReason.isEmpty())
            GTEST_SKIP() << drive_->skipReason.toStdString();
    }
    std::unique_ptr<Drive> drive_;
};

} // namespace

// Guards: no partition rows on a 4 KiB-sector disk (the GPT looked for at
// byte 512), and rows whose sizes and starts count 512-byte sectors.
TEST_P(FourKiBSectors, DiskListAndVolumeStartsAreMmlsPartitions)
{
    const std::vector<PartitionSpan> expected = mmlsPartitions();
    ASSERT_EQ(expected.size(), 2u);
    const CliRun disks = cli(*drive_, {QStringLiteral("disks")});
    ASSERT_EQ(disks.exitCode, 0) << disks.err.constData();
    std::vector<PartitionSpan> listed;
    for (const QByteArray &line : disks.out.split('\n')) {
        if (!line.startsWith("disk"))
            continue;
        const int row = int(listed.size());
        const CliRun scan = cli(*drive_, {QStringLiteral("scan"), QString::number(row), QStringLiteral("tree")});
        const QStringList top = QString::fromUtf8(scan.out.split('\n').value(0)).split(QLatin1Char('\t'));
        const uint64_t count = QString::fromUtf8(line.mid(line.lastIndexOf('-') + 1)).trimmed().toULongLong();
        listed.push_back({top.value(kStartColumn).toULongLong(), count});
    }
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(disks.out.contains("40.00MB")) << disks.out.constData();
}

// Guards: a scan that finds no NTFS volume, or lists the root only, on a
// volume of 4096-byte sectors and records (folders whose index lives in
// the record's second kilobyte or in INDX blocks).
TEST_P(FourKiBSectors, ScanListsWhatFlsLists)
{
    const uint64_t start = mmlsPartitions().at(0).start;
    const CliRun r =
        cli(*drive_, {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open-all"), QStringLiteral("tree")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QString top = QString::fromUtf8(r.out.left(r.out.indexOf('\t')));
    std::set<QString> listed;
    for (const auto &row : treeRows(r.out, top))
        if (!row.first.isEmpty())
            listed.insert(row.first);
    EXPECT_EQ(listed, flsPaths(start, false));
}

// Guards: copied files cut at the first 512-byte sector of each 4096-byte
// one, or resident data cut at byte 1024 of a 4096-byte record.
TEST_P(FourKiBSectors, CopiedFilesEqualTheMounts)
{
    QTemporaryDir out;
    const CliRun r = cli(*drive_,
                         {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), QStringLiteral("#0"),
                          QStringLiteral("copy"), out.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QStringList tops = QDir(out.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(tops.size(), 1);
    EXPECT_EQ(hashesBelow(out.path() + QLatin1Char('/') + tops.front()), manifest(QStringLiteral("four"), false));
}

// Guards: the deleted-file pass stepping two sectors per record over an MFT
// of one sector per record (every other record skipped, records read torn).
TEST_P(FourKiBSectors, DeletedFilesAreFlsDeletedOnes)
{
    const uint64_t start = mmlsPartitions().at(0).start;
    std::set<QString> expected;
    for (const QString &path : flsPaths(start, true))
        if (!path.startsWith(QLatin1String("$OrphanFiles")))
            expected.insert(path);
    ASSERT_FALSE(expected.empty());

    const QString kDeleted = QStringLiteral("删除过的文件");
    QTemporaryDir out;
    const CliRun r =
        cli(*drive_,
            {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("deleted"), QStringLiteral("#0"),
             QStringLiteral("tree"), QStringLiteral("tick"), kDeleted, QStringLiteral("copy"), out.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    std::set<QString> found;
    for (const auto &row : treeRows(r.out, kDeleted))
        if (!row.first.isEmpty())
            found.insert(row.first);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(hashesBelow(out.path() + QLatin1Char('/') + kDeleted), manifest(QStringLiteral("four"), true));
}

// Guards: a disk whose partition table is gone searched in 512-byte steps
// (1 MiB boundaries eight times too far apart, records taken two sectors
// long), so volumes of 4096-byte sectors are missed or placed wrong; and an
// image without a table read as 512-byte sectors.
TEST_P(FourKiBSectors, LostVolumesAreFoundWithoutTheTable)
{
    QTemporaryDir work;
    const QString wiped = work.path() + QStringLiteral("/no-table.img");
    ASSERT_TRUE(QFile::copy(image(), wiped));
    {
        QFile file(wiped);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray zeros(8 * kSectorBytes, '\0');
        // The protective MBR, the GPT header and the first entries; the
        // backup header and entries at the disk's end.
        ASSERT_EQ(file.write(zeros), zeros.size());
        ASSERT_TRUE(file.seek(file.size() - zeros.size()));
        ASSERT_EQ(file.write(zeros), zeros.size());
    }
    const Drive drive(GetParam(), wiped);
    if (!drive.skipReason.isEmpty())
        GTEST_SKIP() << drive.skipReason.toStdString();

    const CliRun disks = cli(drive, {QStringLiteral("disks")});
    ASSERT_EQ(disks.exitCode, 0) << disks.err.constData();
    ASSERT_TRUE(disks.out.startsWith("物理盘0")) << disks.out.constData();
    const CliRun r =
        cli(drive, {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open-all"), QStringLiteral("tree")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    std::vector<uint64_t> starts;
    for (const QByteArray &line : r.out.split('\n')) {
        const QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (f.size() > kStartColumn && !f[0].contains(QLatin1Char('/')))
            starts.push_back(f[kStartColumn].toULongLong());
    }
    std::vector<uint64_t> expected;
    for (const PartitionSpan &span : mmlsPartitions())
        expected.push_back(span.start);
    EXPECT_EQ(starts, expected) << r.out.constData();

    const QString first = QString::fromUtf8(r.out.left(r.out.indexOf('\t')));
    std::set<QString> listed;
    for (const auto &row : treeRows(r.out, first))
        if (!row.first.isEmpty())
            listed.insert(row.first);
    EXPECT_EQ(listed, flsPaths(expected.at(0), false));
}

INSTANTIATE_TEST_SUITE_P(Drives, FourKiBSectors, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &tested) {
                             return tested.param ? std::string("LoopDevice") : std::string("ImageFile");
                         });
