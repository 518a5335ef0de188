// Copies that must not lose a file without a word (tests/images/
// make-collision-volumes.sh): names of the disk that become one output name
// (names shortened to 255 bytes, names that differ only in case on a FAT
// or exFAT destination) each get a file or folder of their own, and a
// folder whose index blocks lie past the end of a cut image is shown and
// reported as unreadable instead of passing for an empty folder.
#include "cli/cli.h"
#include "engine/index_walk.h"
#include "engine/result_tree.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardItem>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

const ImageSet kImages{QStringLiteral("make-collision-volumes.sh"),
                       QStringLiteral("collisions"),
                       {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                        QStringLiteral("istat"), QStringLiteral("python3"), QStringLiteral("flock")}};
QString imageFile(const QString &name)
{
    return imageIn(kImages, name);
}

// path → sha256 of every file the mount showed.
std::map<QString, QByteArray> manifest(const QString &name)
{
    return hashManifest(imageFile(name + QStringLiteral(".manifest")));
}

std::multiset<QByteArray> contents(const std::map<QString, QByteArray> &files)
{
    std::multiset<QByteArray> hashes;
    for (const auto &file : files)
        hashes.insert(file.second);
    return hashes;
}

// The one folder the copy made for the volume in `destination`.
QString volumeFolder(const QString &destination)
{
    const QStringList folders = QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return folders.size() == 1 ? destination + QLatin1Char('/') + folders.first() : QString();
}

struct Rename {
    QString source;
    QString written;
};

// The "renamed: SOURCE -> WRITTEN" lines of a run.
std::vector<Rename> renames(const QByteArray &err)
{
    std::vector<Rename> found;
    static const QRegularExpression line(QStringLiteral("^renamed: (.*) -> (.*)$"),
                                         QRegularExpression::MultilineOption);
    auto match = line.globalMatch(QString::fromUtf8(err));
    while (match.hasNext()) {
        const QRegularExpressionMatch m = match.next();
        found.push_back({m.captured(1), m.captured(2)});
    }
    return found;
}

CliRun copyWholeVolume(const QString &image, const QString &destination)
{
    return runCli({QStringLiteral("--drive"), image, QStringLiteral("scan"), QStringLiteral("0"),
                   QStringLiteral("tick"), QStringLiteral("#0"), QStringLiteral("copy"), destination});
}

// A destination folder on a file system of its own kind: a loop image
// made with `mkfs` and mounted with the first mount command that works.
// Empty folder() when it cannot be had (the reason in why).
class LoopDestination {
public:
    LoopDestination(const QString &mkfs, const QStringList &mountCommands)
    {
        if (!runningAsRoot()) {
            why = QStringLiteral("loop mounts need root");
            return;
        }
        if (!haveTool(mkfs) || !haveTool(QStringLiteral("losetup"))) {
            why = mkfs + QStringLiteral(" or losetup is not installed");
            return;
        }
        image_ = scratch_.path() + QStringLiteral("/fs.img");
        mountPoint_ = scratch_.path() + QStringLiteral("/mnt");
        QDir().mkpath(mountPoint_);
        if (runShell(QStringLiteral("truncate -s 64M '%1' && %2 '%1' >/dev/null 2>&1").arg(image_, mkfs)).exitCode
            != 0) {
            why = mkfs + QStringLiteral(" failed");
            return;
        }
        const ToolResult loop =
            runTool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image_});
        loopDevice_ = QString::fromUtf8(loop.out).trimmed();
        if (loop.exitCode != 0 || loopDevice_.isEmpty()) {
            why = QStringLiteral("no loop device: ") + QString::fromUtf8(loop.err);
            loopDevice_.clear();
            return;
        }
        for (const QString &command : mountCommands) {
            if (runShell(command.arg(loopDevice_, mountPoint_) + QStringLiteral(" 2>/dev/null")).exitCode == 0) {
                mounted_ = true;
                return;
            }
        }
        why = QStringLiteral("this machine mounts no such file system (%1)")
                  .arg(mountCommands.join(QStringLiteral("; ")));
    }
    ~LoopDestination()
    {
        if (mounted_)
            runTool(QStringLiteral("umount"), {mountPoint_});
        if (!loopDevice_.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), loopDevice_});
    }
    QString folder() const { return mounted_ ? mountPoint_ : QString(); }
    QString why;

private:
    QTemporaryDir scratch_;
    QString image_;
    QString mountPoint_;
    QString loopDevice_;
    bool mounted_ = false;
};

struct DestinationCase {
    const char *what;
    const char *mkfs;          // empty: a folder of the test machine's own file system
    QStringList mountCommands; // %1 the loop device, %2 the mount point
    bool foldsCase;
    size_t renamed; // items renamed by the copy
};

std::ostream &operator<<(std::ostream &out, const DestinationCase &c)
{
    return out << c.what;
}

class CopyNameCollisions : public ::testing::TestWithParam<DestinationCase> {
protected:
    void SetUp() override { SKIP_WITHOUT_IMAGES(kImages); }
};

} // namespace

// Two names that become one output name: the second was taken for a file
// kept from an earlier copy and silently dropped (and two folders merged).
// Every file must be written once, with the mount's bytes, each item whose
// name another has under a numbered name that is listed; run again into
// the same folder, the copy keeps what is there and adds nothing.
TEST_P(CopyNameCollisions, EveryFileWrittenUnderANameOfItsOwn)
{
    const DestinationCase &c = GetParam();
    QTemporaryDir local;
    std::unique_ptr<LoopDestination> loop;
    QString destination = local.path();
    if (qstrlen(c.mkfs) != 0) {
        loop = std::make_unique<LoopDestination>(QString::fromLatin1(c.mkfs), c.mountCommands);
        if (loop->folder().isEmpty())
            GTEST_SKIP() << loop->why.toStdString();
        destination = loop->folder();
    }
    const std::map<QString, QByteArray> source = manifest(QStringLiteral("collide"));
    ASSERT_EQ(source.size(), 9u);

    const CliRun run = copyWholeVolume(imageFile(QStringLiteral("collide.img")), destination);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("failed:")) << run.err.toStdString();
    const QString volume = volumeFolder(destination);
    ASSERT_FALSE(volume.isEmpty());
    const std::map<QString, QByteArray> written = hashesBelow(volume);
    EXPECT_EQ(contents(written), contents(source));

    const std::vector<Rename> listed = renames(run.err);
    EXPECT_EQ(listed.size(), c.renamed) << run.err.toStdString();
    if (c.renamed != 0) {
        EXPECT_TRUE(run.err.contains("部分文件已改名保存")) << "the window's box names the renames";
    }
    for (const Rename &r : listed) {
        SCOPED_TRACE(r.written.toStdString());
        ASSERT_TRUE(r.source.startsWith(volume + QLatin1Char('/')));
        ASSERT_TRUE(r.written.startsWith(volume + QLatin1Char('/')));
        const QString from = r.source.mid(volume.size() + 1);
        const QString name = QFileInfo(r.written).fileName();
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_TRUE(name.contains(QStringLiteral(" (2)")));
        if (QFileInfo(r.written).isDir()) {
            // A folder of its own, holding its own files.
            bool holdsFiles = false;
            for (const auto &file : source)
                if (file.first.startsWith(from + QLatin1Char('/'))) {
                    holdsFiles = true;
                    const QString inside = r.written + file.first.mid(from.size());
                    EXPECT_EQ(sha256Of(inside), file.second) << inside.toStdString();
                }
            EXPECT_TRUE(holdsFiles) << from.toStdString();
        } else {
            ASSERT_EQ(source.count(from), 1u) << from.toStdString();
            EXPECT_EQ(sha256Of(r.written), source.at(from));
            EXPECT_TRUE(name.endsWith(QStringLiteral(" (2).txt")) || name.endsWith(QStringLiteral(" (2).TXT")));
        }
    }
    if (c.foldsCase) {
        bool caseRenamed = false;
        for (const Rename &r : listed)
            caseRenamed |= r.source.contains(QStringLiteral("/case/"));
        EXPECT_TRUE(caseRenamed);
    } else {
        EXPECT_EQ(written.count(QStringLiteral("case/Readme.txt")) + written.count(QStringLiteral("case/README.TXT")),
                  2u);
    }

    const CliRun again = copyWholeVolume(imageFile(QStringLiteral("collide.img")), destination);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(hashesBelow(volume), written);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, CopyNameCollisions,
    ::testing::Values(DestinationCase{"a folder of the test machine", "", {}, false, 2},
                      DestinationCase{
                          "exFAT",
                          "mkfs.exfat",
                          {QStringLiteral("mount -t exfat %1 %2"), QStringLiteral("mount.exfat-fuse %1 %2")},
                          true,
                          4},
                      DestinationCase{"FAT", "mkfs.vfat", {QStringLiteral("mount -t vfat %1 %2")}, true, 4}),
    [](const ::testing::TestParamInfo<DestinationCase> &tested) {
        return std::string(tested.index == 0 ? "LocalFolder" : tested.index == 1 ? "ExFat" : "Fat");
    });

namespace {

// MANY-RECORD INDEX-BLOCKS CUT-BYTE
struct CutLayout {
    int32_t manyRecord = 0;
    uint64_t indexBlocks = 0;
};

CutLayout cutLayout()
{
    QFile file(imageFile(QStringLiteral("cut.layout")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> f = file.readAll().trimmed().split(' ');
    return f.size() == 3 ? CutLayout{f[0].toInt(), f[1].toULongLong()} : CutLayout{};
}

// Runs the salvagent-cli step `name` on `session`; -1 when there is none.
int runStep(CliSession &session, const char *name, const QStringList &arguments)
{
    for (const CliStep &s : cliSteps())
        if (qstrcmp(s.name, name) == 0)
            return s.run(session, arguments);
    return -1;
}

} // namespace

// A folder whose index blocks lie past the end of a cut image was shown as
// an empty folder and left out of a copy without a word. Its row must say
// it cannot be read (a tooltip, a status note), and a copy must name it on
// its damaged: lines and end with a non-zero exit.
TEST(CutIndex, UnreadableFolderShownAndReported)
{
    SKIP_WITHOUT_IMAGES(kImages);
    const CutLayout layout = cutLayout();
    ASSERT_EQ(layout.indexBlocks, 17u);
    const QString image = imageFile(QStringLiteral("cut.img"));

    {
        // The oracle agrees that the folder's index cannot be read.
        const ToolResult fls = runShell(QStringLiteral("fls -o 2048 '%1' %2 2>&1").arg(image).arg(layout.manyRecord));
        EXPECT_TRUE(fls.out.contains("Error reading")) << fls.out.toStdString();
    }
    {
        testApp();
        QString out;
        QTextStream stream(&out);
        FILE *err = std::fopen("/dev/null", "w");
        ASSERT_NE(err, nullptr);
        CliSession session({image}, stream, err);
        ASSERT_EQ(runStep(session, "scan", {QStringLiteral("0")}), 0);
        ASSERT_EQ(runStep(session, "open", {QStringLiteral("#0/many")}), 0);
        QStandardItem *many = namedRow(session, "open", QStringLiteral("#0/many"));
        ASSERT_NE(many, nullptr);
        EXPECT_EQ(many->rowCount(), 0);
        EXPECT_EQ(many->toolTip(), unreadableIndexTip(layout.indexBlocks));
        EXPECT_TRUE(session.ui.status().contains(QStringLiteral("many")));
        EXPECT_TRUE(session.ui.status().contains(QStringLiteral("无法读取")));
        // A sound folder beside it keeps no such tip.
        EXPECT_TRUE(namedRow(session, "open", QStringLiteral("#0"))->toolTip().isEmpty());
        std::fclose(err);
    }

    QTemporaryDir destination;
    const CliRun run = copyWholeVolume(image, destination.path());
    EXPECT_NE(run.exitCode, 0);
    const QString volume = volumeFolder(destination.path());
    ASSERT_FALSE(volume.isEmpty());
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("damaged: %1/many: %2 index blocks").arg(volume).arg(layout.indexBlocks).toUtf8()))
        << run.err.toStdString();
    // The window's box names it too (the line above, and the box's own).
    EXPECT_EQ(run.err.count(QStringLiteral("%1/many: %2 index blocks").arg(volume).arg(layout.indexBlocks).toUtf8()), 2)
        << run.err.toStdString();
    // What could be read is there with the mount's bytes.
    EXPECT_EQ(sha256Of(volume + QStringLiteral("/before.txt")),
              manifest(QStringLiteral("cut")).at(QStringLiteral("before.txt")));
}
