// salvagent-cli on NTFS volumes made hostile on purpose (see
// tests/images/make-hostile-volumes.sh): folders that contain themselves,
// folders named by thousands of entries, names that look like paths, data
// sizes far beyond the runs, a partition past 2 TiB, and destinations with
// planted links. Every command runs in a process group of its own under a
// time limit, its memory watched; The Sleuth Kit is the oracle where the
// volume's contents are compared.
#include "disk/size_text.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/sleuthkit.h"
#include "support/test_support.h"

#include "cli/tree_path.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- the images ----------------------------------------------------------

const ImageSet kImages{QStringLiteral("make-hostile-volumes.sh"),
                       QStringLiteral("hostile"),
                       {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                        QStringLiteral("sgdisk"), QStringLiteral("convert"), QStringLiteral("openssl"),
                        QStringLiteral("python3"), QStringLiteral("flock"), QStringLiteral("fls"),
                        QStringLiteral("icat")}};
QString imageFile(const QString &name)
{
    return imageIn(kImages, name);
}
QString imagePath(const QString &name)
{
    return imageFile(name + QStringLiteral(".img"));
}

std::vector<ManifestEntry> manifest(const QString &name)
{
    return treeManifest(imageFile(name + QStringLiteral(".manifest")));
}

// path -> sha256 of the manifest's files.
std::map<QString, QByteArray> manifestFiles(const QString &name)
{
    std::map<QString, QByteArray> files;
    for (const ManifestEntry &entry : manifest(name))
        if (!entry.folder)
            files[entry.path] = entry.sha256;
    return files;
}

quint64 partitionStart(const QString &name)
{
    return fileBytes(imageFile(name + QStringLiteral(".layout"))).trimmed().toULongLong();
}

// ---- running the command-line tool ---------------------------------------

// Past this resident size the tool is stopped: a walk that grows without
// bound must fail the test, not the machine.
constexpr long kMemoryCutKiB = 2L * 1024 * 1024;

// Runs salvagent-cli on `image` with `environment` set on top of this
// process's; stops it after `seconds` or past kMemoryCutKiB.
CliRun runOn(const QString &image, const QStringList &steps, int seconds,
             const std::map<QString, QString> &environment = {})
{
    CliLimits limits(seconds);
    limits.memoryCutKiB = kMemoryCutKiB;
    limits.environment = environment;
    return runCliOn(imagePath(image), steps, limits);
}

// The tool's own lines on standard error. A folder met again in a walk is
// reported with one such line per command, not one per appearance.
int toolNotices(const QByteArray &err)
{
    int lines = 0;
    for (const QByteArray &line : err.split('\n'))
        lines += line.startsWith("salvagent-cli: ") ? 1 : 0;
    return lines;
}

// The "failed: PATH: reason" lines of a copy that name `item`.
QStringList failedLines(const QByteArray &err, const QString &item)
{
    QStringList found;
    for (const QString &line : QString::fromUtf8(err).split(QLatin1Char('\n'))) {
        const int at = line.indexOf(QStringLiteral("failed: "));
        if (at >= 0 && line.mid(at).contains(item))
            found << line;
    }
    return found;
}

// ---- the result tree ------------------------------------------------------

// The names of every row below the volume row, from the volume root.
std::vector<QStringList> rowNames(const QByteArray &out)
{
    std::vector<QStringList> rows;
    for (const TreeRow &row : treeRows(out)) {
        QStringList parts = row.name.split(QLatin1Char('/'));
        parts.removeFirst();
        if (parts.isEmpty())
            continue;
        for (QString &part : parts)
            part = unescapeTreeName(part);
        rows.push_back(parts);
    }
    return rows;
}

// ---- destinations ---------------------------------------------------------

int entriesBelow(const QString &root)
{
    int n = 0;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// The one folder a copy of a ticked volume makes in the destination.
QString volumeFolder(const QString &destination)
{
    const QStringList folders = QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    return folders.size() == 1 ? destination + QLatin1Char('/') + folders.first() : QString();
}

// Every entry below `root` (links not followed): its type and, for entries
// outside the folders in `open`, its modification time in nanoseconds; a
// name made and removed again still moves its folder's time. The folders in
// `open` are kept as names only, their contents left out.
std::map<QString, QString> snapshot(const QString &root, const QStringList &open)
{
    std::map<QString, QString> entries;
    std::function<void(const QString &)> walk = [&](const QString &path) {
        struct stat st = {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return;
        const bool folder = S_ISDIR(st.st_mode);
        if (open.contains(path)) {
            entries[path] = QStringLiteral("open folder");
            return;
        }
        entries[path] = QStringLiteral("%1 %2.%3 %4")
                            .arg(folder                    ? 'd'
                                     : S_ISLNK(st.st_mode) ? 'l'
                                                           : 'f')
                            .arg(qint64(st.st_mtim.tv_sec))
                            .arg(qint64(st.st_mtim.tv_nsec))
                            .arg(qint64(st.st_size));
        if (folder)
            for (const QString &name :
                 QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                walk(path + QLatin1Char('/') + name);
    };
    walk(root);
    return entries;
}

QStringList changes(const std::map<QString, QString> &before, const std::map<QString, QString> &after)
{
    QStringList lines;
    for (const auto &[path, what] : after) {
        const auto was = before.find(path);
        if (was == before.end())
            lines << QStringLiteral("new: ") + path;
        else if (was->second != what)
            lines << QStringLiteral("changed: ") + path;
    }
    for (const auto &[path, what] : before)
        if (!after.count(path))
            lines << QStringLiteral("gone: ") + path;
    return lines;
}

// ---- The Sleuth Kit ---------------------------------------------------------

// path -> inode of every allocated name fls lists below the volume root,
// the way the listing shows them: without the system files of the root
// (records up to 20) and what lies under them, the virtual orphan folder
// and named streams.
std::map<QString, quint64> flsPaths(const QString &image, quint64 start)
{
    std::map<QString, quint64> paths;
    std::set<QString> hidden;
    for (const FlsEntry &entry :
         flsListing(image, {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-u")}, start)) {
        const QString &path = entry.path;
        const quint64 inode = entry.inode;
        const QString first = path.section(QLatin1Char('/'), 0, 0);
        if (path.section(QLatin1Char('/'), -1).contains(QLatin1Char(':')) || first == QLatin1String("$OrphanFiles")
            || hidden.count(first))
            continue;
        if (!path.contains(QLatin1Char('/')) && inode <= 20) {
            hidden.insert(first);
            continue;
        }
        paths[path] = inode;
    }
    return paths;
}

class HostileVolumes : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_IMAGES(kImages); }
};

struct Walk {
    const char *what;
    QStringList steps; // after "scan 0"; "@DEST" stands for the destination
    // Lines the tool writes about folders it passed over. The size walk
    // measures each folder once without a word: its index walk names
    // folders more than once on sound volumes too.
    int notices;
};

const std::vector<Walk> kWalks = {
    {"listing", {QStringLiteral("open-all"), QStringLiteral("tree")}, 1},
    {"size", {QStringLiteral("tick"), QStringLiteral("#0"), QStringLiteral("size")}, 0},
    {"copy", {QStringLiteral("tick"), QStringLiteral("#0"), QStringLiteral("copy"), QStringLiteral("@DEST")}, 1},
};

QStringList withDestination(QStringList steps, const QString &destination, int row = 0)
{
    steps.replaceInStrings(QStringLiteral("@DEST"), destination);
    return QStringList{QStringLiteral("scan"), QString::number(row)} + steps;
}

} // namespace

// A folder whose index names its own record twice was expanded again at
// every appearance: the walks doubled at each level and never ended.
TEST_F(HostileVolumes, SelfLoopEveryWalkEndsAndCopiesEachFileOnce)
{
    const std::map<QString, QByteArray> files = manifestFiles(QStringLiteral("self-loop"));
    ASSERT_FALSE(files.empty());
    for (const Walk &walk : kWalks) {
        SCOPED_TRACE(walk.what);
        QTemporaryDir destination;
        const CliRun run = runOn(QStringLiteral("self-loop"), withDestination(walk.steps, destination.path()), 60);
        std::cout << "[ self-loop " << walk.what << " ] " << run.seconds << " s, peak " << run.peakKiB / 1024
                  << " MiB\n";
        EXPECT_TRUE(run.ended()) << run.describe() << "\nentries written: " << entriesBelow(destination.path());
        if (!run.ended())
            continue;
        EXPECT_EQ(run.exitCode, 0) << run.describe();
        // sub's record has no name in sub: the entries naming it there are
        // refused, so no folder is named again.
        EXPECT_EQ(toolNotices(run.err), 0) << run.describe();

        if (QString(walk.what) == QLatin1String("listing")) {
            std::set<QString> listed;
            for (const QStringList &row : rowNames(run.out)) {
                listed.insert(row.join(QLatin1Char('/')));
                EXPECT_LE(row.count(QStringLiteral("sub")), 2) << row.join(QLatin1Char('/')).toStdString();
            }
            for (const auto &file : files)
                EXPECT_TRUE(listed.count(file.first)) << "not listed: " << file.first.toStdString();
        }
        if (QString(walk.what) == QLatin1String("copy")) {
            const QString top = volumeFolder(destination.path());
            ASSERT_FALSE(top.isEmpty());
            const std::map<QString, QString> copied = filesBelow(top);
            for (const auto &file : copied)
                EXPECT_TRUE(files.count(file.first)) << "copied again or unknown: " << file.first.toStdString();
            for (const auto &file : files) {
                const auto found = copied.find(file.first);
                EXPECT_TRUE(found != copied.end() && sha256OfBytes(fileBytes(found->second)) == file.second)
                    << "missing or different: " << file.first.toStdString();
            }
            QDirIterator folders(top, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (folders.hasNext()) {
                const QString folder = QDir(top).relativeFilePath(folders.next());
                EXPECT_LE(folder.split(QLatin1Char('/')).count(QStringLiteral("sub")), 2) << folder.toStdString();
            }
        }
    }
}

// Folders named by thousands of entries each were expanded, measured and
// copied once per entry: 9 million expansions, time and memory without end.
TEST_F(HostileVolumes, SharedChildrenWalksStayLinear)
{
    std::multiset<std::pair<QString, QByteArray>> cFiles;
    for (const auto &file : manifestFiles(QStringLiteral("shared-children")))
        cFiles.insert({QFileInfo(file.first).fileName(), file.second});
    ASSERT_EQ(cFiles.size(), 3u);
    for (const Walk &walk : kWalks) {
        SCOPED_TRACE(walk.what);
        QTemporaryDir destination;
        const CliRun run =
            runOn(QStringLiteral("shared-children"), withDestination(walk.steps, destination.path()), 30);
        std::cout << "[ shared-children " << walk.what << " ] " << run.seconds << " s, peak " << run.peakKiB / 1024
                  << " MiB\n";
        EXPECT_TRUE(run.ended()) << run.describe();
        EXPECT_LT(run.peakKiB, 500L * 1024) << run.describe();
        if (!run.ended())
            continue;
        EXPECT_EQ(run.exitCode, 0) << run.describe();
        EXPECT_EQ(toolNotices(run.err), walk.notices) << run.describe();

        if (QString(walk.what) == QLatin1String("listing")) {
            const size_t rows = rowNames(run.out).size();
            EXPECT_GT(rows, 3000u);
            EXPECT_LE(rows, 2u * (3000 + 3000 + 300));
        }
        if (QString(walk.what) == QLatin1String("copy")) {
            // C's contents once, wherever the first appearance put them.
            std::multiset<std::pair<QString, QByteArray>> copied;
            for (const auto &file : filesBelow(destination.path()))
                copied.insert({QFileInfo(file.first).fileName(), sha256OfBytes(fileBytes(file.second))});
            EXPECT_TRUE(copied == cFiles) << copied.size() << " files copied";
        }
    }
}

// Names from the disk that read as paths ("a/../../../../x/ESCAPED.txt")
// steered the icon lookup's temporary file, the preview file or the copy
// out of their folders.
TEST_F(HostileVolumes, SteeringNamesStayInsideTheirFolders)
{
    QTemporaryDir canaryDir;
    const QString canary = canaryDir.path();
    const QString base = canary + QStringLiteral("/a/b/c");
    const QString tmp = base + QStringLiteral("/tmp"), home = base + QStringLiteral("/home"),
                  data = base + QStringLiteral("/data"), destination = base + QStringLiteral("/dest");
    for (const QString &folder : {tmp, home, data, destination})
        ASSERT_TRUE(QDir().mkpath(folder));
    // Wherever "../../../../x" leads from the folders the tool writes in, a
    // folder x waits: a file made there would be a file made out of place.
    for (const QString &bait :
         {QStringLiteral("/x"), QStringLiteral("/a/x"), QStringLiteral("/a/b/x"), QStringLiteral("/a/b/c/x")})
        ASSERT_TRUE(QDir().mkpath(canary + bait));
    const std::map<QString, QString> environment = {
        {QStringLiteral("TMPDIR"), tmp}, {QStringLiteral("HOME"), home}, {QStringLiteral("XDG_DATA_HOME"), data}};
    const QStringList open = {tmp, home, data, destination};
    const std::map<QString, QString> before = snapshot(canary, open);

    const QString steered = QStringLiteral("a/../../../../x/ESCAPED");
    const QStringList preview = {QStringLiteral("preview"),
                                 QStringLiteral("#0/") + escapeTreeName(steered + QStringLiteral(".png"))};
    const QStringList previewText = {QStringLiteral("preview"),
                                     QStringLiteral("#0/") + escapeTreeName(steered + QStringLiteral(".txt"))};
    const std::vector<Walk> runs = {
        {"listing", {QStringLiteral("open-all"), QStringLiteral("tree")}, 0},
        {"picture preview", preview, 0},
        {"text preview", previewText, 0},
        {"copy", {QStringLiteral("tick"), QStringLiteral("#0"), QStringLiteral("copy"), destination}, 0},
    };
    for (const Walk &walk : runs) {
        SCOPED_TRACE(walk.what);
        const CliRun run =
            runOn(QStringLiteral("steering-name"), withDestination(walk.steps, destination), 60, environment);
        ASSERT_TRUE(run.ended()) << run.describe();
        EXPECT_EQ(run.exitCode, 0) << run.describe();
        const QStringList changed = changes(before, snapshot(canary, open));
        EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();
        QStringList escaped;
        QDirIterator it(canary, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().startsWith(QStringLiteral("ESCAPED")) && !path.startsWith(destination + QLatin1Char('/')))
                escaped << path;
        }
        EXPECT_TRUE(escaped.isEmpty()) << escaped.join(QLatin1Char('\n')).toStdString();
        const QString written = QString::fromUtf8(run.out).trimmed();
        if (walk.steps.first() == QLatin1String("preview")) {
            EXPECT_TRUE(written.isEmpty() || written.startsWith(data + QLatin1Char('/'))) << written.toStdString();
        }
    }
    // The steered text file is still copied, under a name of the folder.
    const QByteArray textSha =
        manifestFiles(QStringLiteral("steering-name")).at(QStringLiteral("a_.._.._.._.._x_ESCAPED.txt"));
    bool found = false;
    for (const auto &file : filesBelow(destination))
        found = found || sha256OfBytes(fileBytes(file.second)) == textSha;
    EXPECT_TRUE(found);
}

// A link (or a file) planted in the destination where the copy puts a folder
// or a file was followed or silently passed over: files were written
// through the link, or the item was lost without a word.
TEST_F(HostileVolumes, CopyFollowsNoLinkInTheDestination)
{
    const QString image = QStringLiteral("steering-name");
    QString topName;
    {
        QTemporaryDir plain;
        const CliRun run = runOn(image, withDestination(kWalks[2].steps, plain.path()), 60);
        ASSERT_TRUE(run.ended() && run.exitCode == 0) << run.describe();
        const QString top = volumeFolder(plain.path());
        ASSERT_FALSE(top.isEmpty());
        topName = QFileInfo(top).fileName();
    }
    enum class Plant { LinkToOther, LinkIntoOther, File };
    struct Case {
        const char *what;
        QString where; // from the volume folder; empty: the volume folder itself
        Plant plant;
    };
    const std::vector<Case> cases = {
        {"link as the volume's folder", QString(), Plant::LinkToOther},
        {"link as a folder inside", QStringLiteral("docs"), Plant::LinkToOther},
        {"dangling link as a file", QStringLiteral("docs/readme.txt"), Plant::LinkIntoOther},
        {"file where a folder is needed", QStringLiteral("docs"), Plant::File},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir destination, other;
        const QString top = destination.path() + QLatin1Char('/') + topName;
        const QString at = c.where.isEmpty() ? top : top + QLatin1Char('/') + c.where;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at).path()));
        switch (c.plant) {
        case Plant::LinkToOther:
            ASSERT_TRUE(QFile::link(other.path(), at));
            break;
        case Plant::LinkIntoOther:
            ASSERT_TRUE(QFile::link(other.path() + QStringLiteral("/readme.txt"), at));
            break;
        case Plant::File: {
            QFile planted(at);
            ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
            planted.write("planted\n");
            break;
        }
        }
        const CliRun run = runOn(image, withDestination(kWalks[2].steps, destination.path()), 60);
        ASSERT_TRUE(run.ended()) << run.describe();
        EXPECT_EQ(entriesBelow(other.path()), 0) << "written through the link";
        EXPECT_NE(run.exitCode, 0) << run.describe();
        const QString item = c.where.isEmpty() ? topName : QFileInfo(c.where).fileName();
        EXPECT_FALSE(failedLines(run.err, item).isEmpty()) << run.describe();
        if (c.plant == Plant::File) {
            EXPECT_EQ(fileBytes(at), QByteArray("planted\n"));
        }
        if (!c.where.isEmpty()) { // only that item fails: the rest is copied
            EXPECT_EQ(QDir(top + QStringLiteral("/many")).entryList(QDir::Files).size(), 300);
        }
    }
}

// A data size far beyond the runs (1 TiB claimed, a few clusters allocated)
// was read on past the attribute's clusters up to the end of the drive, in
// the copy and in the preview.
TEST_F(HostileVolumes, OversizeFilesAreReadOnlyToTheirAllocation)
{
    std::map<QString, quint64> allocated;
    for (const QByteArray &line : fileBytes(imageFile(QStringLiteral("oversize.allocated"))).split('\n'))
        if (line.contains('\t'))
            allocated[QString::fromUtf8(line.split('\t').at(1))] = line.split('\t').at(0).toULongLong();
    ASSERT_EQ(allocated.size(), 2u);

    QTemporaryDir destination;
    const CliRun copy = runOn(QStringLiteral("oversize"), withDestination(kWalks[2].steps, destination.path()), 30);
    std::cout << "[ oversize copy ] " << copy.seconds << " s\n";
    ASSERT_TRUE(copy.ended()) << copy.describe();
    EXPECT_LT(copy.seconds, 20.0);
    const QString top = volumeFolder(destination.path());
    ASSERT_FALSE(top.isEmpty());
    for (const auto &[name, bytes] : allocated) {
        SCOPED_TRACE(name.toStdString());
        const QFileInfo copied(top + QLatin1Char('/') + name);
        if (copied.exists()) {
            EXPECT_LE(quint64(copied.size()), bytes);
        }

        QTemporaryDir dataHome;
        const CliRun preview = runOn(
            QStringLiteral("oversize"),
            {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("preview"), QStringLiteral("#0/") + name}, 30,
            {{QStringLiteral("XDG_DATA_HOME"), dataHome.path()}});
        ASSERT_TRUE(preview.ended()) << preview.describe();
        for (const auto &file : filesBelow(dataHome.path()))
            EXPECT_LE(quint64(QFileInfo(file.second).size()), bytes) << file.first.toStdString();
    }
}

// Start sectors past 2^32 kept in the tree's hidden columns were read back
// as 32-bit numbers: the partition was sized and copied from the wrong place.
TEST_F(HostileVolumes, PartitionPastTwoTebibytesIsListedSizedAndCopied)
{
    const QString name = QStringLiteral("past-2tib");
    const QByteArray unsupported = fileBytes(imageFile(name + QStringLiteral(".unsupported")));
    if (!unsupported.isEmpty())
        GTEST_SKIP() << unsupported.trimmed().toStdString();
    const quint64 start = partitionStart(name);
    ASSERT_GT(start, quint64(1) << 32);
    const std::map<QString, quint64> fls = flsPaths(imagePath(name), start);
    ASSERT_FALSE(fls.empty());

    const CliRun disks = runOn(name, {QStringLiteral("disks")}, 60);
    ASSERT_TRUE(disks.ended()) << disks.describe();
    // The reserved partition of the first GPT entry is row 0, the volume
    // of the second entry row 1.
    constexpr int kRow = 1;
    EXPECT_TRUE(disks.out.split('\n').value(kRow).contains("FarAway")) << disks.out.toStdString();

    const CliRun listing = runOn(name, withDestination(kWalks[0].steps, QString(), kRow), 60);
    ASSERT_TRUE(listing.ended()) << listing.describe();
    std::set<QString> listed, expected;
    for (const QStringList &row : rowNames(listing.out))
        listed.insert(row.join(QLatin1Char('/')));
    for (const auto &entry : fls)
        expected.insert(entry.first);
    EXPECT_TRUE(listed == expected) << listed.size() << " rows listed, " << expected.size() << " names in fls";

    quint64 total = 0;
    int records = 1; // the root folder
    for (const ManifestEntry &entry : manifest(name)) {
        total += entry.size;
        ++records;
    }
    const CliRun size = runOn(name, withDestination(kWalks[1].steps, QString(), kRow), 60);
    ASSERT_TRUE(size.ended()) << size.describe();
    EXPECT_EQ(QString::fromUtf8(size.out).trimmed().split(QLatin1Char('\n')).last().toStdString(),
              (QStringLiteral("计算完毕,选中的文件大小：") + formatBytes(total) + QStringLiteral(" 文件个数:")
               + QString::number(records))
                  .toStdString());

    QTemporaryDir destination;
    const CliRun copy = runOn(name, withDestination(kWalks[2].steps, destination.path(), kRow), 60);
    ASSERT_TRUE(copy.ended()) << copy.describe();
    EXPECT_EQ(copy.exitCode, 0) << copy.describe();
    const QString top = volumeFolder(destination.path());
    ASSERT_FALSE(top.isEmpty());
    const std::map<QString, QString> copied = filesBelow(top);
    const std::map<QString, QByteArray> files = manifestFiles(name);
    EXPECT_EQ(copied.size(), files.size());
    for (const auto &file : files) {
        SCOPED_TRACE(file.first.toStdString());
        const auto found = copied.find(file.first);
        ASSERT_TRUE(found != copied.end());
        const QByteArray bytes = fileBytes(found->second);
        EXPECT_EQ(sha256OfBytes(bytes), file.second);
        // The Sleuth Kit's bytes for the files outside many/ (an icat run
        // takes a tenth of a second; the ntfs-3g manifest covers the rest).
        if (file.first.startsWith(QStringLiteral("many/")))
            continue;
        ASSERT_TRUE(fls.count(file.first));
        const ToolResult icat = runTool(
            QStringLiteral("icat"),
            {QStringLiteral("-o"), QString::number(start), imagePath(name), QString::number(fls.at(file.first))});
        EXPECT_TRUE(bytes == icat.out);
    }
}
