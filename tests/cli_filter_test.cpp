// The result tree's filter: its name patterns, type groups and size texts,
// and salvagent-cli's `filter`, `tree` and `tick-matches` on a real volume
// (tests/images/make-filter-volume.sh) against what `fls` lists and `icat`
// reads.
#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "filter/row_filter.h"
#include "filter/tree_filter.h"
#include "filter_images.h"
#include "images/disk_fixtures.h"
#include "platform/drives.h"
#include "scan/disk_list_reload.h"
#include "scan/scan_driver.h"
#include "support/cli_run.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A pattern that is not anchored, ignores case wrongly, takes `?` for more
// than one character or makes a list of patterns (";") all required lets
// the wrong names through.
TEST(RowFilterNames, PatternsMatchWholeNamesIgnoringCase)
{
    struct Case {
        const char *pattern;
        const char *name;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"*.dat", "sample-1.dat", true},
        {"*.dat", "OLD-A.DAT", true},
        {"*.dat", "x.data", false},
        {"*.dat", "report.dat.bak", false},
        {"*.dat", "datfile", false},
        {"*.dat", "测量结果.dat", true},
        {"IMG_000?.jpg", "img_0001.JPG", true},
        {"IMG_000?.jpg", "IMG_00010.jpg", false},
        {"合同", "2024合同草稿.docx", true},
        {"合同", "contract.docx", false},
        {"a+b(1).txt", "a+b(1).txt", true},
        {"*", "anything", true},
        {"*.[ch]", "x.c", false},
        {"*.mp3; 图片", "song.MP3", true},
        {"*.mp3; 图片", "scan.png", true},
        {"*.mp3; 图片", "clip.mp4", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(RowMatcher(filterFromPattern(QString::fromUtf8(c.pattern))).nameMatches(QString::fromUtf8(c.name)),
                  c.matches);
    }
}

// A group name that is taken for a name pattern, or an extension put in
// the wrong group, finds the wrong files.
TEST(RowFilterNames, GroupNamesSelectTheirTypes)
{
    EXPECT_TRUE(filterFromPattern(QString()).isEmpty());
    EXPECT_TRUE(filterFromPattern(QStringLiteral("  ")).isEmpty());
    const RowMatcher pictures(filterFromPattern(QStringLiteral("图片")));
    EXPECT_TRUE(pictures.nameMatches(QStringLiteral("photo.JPG")));
    EXPECT_FALSE(pictures.nameMatches(QStringLiteral("图片.txt")));
    struct Case {
        TypeGroup group;
        const char *name;
        bool inGroup;
    };
    const std::vector<Case> cases = {
        {TypeGroup::Pictures, "IMG_0001.JPG", true}, {TypeGroup::Pictures, "scan.png", true},
        {TypeGroup::Pictures, "jpg", false},         {TypeGroup::Documents, "合同.docx", true},
        {TypeGroup::Documents, "paper.PDF", true},   {TypeGroup::Videos, "clip.mp4", true},
        {TypeGroup::Audio, "song.mp3", true},        {TypeGroup::Audio, "clip.mp4", false},
        {TypeGroup::Archives, "site.zip", true},     {TypeGroup::Archives, "old.7z", true},
        {TypeGroup::Archives, "trailing.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inTypeGroup(c.group, QString::fromUtf8(c.name)), c.inGroup);
    }
    for (const TypeGroup group : allTypeGroups())
        EXPECT_EQ(typeGroupNamed(typeGroupName(group)), group);
}

// A size bound read in the wrong unit, or a size text of the tree that
// does not parse, passes files of the wrong size.
TEST(RowFilterNames, ByteCountsReadAsWritten)
{
    struct Case {
        const char *text;
        std::optional<uint64_t> bytes;
    };
    const std::vector<Case> cases = {
        {"1500", 1500},        {"100KB", 102400},     {"100 kb", 102400},     {"1.5MB", 1572864},
        {"2G", 2147483648ull}, {"1.00KB", 1024},      {"1023B", 1023},        {"20.00MB", 20971520},
        {"", std::nullopt},    {"abc", std::nullopt}, {"5 PB", std::nullopt}, {"-3KB", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseByteCount(QString::fromUtf8(c.text)), c.bytes);
    }
}

CliRun cli(const QStringList &steps)
{
    return runCli(QStringList{QStringLiteral("--drive"), filterImagePath(), QStringLiteral("scan"), QStringLiteral("0")}
                      + steps,
                  CliLimits(300));
}

// The rows `tree` printed: path below the volume row (the volume row
// itself as ""), and whether the row is a folder (its column 8 holds a
// read marker).
struct PrintedRow {
    QString path;
    bool folder = false;
};
std::vector<PrintedRow> printedRows(const QByteArray &out)
{
    std::vector<PrintedRow> rows;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 12)
            continue;
        const int slash = fields[0].indexOf(QLatin1Char('/'));
        const QString read = fields[2 + 8];
        rows.push_back({slash < 0 ? QString() : fields[0].mid(slash + 1),
                        read == QLatin1String("N") || read == QLatin1String("Y")});
    }
    return rows;
}

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

class CliFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kFilterImage);
        live = flsLiveFiles();
        ASSERT_FALSE(live.isEmpty());
    }
    QMap<QString, QString> live;
};

} // namespace

// A filter that looks only at opened folders, shows files that do not match,
// drops the folders above a match or keeps folders without one prints
// another tree than fls's live files of that kind and their folders. The
// scan lists the root only: every other folder is opened by the filter.
TEST_F(CliFilter, TreeShowsExactlyTheMatchesOfFls)
{
    struct Case {
        const char *pattern;
        std::function<bool(const QString &name)> expected;
    };
    const std::vector<Case> cases = {
        {"*.dat", [](const QString &name) { return name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive); }},
        {"图片",
         [](const QString &name) {
             return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
                 || name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
         }},
        {"day-1?0.txt",
         [](const QString &name) {
             return QRegularExpression(QStringLiteral("^day-1.0\\.txt$")).match(name).hasMatch();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        const CliRun run = cli({QStringLiteral("filter"), QString::fromUtf8(c.pattern), QStringLiteral("tree")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        QSet<QString> expectedFiles;
        QSet<QString> expectedFolders;
        for (auto it = live.cbegin(); it != live.cend(); ++it)
            if (c.expected(it.key().section(QLatin1Char('/'), -1))) {
                expectedFiles.insert(it.key());
                for (QString up = parentOf(it.key()); !up.isEmpty(); up = parentOf(up))
                    expectedFolders.insert(up);
            }
        ASSERT_FALSE(expectedFiles.isEmpty());
        QSet<QString> files;
        QSet<QString> folders;
        for (const PrintedRow &row : printedRows(run.out))
            if (!row.path.isEmpty())
                (row.folder ? folders : files).insert(row.path);
        EXPECT_EQ(files, expectedFiles);
        EXPECT_EQ(folders, expectedFolders);
    }
}

// `filter ""` that does not clear keeps rows hidden; the status line
// counts the matches.
TEST_F(CliFilter, EmptyPatternShowsEveryRowAgain)
{
    const CliRun run = cli({QStringLiteral("filter"), QStringLiteral("*.mp3"), QStringLiteral("status"),
                            QStringLiteral("filter"), QString(), QStringLiteral("tree")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("筛选：找到 1 个匹配的文件\n").toUtf8())) << run.out.toStdString();
    QSet<QString> files;
    for (const PrintedRow &row : printedRows(run.out))
        if (!row.folder && !row.path.isEmpty())
            files.insert(row.path);
    // Every live file, the folders opened by the first filter included.
    EXPECT_EQ(files, QSet<QString>(live.keyBegin(), live.keyEnd()));
}

// tick-matches that ticks folders whole, or misses files of folders never
// opened, writes other files than the matches; the bytes are icat's.
TEST_F(CliFilter, TickMatchesCopiesJustTheMatches)
{
    QTemporaryDir out;
    const CliRun run = cli({QStringLiteral("filter"), QStringLiteral("*.dat"), QStringLiteral("tick-matches"),
                            QStringLiteral("copy"), out.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QMap<QString, QByteArray> written;
    QDirIterator it(out.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Below the folder of the volume.
        written.insert(QDir(out.path()).relativeFilePath(path).section(QLatin1Char('/'), 1), file.readAll());
    }
    QStringList expected;
    for (auto entry = live.cbegin(); entry != live.cend(); ++entry)
        if (entry.key().endsWith(QLatin1String(".dat"), Qt::CaseInsensitive))
            expected << entry.key();
    EXPECT_EQ(QStringList(written.keys()), expected);
    for (const QString &path : expected) {
        SCOPED_TRACE(path.toStdString());
        const ToolResult icat = runTool(
            QStringLiteral("icat"),
            {QStringLiteral("-o"), QString::number(kFilterPartitionStart), filterImagePath(), live.value(path)});
        EXPECT_EQ(written.value(path), icat.out);
    }
}

// tick-matches without a filter would tick nothing and look like success.
TEST_F(CliFilter, TickMatchesNeedsAFilter)
{
    const CliRun run = cli({QStringLiteral("tick-matches")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("no filter set")) << run.err.toStdString();
}

namespace {

int unopenedFolders(const QStandardItem *row)
{
    int count = row->parent() && rowText(row, ColRead) == QLatin1String("N") ? 1 : 0;
    for (int i = 0; i < row->rowCount(); ++i)
        count += unopenedFolders(row->child(i, ColName));
    return count;
}

} // namespace

// A "取消" that the folder walk does not see lists the whole volume anyway;
// a stopped walk that leaves its folder half read, or the engine busy,
// finds fewer files when the filter runs again.
TEST_F(CliFilter, StoppedListingKeepsWhatWasListedAndRunsAgain)
{
    testApp();
    HeadlessUi ui(nullptr);
    SystemDriveTable drives({filterImagePath()});
    FakeMounts mounts;
    EngineState state(&ui, &drives, &mounts);
    on_ReloadButton_released(state);
    ASSERT_EQ(on_listWidget_doubleClicked(state, 0), ScanOutcome::Scanned);
    const int rootFolders = unopenedFolders(state.resultModel->item(0, ColName));
    ASSERT_GT(rootFolders, 3);

    // "取消" at the walk's third event pump.
    ui.stopAtPump = ui.eventPumps + 3;
    const FilterResult stopped = runRowFilter(state, filterFromPattern(QStringLiteral("*.dat")));
    EXPECT_EQ(stopped.outcome, CommandOutcome::Stopped);
    EXPECT_TRUE(ui.status().startsWith(QStringLiteral("已取消"))) << ui.status().toStdString();
    EXPECT_FALSE(ui.scanProgressVisible);
    EXPECT_GT(unopenedFolders(state.resultModel->item(0, ColName)), 0);
    EXPECT_EQ(state.idle, 1);

    const FilterResult again = runRowFilter(state, filterFromPattern(QStringLiteral("*.dat")));
    EXPECT_EQ(again.outcome, CommandOutcome::Done);
    EXPECT_EQ(again.matchingFiles, 16);
    EXPECT_EQ(unopenedFolders(state.resultModel->item(0, ColName)), 0);
    EXPECT_EQ(ui.status(), QStringLiteral("筛选：找到 16 个匹配的文件"));
}
