// The copy's destination writer creates everything relative to the folder
// it opened and follows no link below it: a link planted where a folder or
// a file is to be made must never carry a write elsewhere.
#include "platform/destination_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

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

} // namespace
