// salvagent-cli on folder trees deeper than a walk's bound (see
// tests/images/make-deep-volumes.sh): a chain of 260 folders, one of 1,100
// and a deleted chain of 6,000. Each copy runs with the default limit of
// 1,024 open descriptors and its peak memory is measured.
#include "disk/size_text.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const ImageSet kImages{QStringLiteral("make-deep-volumes.sh"),
                       QStringLiteral("deep"),
                       {QStringLiteral("mkntfs"), QStringLiteral("lowntfs-3g"), QStringLiteral("sfdisk"),
                        QStringLiteral("python3"), QStringLiteral("flock")}};
QString imageFile(const QString &name)
{
    return imageIn(kImages, name);
}

std::vector<ManifestEntry> manifest(const QString &image)
{
    return treeManifest(imageFile(image + QStringLiteral(".manifest")));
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

// Runs salvagent-cli on `image` with at most kDescriptors open descriptors
// (the usual default) and waits for it.
constexpr long kDescriptors = 1024;

CliRun runOn(const QString &image, const QStringList &steps)
{
    CliLimits limits;
    limits.descriptors = kDescriptors;
    return runCliOn(imageFile(image + QStringLiteral(".img")), steps, limits);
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
    void SetUp() override { SKIP_WITHOUT_IMAGES(kImages); }
};

// One copy of a ticked row and what must come of it.
struct DeepCopy {
    const char *what;
    QString image;
    QStringList select;     // the steps before "size copy DIR"
    QString copied;         // where the ticked folder's files lie below DIR
    QString manifestPrefix; // the manifest files below the ticked folder
    QString deepestCopied;  // files below this path (from the volume root) are past the bound
    QString failedFolder;   // the tail of the one "failed:" path; empty: none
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
        {"a chain of 260 folders, files from level 50 down",
         QStringLiteral("deep-chain"),
         {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), QStringLiteral("#0/d1")},
         deepVolume,
         QStringLiteral("d1/"),
         QString(),
         QString(),
         64 * 1024},
        {"a chain of 1,100 folders: what lies past 1,024 levels is named as not copied",
         QStringLiteral("deep-chain"),
         {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tick"), QStringLiteral("#0/b1")},
         deepVolume,
         QStringLiteral("b1/"),
         b1025,
         QStringLiteral("/b1025/b1026"),
         64 * 1024},
        {"a deleted chain of 6,000 folders",
         QStringLiteral("deleted-chain"),
         {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("deleted"), QStringLiteral("#0"),
          QStringLiteral("tick"), QStringLiteral("#1")},
         QStringLiteral("删除过的文件/"),
         QStringLiteral("e/"),
         QString(),
         QString(),
         64 * 1024},
    };
    for (const DeepCopy &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir destination;
        ASSERT_TRUE(destination.isValid());
        const CliRun run = runOn(c.image, c.select + QStringList{QStringLiteral("copy"), destination.path()});
        const CliRun size = runOn(c.image, c.select + QStringList{QStringLiteral("size")});
        const std::string err = QString::fromUtf8(run.err.left(3000)).toStdString();

        // Every file above the bound is copied whole, none below it.
        uint64_t bytes = 0;
        int files = 0;
        for (const ManifestEntry &file : manifest(c.image)) {
            if (file.folder)
                continue;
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
            EXPECT_EQ(sha256OfBytes(*copied), file.sha256);
            bytes += file.size;
            ++files;
        }
        EXPECT_GT(files, 0);

        const QStringList failed = failedLines(run.err);
        if (c.failedFolder.isEmpty()) {
            EXPECT_EQ(run.exitCode, 0) << err;
            EXPECT_TRUE(failed.isEmpty()) << err;
            // The size counts every file the copy writes.
            EXPECT_EQ(size.exitCode, 0);
            EXPECT_TRUE(size.out.contains(QStringLiteral("选中的文件大小：%1 ").arg(formatBytes(bytes)).toUtf8()))
                << size.out.toStdString();
        } else {
            EXPECT_EQ(run.exitCode, 1) << err;
            ASSERT_EQ(failed.size(), 1) << err;
            EXPECT_TRUE(failed.first().contains(c.failedFolder + QStringLiteral(": "))) << err;
            // The size leaves out what lies too deep, and says so.
            EXPECT_EQ(size.exitCode, 1);
            EXPECT_TRUE(size.out.contains(
                QStringLiteral("另有 1 处无法计算（记录或索引无法读取，或文件夹层次过深），未计入").toUtf8()))
                << size.out.toStdString();
        }
        EXPECT_LT(run.peakKiB, c.maxPeakKiB);
        // Deeper than a path the system takes whole: removed by a tool that
        // goes down by descriptor.
        runTool(QStringLiteral("rm"), {QStringLiteral("-rf"), destination.path()});
    }
}

} // namespace
