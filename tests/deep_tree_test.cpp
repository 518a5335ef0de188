// salvagent-cli on folder trees deeper than a walk's bound (see
// tests/images/make-deep-volumes.sh): a chain of 260 folders, one of 1,100
// and a deleted chain of 6,000. Each copy runs with the default limit of
// 1,024 open descriptors and its peak memory is measured.
#include "disk/size_text.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString imageFolder() { return buildPath(QStringLiteral("test-images/deep")); }
QString imageFile(const QString &name) { return imageFolder() + QLatin1Char('/') + name; }

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Empty text once the images exist; otherwise why they cannot be built.
QString imagesUnavailable()
{
    static const QString reason = [] {
        if (!runningAsRoot())
            return QStringLiteral("building the deep images needs root (ntfs-3g mounts)");
        for (const char *tool : {"mkntfs", "lowntfs-3g", "sfdisk", "python3", "flock"})
            if (!haveTool(QString::fromLatin1(tool)))
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
        const ToolResult built = runTool(QStringLiteral("bash"),
                                         {sourcePath(QStringLiteral("tests/images/make-deep-volumes.sh")), imageFolder()});
        if (built.exitCode != 0)
            return QStringLiteral("make-deep-volumes.sh failed: ") + QString::fromUtf8(built.err);
        return QString();
    }();
    return reason;
}

struct ManifestFile {
    quint64 size = 0;
    QByteArray sha256; // hex
    QString path;      // from the volume root
};

std::vector<ManifestFile> manifest(const QString &image)
{
    std::vector<ManifestFile> files;
    for (const QByteArray &line : fileBytes(imageFile(image + QStringLiteral(".manifest"))).split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 4 && f[0] == "f")
            files.push_back({f[1].toULongLong(), f[2], QString::fromUtf8(f[3])});
    }
    return files;
}

// The contents of the file `relative` below `root`, opened one folder at a
// time: the paths are longer than a path the system takes whole. Empty
// optional when it is not there.
std::optional<QByteArray> readBelow(const QString &root, const QString &relative)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; fd >= 0 && i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int next = ::openat(fd, QFile::encodeName(parts[i]).constData(),
                                  (last ? O_RDONLY : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, int(n));
    ::close(fd);
    return bytes;
}

struct Outcome {
    int exitCode = -1;
    long peakKiB = 0;
    QByteArray out;
    QByteArray err;
};

// Runs salvagent-cli on `image` with at most kDescriptors open descriptors
// (the usual default) and waits for it.
constexpr rlim_t kDescriptors = 1024;

Outcome runCli(const QString &image, const QStringList &steps)
{
    Outcome outcome;
    QTemporaryDir logs;
    const QByteArray outPath = QFile::encodeName(logs.path() + QStringLiteral("/out"));
    const QByteArray errPath = QFile::encodeName(logs.path() + QStringLiteral("/err"));
    std::vector<std::string> args{SALVAGENT_CLI, "--drive", imageFile(image + QStringLiteral(".img")).toStdString()};
    for (const QString &step : steps)
        args.push_back(step.toStdString());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{kDescriptors, kDescriptors};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    outcome.peakKiB = usage.ru_maxrss;
    outcome.out = fileBytes(QFile::decodeName(outPath));
    outcome.err = fileBytes(QFile::decodeName(errPath));
    return outcome;
}

// The "failed: PATH: reason" lines of standard error.
QStringList failedLines(const QByteArray &err)
{
    QStringList found;
    for (const QString &line : QString::fromUtf8(err).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("failed: ")))
            found << line;
    return found;
}

class DeepTrees : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = imagesUnavailable();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }
};

// One copy of a ticked row and what must come of it.
struct DeepCopy {
    const char *what;
    QString image;
    QStringList select;        // the steps before "size copy DIR"
    QString copied;            // where the ticked folder's files lie below DIR
    QString manifestPrefix;    // the manifest files below the ticked folder
    QString deepestCopied;     // files below this path (from the volume root) are past the bound
    QString failedFolder;      // the tail of the one "failed:" path; empty: none
    long maxPeakKiB;
};

// A copy stopped silently at 200 folders deep and exited 0; a deep deleted
// chain held a descriptor and a whole path per level, and failed with "Too
// many open files" at about 1,000 levels.
TEST_F(DeepTrees, CopiesReachEveryLevelOrNameWhatTheyLeaveOut)
{
    const QString deepVolume = QStringLiteral("DEEP 32.00/");
    // b1 is ticked: b1025 lies 1,024 levels below it, the deepest a copy
    // goes down.
    QString b1025;
    for (int level = 1; level <= 1025; ++level)
        b1025 += QStringLiteral("b%1/").arg(level);
    const std::vector<DeepCopy> cases{
        {"a chain of 260 folders, files from level 50 down", QStringLiteral("deep-chain"),
         {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), QStringLiteral("#0/d1")}, deepVolume,
         QStringLiteral("d1/"), QString(), QString(), 64 * 1024},
        {"a chain of 1,100 folders: what lies past 1,024 levels is named as not copied", QStringLiteral("deep-chain"),
         {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), QStringLiteral("#0/b1")}, deepVolume,
         QStringLiteral("b1/"), b1025, QStringLiteral("/b1025/b1026"), 64 * 1024},
        {"a deleted chain of 6,000 folders", QStringLiteral("deleted-chain"),
         {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("deleted"), QStringLiteral("#0"),
          QStringLiteral("tick"), QStringLiteral("#1")},
         QStringLiteral("删除过的文件/"), QStringLiteral("e/"), QString(), QString(), 64 * 1024},
    };
    for (const DeepCopy &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir destination;
        ASSERT_TRUE(destination.isValid());
        const Outcome run = runCli(c.image, c.select + QStringList{QStringLiteral("size"), QStringLiteral("copy"),
                                                                   destination.path()});
        const std::string err = QString::fromUtf8(run.err.left(3000)).toStdString();

        // Every file above the bound is copied whole, none below it.
        uint64_t bytes = 0;
        int files = 0;
        for (const ManifestFile &file : manifest(c.image)) {
            if (!file.path.startsWith(c.manifestPrefix))
                continue;
            const bool past = !c.deepestCopied.isEmpty() && file.path.startsWith(c.deepestCopied)
                && file.path.indexOf(QLatin1Char('/'), c.deepestCopied.size()) >= 0;
            const std::optional<QByteArray> copied = readBelow(destination.path(), c.copied + file.path);
            SCOPED_TRACE(file.path.right(60).toStdString());
            if (past) {
                EXPECT_FALSE(copied.has_value());
                continue;
            }
            ASSERT_TRUE(copied.has_value()) << err;
            EXPECT_EQ(QCryptographicHash::hash(*copied, QCryptographicHash::Sha256).toHex(), file.sha256);
            bytes += file.size;
            ++files;
        }
        EXPECT_GT(files, 0);

        const QStringList failed = failedLines(run.err);
        if (c.failedFolder.isEmpty()) {
            EXPECT_EQ(run.exitCode, 0) << err;
            EXPECT_TRUE(failed.isEmpty()) << err;
            // The size counts every file the copy writes.
            EXPECT_TRUE(run.out.contains(QStringLiteral("选中的文件大小：%1 ").arg(formatBytes(bytes)).toUtf8()))
                << run.out.toStdString();
        } else {
            EXPECT_EQ(run.exitCode, 1) << err;
            ASSERT_EQ(failed.size(), 1) << err;
            EXPECT_TRUE(failed.first().contains(c.failedFolder + QStringLiteral(": "))) << err;
        }
        EXPECT_LT(run.peakKiB, c.maxPeakKiB);
        // Deeper than a path the system takes whole: removed by a tool that
        // goes down by descriptor.
        runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), destination.path()});
    }
}

} // namespace
