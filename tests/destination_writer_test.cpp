// The copy's destination writer creates everything relative to the folder
// it opened and follows no link below it: a link planted where a folder or
// a file is to be made must never carry a write elsewhere.
#include "platform/destination_writer.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Rig {
    QTemporaryDir dir;
    QString dest;
    QString elsewhere;
    Rig()
    {
        dest = dir.path() + QStringLiteral("/dest");
        elsewhere = dir.path() + QStringLiteral("/elsewhere");
        QDir().mkpath(dest);
        QDir().mkpath(elsewhere);
    }
    bool link(const QString &target, const QString &where) { return QFile::link(target, where); }
    int entriesElsewhere() const
    {
        return int(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    }
};

bool writeFile(DestinationWriter &writer, const QString &path, QString *reason = nullptr)
{
    const int fd = writer.createFile(path, reason);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "x", 1) == 1;
    ::close(fd);
    return ok;
}

TEST(DestinationWriter, CreatesNestedFoldersAndFilesBelowTheRoot)
{
    Rig rig;
    DestinationWriter writer;
    ASSERT_TRUE(writer.open(rig.dest + QStringLiteral("/")));
    // "." is the destination itself (a whole volume copied into it).
    EXPECT_TRUE(writer.makeFolder(rig.dest + QStringLiteral("/./")));
    EXPECT_TRUE(writer.makeFolder(rig.dest + QStringLiteral("/Vol/")));
    EXPECT_TRUE(writer.makeFolder(rig.dest + QStringLiteral("/Vol/a/")));
    EXPECT_TRUE(writer.makeFolder(rig.dest + QStringLiteral("/Vol/a/"))); // an existing folder is fine
    EXPECT_TRUE(writeFile(writer, rig.dest + QStringLiteral("/Vol/a/f.txt")));
    EXPECT_TRUE(writer.makeFolder(rig.dest + QStringLiteral("/Vol/b/")));
    EXPECT_TRUE(writeFile(writer, rig.dest + QStringLiteral("/Vol/b/g.txt")));
    EXPECT_TRUE(writeFile(writer, rig.dest + QStringLiteral("/Vol/a/h.txt"))); // back to an earlier folder
    EXPECT_TRUE(QFileInfo(rig.dest + QStringLiteral("/Vol/a/f.txt")).isFile());
    EXPECT_TRUE(QFileInfo(rig.dest + QStringLiteral("/Vol/b/g.txt")).isFile());
    EXPECT_TRUE(QFileInfo(rig.dest + QStringLiteral("/Vol/a/h.txt")).isFile());
    // Create-new: an existing file is never opened again.
    QString reason;
    EXPECT_FALSE(writeFile(writer, rig.dest + QStringLiteral("/Vol/a/f.txt"), &reason));
    EXPECT_FALSE(reason.isEmpty());
}

// The descriptors this process holds open.
int openDescriptors()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// A copy of a chain of folders thousands deep held one descriptor per
// level and failed with "Too many open files" past about 1,000 levels.
// Folders climbed back to are opened again, still never through a link.
TEST(DestinationWriter, DeepChainsHoldFewDescriptorsAndFollowNoLinkOnTheWayBack)
{
    constexpr int kLevels = 1200;
    constexpr int kPlantedLevel = 600;
    Rig rig;
    DestinationWriter writer;
    ASSERT_TRUE(writer.open(rig.dest));
    const int before = openDescriptors();
    QString path = rig.dest + QLatin1Char('/');
    std::vector<int> ends;
    for (int level = 1; level <= kLevels; ++level) {
        path += QStringLiteral("d/");
        ends.push_back(path.size());
        ASSERT_TRUE(writer.makeFolder(path)) << level;
    }
    ASSERT_TRUE(writeFile(writer, path + QStringLiteral("bottom.txt")));
    EXPECT_LT(openDescriptors() - before, 300);

    // A folder half way up is swapped for a link to elsewhere.
    QString planted = rig.dest;
    for (int level = 1; level <= kPlantedLevel; ++level)
        planted += QStringLiteral("/d");
    const QByteArray plantedBytes = QFile::encodeName(planted.right(planted.size() - rig.dest.size() - 1));
    const int destFd = ::open(QFile::encodeName(rig.dest).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(destFd, 0);
    const QByteArray parent = plantedBytes.left(plantedBytes.size() - 2);
    const int parentFd = ::openat(destFd, parent.constData(), O_RDONLY | O_DIRECTORY);
    ::close(destFd);
    ASSERT_GE(parentFd, 0);
    ASSERT_EQ(::renameat(parentFd, "d", parentFd, "moved"), 0);
    ASSERT_EQ(::symlinkat(QFile::encodeName(rig.elsewhere).constData(), parentFd, "d"), 0);
    ::close(parentFd);

    // Climbing back: a file in every folder on the way up. Above the
    // planted link every write succeeds; at and below it, where the climb
    // must open the link's place again, none goes elsewhere.
    DestinationTimes times;
    times.modified.seconds = 1000000000;
    times.accessed.seconds = 1000000000;
    int written = 0;
    for (int level = kLevels; level >= 1; --level) {
        const QString folder = path.left(ends[size_t(level - 1)]);
        if (writeFile(writer, folder + QStringLiteral("up.txt")))
            ++written;
        writer.setFolderTimes(folder, times);
        if (level % 100 == 0) {
            EXPECT_LT(openDescriptors() - before, 300) << level;
        }
    }
    EXPECT_GE(written, kPlantedLevel - 1);
    EXPECT_EQ(rig.entriesElsewhere(), 0);
    writer.close();
    // Deeper than a path the system takes whole: removed by a tool that
    // goes down by descriptor.
    runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), rig.dest});
}

TEST(DestinationWriter, RefusesEveryPlantedLinkAndWhatLeavesTheRoot)
{
    struct Case {
        const char *name;
        const char *plantedLink; // relative to dest, points at `elsewhere`
        const char *plantedFile; // relative to dest, an ordinary file
        const char *folder;      // made with makeFolder, or null
        const char *file;        // made with createFile, or null
    };
    const Case cases[] = {
        {"link in place of the volume folder", "Vol", nullptr, "Vol/", nullptr},
        {"link as a folder on the path of a file", "Vol", nullptr, nullptr, "Vol/x.txt"},
        {"link in place of the file", "x.txt", nullptr, nullptr, "x.txt"},
        {"file in place of a folder", nullptr, "Vol", "Vol/", nullptr},
        {"file on the path of a file", nullptr, "Vol", nullptr, "Vol/x.txt"},
        {"dot-dot leaves the root", nullptr, nullptr, "../escape/", "../escape.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.plantedLink) {
            ASSERT_TRUE(rig.link(rig.elsewhere, rig.dest + QLatin1Char('/') + QLatin1String(c.plantedLink)));
        }
        if (c.plantedFile) {
            QFile f(rig.dest + QLatin1Char('/') + QLatin1String(c.plantedFile));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        DestinationWriter writer;
        ASSERT_TRUE(writer.open(rig.dest));
        QString reason;
        if (c.folder) {
            EXPECT_FALSE(writer.makeFolder(rig.dest + QLatin1Char('/') + QLatin1String(c.folder), &reason));
            EXPECT_FALSE(reason.isEmpty());
        }
        if (c.file) {
            EXPECT_FALSE(writeFile(writer, rig.dest + QLatin1Char('/') + QLatin1String(c.file), &reason));
            EXPECT_FALSE(reason.isEmpty());
        }
        EXPECT_EQ(rig.entriesElsewhere(), 0);
        EXPECT_FALSE(QFileInfo::exists(rig.dir.path() + QStringLiteral("/escape")));
        EXPECT_FALSE(QFileInfo::exists(rig.dir.path() + QStringLiteral("/escape.txt")));
    }
}

TEST(DestinationWriter, PathsOutsideTheRootAreRefused)
{
    Rig rig;
    DestinationWriter writer;
    ASSERT_TRUE(writer.open(rig.dest));
    EXPECT_FALSE(writer.makeFolder(rig.elsewhere + QStringLiteral("/x/")));
    EXPECT_LT(writer.createFile(rig.dest + QStringLiteral("x/y")), 0); // "destx" is not below "dest"
    EXPECT_EQ(rig.entriesElsewhere(), 0);
    DestinationWriter closed;
    EXPECT_FALSE(closed.open(rig.dir.path() + QStringLiteral("/missing")));
    EXPECT_LT(closed.createFile(rig.dest + QStringLiteral("/x")), 0);
}

// Why open refuses `folder` (empty when it opens). With `unprivileged`, a
// process running as root tries it as an ordinary user (nobody) instead,
// in a child process.
QString openRefusal(const QString &folder, bool unprivileged)
{
    if (!unprivileged || ::geteuid() != 0) {
        DestinationWriter writer;
        QString reason;
        return writer.open(folder, &reason) ? QString() : reason;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
            || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(2);
        DestinationWriter writer;
        QString reason;
        const QByteArray text = writer.open(folder, &reason) ? QByteArray() : reason.toUtf8();
        const bool sent = ::write(pipeFds[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(sent ? 0 : 2);
    }
    ::close(pipeFds[1]);
    QByteArray text;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, int(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<the unprivileged try failed>");
    return QString::fromUtf8(text);
}

// A destination nothing can be written into is refused when it is opened,
// with the system's reason: a read-only file system (root included) and a
// folder the user may not make entries in.
TEST(DestinationWriter, OpenRefusesAFolderThatCannotBeWritten)
{
    QTemporaryDir scratch;
    // An ordinary user has to reach the folders below.
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
    struct Case {
        const char *name;
        mode_t mode;
        bool readOnlyMount;
        bool unprivileged;
        int error; // 0: opens
    };
    const Case cases[] = {
        {"writable", 0777, false, true, 0},
        {"no write permission", 0555, false, true, EACCES},
        {"no search permission", 0666, false, true, EACCES},
        {"read-only file system", 0777, true, false, EROFS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = scratch.path() + QLatin1Char('/') + QString::number(int(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray native = QFile::encodeName(folder);
        ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
        if (c.readOnlyMount && ::mount("tmpfs", native.constData(), "tmpfs", MS_RDONLY, "mode=0777") != 0) {
            std::fprintf(stderr, "skipped: cannot mount a read-only tmpfs (%s)\n", std::strerror(errno));
            continue;
        }
        const QString expected = c.error != 0 ? QString::fromLocal8Bit(std::strerror(c.error)) : QString();
        EXPECT_EQ(openRefusal(folder, c.unprivileged).toStdString(), expected.toStdString());
        if (c.readOnlyMount)
            ::umount2(native.constData(), MNT_DETACH);
        ::chmod(native.constData(), 0755);
    }
}

// A file being written has no name until finishFile; a name taken in the
// meantime is never replaced; nothing stays under a temporary name; a
// folder removed while a file is written makes that file a failure. On the
// local file system (unnamed files) and, where a FAT volume can be
// mounted, on one that needs temporary names.
TEST(DestinationWriter, PendingFilesGetTheirNameOnlyWhenFinishedAndNeverReplaceOne)
{
    QTemporaryDir scratch;
    std::vector<std::pair<const char *, QString>> roots = {{"local", scratch.path() + QStringLiteral("/local")}};
    QDir().mkpath(roots[0].second);
    const QString fat = scratch.path() + QStringLiteral("/fat");
    const bool fatMounted = ::geteuid() == 0
        && std::system(
               QStringLiteral("truncate -s 8M '%1.img' && mkfs.vfat '%1.img' >/dev/null 2>&1 && mkdir -p '%1' && "
                              "mount -o loop '%1.img' '%1' 2>/dev/null")
                   .arg(fat)
                   .toUtf8()
                   .constData())
            == 0;
    if (fatMounted)
        roots.push_back({"FAT", fat});

    for (const auto &[kind, rootPath] : roots) {
        // A copy: lambdas cannot capture a structured binding before C++20.
        const QString root = rootPath;
        SCOPED_TRACE(kind);
        DestinationWriter writer;
        ASSERT_TRUE(writer.open(root));
        // A folder that was there before (an earlier copy's).
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Vol")));
        ASSERT_TRUE(writer.makeFolder(root + QStringLiteral("/Vol/")));
        const QString path = root + QStringLiteral("/Vol/f.txt");
        auto entries = [&] {
            return QDir(root + QStringLiteral("/Vol")).entryList(QDir::Files | QDir::Hidden | QDir::System);
        };

        // Written, then named, with its times.
        PendingFile pending;
        ASSERT_TRUE(writer.startFile(path, pending));
        EXPECT_FALSE(QFileInfo::exists(path));
        ASSERT_EQ(::write(pending.fd, "data", 4), 4);
        DestinationTimes times;
        times.modified = {1296705906, 123456700};
        times.accessed = {1330837567, 765432100};
        ASSERT_TRUE(writer.finishFile(pending, &times));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("f.txt")});
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1296705906);
        EXPECT_EQ(st.st_size, 4);

        // A name already there: kept, nothing started.
        bool existing = false;
        EXPECT_FALSE(writer.startFile(path, pending, nullptr, &existing));
        EXPECT_TRUE(existing);
        // In a folder the writer made, a name written twice is found when
        // the second is named: the first stays.
        ASSERT_TRUE(writer.makeFolder(root + QStringLiteral("/Made/")));
        for (const char *bytes : {"first", "second"}) {
            ASSERT_TRUE(writer.startFile(root + QStringLiteral("/Made/twice.txt"), pending));
            ASSERT_EQ(::write(pending.fd, bytes, std::strlen(bytes)), ssize_t(std::strlen(bytes)));
            existing = false;
            EXPECT_EQ(writer.finishFile(pending, nullptr, nullptr, &existing), std::strcmp(bytes, "first") == 0);
            EXPECT_EQ(existing, std::strcmp(bytes, "second") == 0);
        }
        QFile twice(root + QStringLiteral("/Made/twice.txt"));
        ASSERT_TRUE(twice.open(QIODevice::ReadOnly));
        EXPECT_EQ(twice.readAll(), QByteArray("first"));
        EXPECT_EQ(QDir(root + QStringLiteral("/Made")).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);

        // A name taken while the file is written: the other file stays.
        const QString raced = root + QStringLiteral("/Vol/g.txt");
        ASSERT_TRUE(writer.startFile(raced, pending));
        ASSERT_EQ(::write(pending.fd, "ours", 4), 4);
        {
            QFile other(raced);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("theirs");
        }
        existing = false;
        EXPECT_FALSE(writer.finishFile(pending, nullptr, nullptr, &existing));
        EXPECT_TRUE(existing);
        QFile other(raced);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), QByteArray("theirs"));
        EXPECT_EQ(entries(), (QStringList{QStringLiteral("f.txt"), QStringLiteral("g.txt")}));

        // Discarded: nothing stays.
        ASSERT_TRUE(writer.startFile(root + QStringLiteral("/Vol/h.txt"), pending));
        writer.discardFile(pending);
        EXPECT_EQ(entries().size(), 2);

        // Left from a stopped copy: removed when the folder is made again,
        // and nothing else is.
        QFile leftover(root + QStringLiteral("/Vol/") + QLatin1String(DestinationWriter::temporaryPrefix())
                       + QStringLiteral("1-1"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        ASSERT_TRUE(writer.makeFolder(root + QStringLiteral("/Vol/")));
        EXPECT_EQ(entries(), (QStringList{QStringLiteral("f.txt"), QStringLiteral("g.txt")}));

        // The folder removed while a file is written.
        ASSERT_TRUE(writer.makeFolder(root + QStringLiteral("/Gone/")));
        ASSERT_TRUE(writer.startFile(root + QStringLiteral("/Gone/x.txt"), pending));
        QDir(root + QStringLiteral("/Gone")).removeRecursively();
        QString reason;
        EXPECT_FALSE(writer.finishFile(pending, nullptr, &reason));
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Gone")));
    }
    if (fatMounted)
        std::system(QStringLiteral("umount -l '%1'").arg(fat).toUtf8().constData());
}

// Files handed to the writer thread: written whole with their times, in
// order, the folder's times set after them; those that do not fit on a
// full destination, or whose name another file took, are settle's
// failures, in order, and nothing of them is left under their names.
TEST(DestinationWriter, QueuedFilesAreWrittenInOrderAndWhatFailsIsSaid)
{
    QTemporaryDir scratch;
    const QString root = scratch.path() + QStringLiteral("/small");
    QDir().mkpath(root);
    // 64 pages: room for some of the files below, not all.
    if (::geteuid() != 0
        || std::system(QStringLiteral("mount -t tmpfs -o size=256k tmpfs '%1'").arg(root).toUtf8().constData()) != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs";
    {
        DestinationWriter writer;
        ASSERT_TRUE(writer.open(root));
        ASSERT_TRUE(writer.makeFolder(root + QStringLiteral("/Made/")));
        const QString folder = root + QStringLiteral("/Made/");
        // A file written as ever, beside those handed over.
        PendingFile pending;
        ASSERT_TRUE(writer.startFile(folder + QStringLiteral("first.txt"), pending));
        ASSERT_GE(pending.fd, 0);
        ASSERT_TRUE(writer.finishFile(pending, nullptr));
        {
            QFile theirs(folder + QStringLiteral("taken.txt"));
            ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
            theirs.write("theirs");
        }
        DestinationTimes times;
        times.modified = {1296705906, 123456700};
        times.accessed = {1330837567, 765432100};
        QStringList names;
        for (int i = 0; i < 100; ++i) {
            names << (i == 3 ? QStringLiteral("taken.txt") : QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0')));
            ASSERT_TRUE(writer.startFile(folder + names.back(), pending, nullptr, nullptr, nullptr, true));
            ASSERT_EQ(pending.fd, -1);
            ASSERT_TRUE(pending.folder);
            writer.queueFile(pending, QByteArray(4096, char('a' + i % 26)), &times);
        }
        DestinationTimes folderTimes;
        folderTimes.modified = {1000000000, 0};
        folderTimes.accessed = {1000000000, 0};
        ASSERT_TRUE(writer.setFolderTimes(root + QStringLiteral("/Made/"), folderTimes));
        const std::vector<QueuedFailure> failures = writer.settle();

        ASSERT_GE(failures.size(), 2u);
        EXPECT_EQ(failures[0].path, folder + QStringLiteral("taken.txt"));
        EXPECT_TRUE(failures[0].existingFile);
        int last = 3;
        for (size_t k = 1; k < failures.size(); ++k) {
            SCOPED_TRACE(failures[k].path.toStdString());
            EXPECT_FALSE(failures[k].existingFile);
            EXPECT_EQ(failures[k].reason, QString::fromLocal8Bit(std::strerror(ENOSPC)));
            const int index = names.indexOf(failures[k].path.mid(folder.size()));
            EXPECT_GT(index, last);
            last = index;
            EXPECT_FALSE(QFileInfo::exists(failures[k].path));
        }
        for (int i = 0; i < names.size(); ++i) {
            const QString path = folder + names[i];
            const bool failed = std::any_of(failures.begin(), failures.end(),
                                            [&](const QueuedFailure &failure) { return failure.path == path; });
            if (failed || i == 3)
                continue;
            SCOPED_TRACE(path.toStdString());
            // The times before the read, which may touch the access time.
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, 1296705906);
            EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
            EXPECT_EQ(st.st_atim.tv_sec, 1330837567);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray(4096, char('a' + i % 26)));
        }
        QFile theirs(folder + QStringLiteral("taken.txt"));
        ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
        EXPECT_EQ(theirs.readAll(), QByteArray("theirs"));
        // Every name is a whole file of ours or theirs; nothing else is left.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
                  int(names.size() - failures.size() + 2));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
        EXPECT_TRUE(writer.settle().empty());
    }
    ::umount2(QFile::encodeName(root).constData(), MNT_DETACH);
}

} // namespace
