// Names on a hostile volume: a root directory whose children are named
// "../escape.txt", "a/b", ".." and (a folder) "../up" must be copied below
// the destination, never beside or above it. The volume is built record by
// record.
#include "copy/file_writer.h"
#include "copy/record_copy.h"

#include "engine/headless_ui.h"
#include "ntfs_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

constexpr uint64_t kMftSector = 64;

void putRecord(Image &image, Record &record, uint32_t number)
{
    record.end();
    record.seal();
    image.write(kMftSector + 2 * number, record.bytes);
}

// A file record in the root with a resident $DATA of `contents`.
void addFile(Image &image, uint32_t number, const QString &name, const QByteArray &contents)
{
    Record file(number, 1);
    file.standardInformation();
    file.fileName(5, name);
    file.resident(0x80, Bytes(contents.begin(), contents.end()));
    putRecord(image, file, number);
}

} // namespace

// Copying the whole volume recreates the children inside the destination
// with "/" replaced and ".." renamed.
TEST(CopyNames, HostileNamesStayInsideTheDestination)
{
    Image image(256);
    Record root(5, 3);
    root.standardInformation();
    root.fileName(5, QStringLiteral("."));
    root.resident(
        0x90,
        indexRootValue({indexEntry(24, 5, QStringLiteral("../escape.txt")), indexEntry(25, 5, QStringLiteral("a/b")),
                        indexEntry(26, 5, QStringLiteral("..")), indexEntry(27, 5, QStringLiteral("../up"))}));
    putRecord(image, root, 5);
    addFile(image, 24, QStringLiteral("../escape.txt"), "one");
    addFile(image, 25, QStringLiteral("a/b"), "two");
    addFile(image, 26, QStringLiteral(".."), "three");
    Record up(27, 3);
    up.standardInformation();
    up.fileName(5, QStringLiteral("../up"));
    up.resident(0x90, indexRootValue({indexEntry(28, 27, QStringLiteral("inner.txt"))}));
    putRecord(image, up, 27);
    Record inner(28, 1);
    inner.standardInformation();
    inner.fileName(27, QStringLiteral("inner.txt"));
    inner.resident(0x80, Bytes{'4'});
    putRecord(image, inner, 28);

    HeadlessUi ui(nullptr);
    EngineState state(&ui, nullptr, nullptr);
    Volume volume = image.volume({{int64_t(kMftSector), 32}}, 0, 8);

    QTemporaryDir sandbox;
    const QString destination = sandbox.path() + QStringLiteral("/dest/");
    QDir().mkpath(destination);
    CopyRun run;
    ASSERT_TRUE(run.destination.open(destination));
    WalkGuard guard;
    copyRecordTo(state, run, volume, kMftSector, kRootRecord, destination, QString(), guard);

    EXPECT_EQ(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("dest")});
    QStringList names = QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names,
              (QStringList{QStringLiteral(".._escape.txt"), QStringLiteral(".._up"), QStringLiteral("_.."),
                           QStringLiteral("a_b")}));
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral(".._up/inner.txt")));
    QFile escaped(destination + QStringLiteral(".._escape.txt"));
    ASSERT_TRUE(escaped.open(QIODevice::ReadOnly));
    EXPECT_EQ(escaped.readAll(), QByteArray("one"));
}

// A copy writes only through the destination it opened: with none open, a
// file is not created by its path (which could run through a link) but
// counted as a failure.
TEST(CopyNames, NothingIsWrittenWithoutAnOpenDestination)
{
    QTemporaryDir sandbox;
    const QString path = sandbox.path() + QStringLiteral("/file.txt");
    QFile file;
    CopyRun run;
    EXPECT_FALSE(createNewFile(&run, file, path));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(run.failures.size(), 1u);
    EXPECT_EQ(run.failures[0].path, path);
}
