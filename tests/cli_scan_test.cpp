// The scan, the double click and the listing, run through salvagent-cli on
// real NTFS volumes and compared with The Sleuth Kit.
#include "scan_images.h"

#include "browse/file_times.h"
#include "disk/disk_list.h"
#include "disk/size_text.h"
#include "support/cli_run.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString unescaped(QString path)
{
    return path.replace(QStringLiteral("\\x2f"), QStringLiteral("/"))
        .replace(QStringLiteral("\\x5c"), QStringLiteral("\\"));
}

// The recycled items of main4k: "$R…" name -> former name.
QMap<QString, QString> recycledNames()
{
    QMap<QString, QString> names;
    QFile file(scanImagePath(QStringLiteral("main4k.recycle")));
    if (file.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names.insert(line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1));
    return names;
}

// A name as the listing shows it: a folder whose name holds "recycle" is
// the recycle bin, a recycled "$R…" item is shown under its former name.
QString shownName(const QString &name, const QMap<QString, QString> &recycled)
{
    if (name.toUpper().contains(QStringLiteral("RECYCLE")))
        return QStringLiteral("回收站");
    return recycled.value(name, name);
}

// What the listing is expected to show of an fls listing: the system
// files of the root (records up to 20) and everything under them are
// hidden, the fls virtual folder and named streams are not names, and
// the names are shown as shownName says (from component `firstShown` on).
struct Expected {
    QList<FlsEntry> entries;
};

Expected expectedListing(const QList<FlsEntry> &fls, const QMap<QString, QString> &recycled, int firstShown = 0)
{
    Expected expected;
    std::set<QString> hidden;
    for (FlsEntry entry : fls) {
        QStringList parts = entry.path.split(QLatin1Char('/'));
        if (parts.last().contains(QLatin1Char(':')) || parts.first() == QLatin1String("$OrphanFiles"))
            continue;
        if (hidden.count(parts.first()))
            continue;
        if (parts.size() == 1 && entry.inode <= 20) {
            hidden.insert(parts.first());
            continue;
        }
        for (int i = firstShown; i < parts.size(); ++i)
            parts[i] = shownName(parts[i], recycled);
        entry.path = parts.join(QLatin1Char('/'));
        expected.entries.append(entry);
    }
    return expected;
}

// Keys for comparing listings. A record with several names (hard links)
// is shown under its first name for every entry, so the entries of such
// records (`linked`) are compared by folder and record number only.
using Key = std::pair<QString, quint64>;
using Names = QList<std::pair<QString, quint64>>;

std::set<quint64> linkedRecords(const Names &names)
{
    std::map<quint64, std::set<QString>> namesOfRecord;
    for (const auto &name : names)
        namesOfRecord[name.second].insert(name.first.section(QLatin1Char('/'), -1));
    std::set<quint64> linked;
    for (const auto &record : namesOfRecord)
        if (record.second.size() > 1)
            linked.insert(record.first);
    return linked;
}

std::multiset<Key> keysOf(const Names &names, const std::set<quint64> &linked)
{
    std::multiset<Key> keys;
    for (const auto &name : names) {
        const bool grouped = linked.count(name.second) != 0;
        keys.insert(
            {grouped ? name.first.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/*") : name.first, name.second});
    }
    return keys;
}

Names expectedNames(const Expected &expected)
{
    Names names;
    for (const FlsEntry &entry : expected.entries)
        names.append({entry.path, entry.inode});
    return names;
}

Names actualNames(const TreeRun &run, quint64 minimumRecord = 0)
{
    Names names;
    std::map<QString, quint64> records;
    for (const TreeRow &row : run.rows)
        if (!row.path.isEmpty())
            records[row.path] = row.column(6).toULongLong();
    for (const TreeRow &row : run.rows) {
        if (row.path.isEmpty())
            continue;
        // Only the trees below top-level rows of old records (see the
        // quick-format test).
        if (records[row.path.section(QLatin1Char('/'), 0, 0)] < minimumRecord)
            continue;
        names.append({unescaped(row.path), row.column(6).toULongLong()});
    }
    return names;
}

QString describe(const std::multiset<Key> &keys)
{
    QStringList lines;
    for (const Key &key : keys) {
        lines << QStringLiteral("%1 (%2)").arg(key.first).arg(key.second);
        if (lines.size() == 20) {
            lines << QStringLiteral("...");
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

std::multiset<Key> difference(const std::multiset<Key> &a, const std::multiset<Key> &b)
{
    std::multiset<Key> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

void expectSameNames(const Names &expectedList, const Names &actualList)
{
    const std::set<quint64> linked = linkedRecords(expectedList);
    const std::multiset<Key> expected = keysOf(expectedList, linked);
    const std::multiset<Key> actual = keysOf(actualList, linked);
    EXPECT_TRUE(expected == actual) << "missing:\n"
                                    << describe(difference(expected, actual)).toStdString() << "\nextra:\n"
                                    << describe(difference(actual, expected)).toStdString();
}

// istat prints times as "2026-12-16 06:33:47.181670200 (UTC)" with -z UTC;
// the file time is 100 ns units since 1601.
quint64 fileTimeFromSleuthKit(const QString &text)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\\.(\\d{7})")).match(text);
    if (!m.hasMatch())
        return 0;
    QDateTime time = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    time.setTimeSpec(Qt::UTC);
    const quint64 secondsSince1601 = quint64(time.toSecsSinceEpoch()) + 11644473600ull;
    return secondsSince1601 * 10000000ull + m.captured(2).toULongLong();
}

class CliScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kScanImages);
        if (!haveTool(QStringLiteral("fls")) || !haveTool(QStringLiteral("istat")))
            GTEST_SKIP() << "The Sleuth Kit (fls, istat) is not installed";
    }
};

// The volume row of each kind of scan: its tag and the volume values kept
// in the hidden columns, and a listing that agrees with The Sleuth Kit.
struct ListingCase {
    const char *image;
    const char *tag;
    const char *partitionStart;
    const char *mftStart;
    const char *sectorsPerCluster;
};

// Guards: children lost or doubled by the index walks (entries that cross
// a sector end of an INDX block, DOS names, system files, blocks that span
// two runs), rows missing for records with an attribute list, wrong sizes,
// and the volume values of the damaged-volume paths.
TEST_F(CliScanTest, ListingAgreesWithSleuthKit)
{
    const ListingCase cases[] = {
        {"main4k.img", "删", "2048", "32", "8"},
        {"small512.img", "删", "2048", "32", "1"},
        {"small64k.img", "删", "2048", "256", "128"},
        // No boot sector: the MFT is found by the search; 8 sectors per
        // cluster and the default MFT distance are shown.
        {"main4k-noboot.img", "修", "2048", "6291456", "8"},
        // MFT record 0 zeroed: the quick probe maps the MFT from the boot
        // sector's MFT position.
        {"main4k-norecord0.img", "修", "2048", "32", "8"},
    };
    const QMap<QString, QString> recycled = recycledNames();
    for (const ListingCase &c : cases) {
        SCOPED_TRACE(c.image);
        const QString image = scanImagePath(QString::fromLatin1(c.image));
        // The oracle reads the intact volume the damaged ones were made from.
        const QString oracle = scanImagePath(QString::fromLatin1(c.image).startsWith(QLatin1String("main4k"))
                                                 ? QStringLiteral("main4k.img")
                                                 : QString::fromLatin1(c.image));
        const TreeRun run = runTree(
            image, {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open-all"), QStringLiteral("tree")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        ASSERT_FALSE(run.rows.isEmpty());
        const TreeRow &volume = run.rows.first();
        EXPECT_EQ(volume.column(3), QStringLiteral("NTFS"));
        EXPECT_EQ(volume.column(8), QString::fromUtf8(c.tag));
        EXPECT_EQ(volume.column(4), QString::fromLatin1(c.partitionStart));
        EXPECT_EQ(volume.column(5), QString::fromLatin1(c.mftStart));
        EXPECT_EQ(volume.column(7), QString::fromLatin1(c.sectorsPerCluster));

        const Expected expected = expectedListing(scanListing(oracle, QStringLiteral("-u")), recycled);
        expectSameNames(expectedNames(expected), actualNames(run));

        // Sizes and kinds, by record number.
        std::map<quint64, FlsEntry> byRecord;
        for (const FlsEntry &entry : expected.entries)
            byRecord[entry.inode] = entry;
        int checked = 0;
        for (const TreeRow &row : run.rows) {
            if (row.path.isEmpty())
                continue;
            const auto found = byRecord.find(row.column(6).toULongLong());
            if (found == byRecord.end())
                continue;
            SCOPED_TRACE(row.path.toStdString());
            if (found->second.type == QLatin1Char('d')) {
                EXPECT_EQ(row.column(8), QStringLiteral("Y")) << "folder left unread";
                EXPECT_EQ(row.column(1), QString());
            } else {
                EXPECT_EQ(row.column(8), QString());
                EXPECT_EQ(row.column(1), found->second.size ? formatBytes(found->second.size) : QString());
            }
            EXPECT_FALSE(row.column(2).isEmpty()) << "no creation date";
            EXPECT_FALSE(row.column(9).isEmpty()) << "no access time";
            ++checked;
        }
        EXPECT_EQ(checked, run.rows.size() - 1);
    }
}

// Guards: dates read from the wrong attribute or field, or shifted wrongly.
TEST_F(CliScanTest, DatesAreThoseOfStandardInformation)
{
    const QString image = scanImagePath(QStringLiteral("main4k.img"));
    const TreeRun run = runTree(
        image, {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open-all"), QStringLiteral("tree")});
    ASSERT_EQ(run.exitCode, 0);
    const QStringList sample = {
        QStringLiteral("docs"), QStringLiteral("docs/size-5000.bin"), QStringLiteral("中文目录/数据恢复测试文件.txt"),
        QStringLiteral("many/entry-02999-") + QString(2999 % 41, QLatin1Char('n')) + QStringLiteral(".dat"),
        QStringLiteral("回收站/S-1-5-21-1004336348-1177238915-682003330-1001/季度报告.txt")};
    for (const QString &path : sample) {
        SCOPED_TRACE(path.toStdString());
        const auto row =
            std::find_if(run.rows.begin(), run.rows.end(), [&](const TreeRow &r) { return r.path == path; });
        ASSERT_NE(row, run.rows.end());
        const IstatReport istat = istatReport(image, row->column(6).toULongLong(), kScanPartitionStart);
        const QString created = istat.value(QStringLiteral("$STANDARD_INFORMATION"), QStringLiteral("Created"));
        const QString accessed = istat.value(QStringLiteral("$STANDARD_INFORMATION"), QStringLiteral("Accessed"));
        ASSERT_NE(fileTimeFromSleuthKit(created), 0u) << istat.text.toStdString();
        EXPECT_EQ(row->column(2), creationDateText(fileTimeFromSleuthKit(created)));
        EXPECT_EQ(row->column(9), accessTimeText(fileTimeFromSleuthKit(accessed)));
    }
}

// Guards: the recycle bin's display names ("$RECYCLE.BIN" as 回收站, a
// recycled file and a recycled folder under their former names from
// version 1 and version 2 information files, no companion: own name).
TEST_F(CliScanTest, RecycleBinShowsFormerNames)
{
    const TreeRun run =
        runTree(scanImagePath(QStringLiteral("main4k.img")),
                {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open-all"), QStringLiteral("tree")});
    ASSERT_EQ(run.exitCode, 0);
    QStringList paths;
    for (const TreeRow &row : run.rows)
        paths << row.path;
    const QString bin = QStringLiteral("回收站/S-1-5-21-1004336348-1177238915-682003330-1001/");
    for (const QString &expected : {bin + QStringLiteral("季度报告.txt"), bin + QStringLiteral("old project"),
                                    bin + QStringLiteral("old project/inner.txt"), bin + QStringLiteral("$RLONELY.dat"),
                                    bin + QStringLiteral("$IQ7K2ZP.txt"), QStringLiteral("回收站/kept.txt")})
        EXPECT_TRUE(paths.contains(expected)) << expected.toStdString();
    EXPECT_FALSE(paths.contains(QStringLiteral("$RECYCLE.BIN")));
}

// Guards: the quick-format path. The new MFT is tiny ("格"); the old MFT
// behind it is mapped and swept: every old root child (files deleted or
// not, folders in use) is a top-level row, a deleted folder is not; the
// old folders then list their whole trees.
TEST_F(CliScanTest, QuickFormattedVolumeShowsTheOldFiles)
{
    const QString original = scanImagePath(QStringLiteral("main4k.img"));
    const TreeRun swept = runTree(scanImagePath(QStringLiteral("main4k-formatted.img")),
                                  {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("tree")});
    ASSERT_EQ(swept.exitCode, 0);
    ASSERT_FALSE(swept.rows.isEmpty());
    EXPECT_EQ(swept.rows.first().column(8), QStringLiteral("格"));
    EXPECT_EQ(swept.rows.first().column(5), QStringLiteral("32"));

    // Records 0..26 belong to the new format: its system files.
    constexpr quint64 kNewFormatRecords = 27;
    std::set<Key> expectedRoot;
    for (const FlsEntry &entry : scanListing(original, QStringLiteral("-u"), false))
        if (entry.inode >= kNewFormatRecords && !entry.path.contains(QLatin1Char(':'))
            && entry.path != QLatin1String("$OrphanFiles"))
            expectedRoot.insert({entry.path, entry.inode});
    for (const FlsEntry &entry : scanListing(original, QStringLiteral("-d"), false))
        if (entry.inode >= kNewFormatRecords && entry.type == QLatin1Char('r'))
            expectedRoot.insert({entry.path, entry.inode});
    std::set<Key> actualRoot;
    for (const TreeRow &row : swept.rows) {
        if (row.path.isEmpty() || row.path.contains(QLatin1Char('/')))
            continue;
        const quint64 record = row.column(6).toULongLong();
        if (record >= kNewFormatRecords)
            actualRoot.insert({unescaped(row.path), record});
        else
            EXPECT_TRUE(row.path.startsWith(QLatin1Char('$'))) << row.path.toStdString();
    }
    EXPECT_TRUE(expectedRoot == actualRoot)
        << "expected:\n"
        << describe({expectedRoot.begin(), expectedRoot.end()}).toStdString() << "\nactual:\n"
        << describe({actualRoot.begin(), actualRoot.end()}).toStdString();
    EXPECT_TRUE(actualRoot.count({QStringLiteral("deleted-root.txt"), 0}) == 0);

    // Opening every old folder lists the old tree. The sweep names the top
    // level as stored; the listing below applies the recycle-bin names.
    const TreeRun opened =
        runTree(scanImagePath(QStringLiteral("main4k-formatted.img")),
                {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open-all"), QStringLiteral("tree")});
    ASSERT_EQ(opened.exitCode, 0);
    Expected expected = expectedListing(scanListing(original, QStringLiteral("-u")), recycledNames(), 1);
    for (const FlsEntry &entry : scanListing(original, QStringLiteral("-d"), false))
        if (entry.inode >= kNewFormatRecords && entry.type == QLatin1Char('r'))
            expected.entries.append(entry);
    expectSameNames(expectedNames(expected), actualNames(opened, kNewFormatRecords));
}

// Guards: TREEPATH resolution (names and #N), a double click listing a
// folder once, and clear usage errors.
TEST_F(CliScanTest, OpenNamesRowsAndListsOnce)
{
    const QString image = scanImagePath(QStringLiteral("main4k.img"));
    const TreeRun run = runTree(image,
                                {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open"),
                                 QStringLiteral("#0/docs"), QStringLiteral("open"), QStringLiteral("#0/docs"),
                                 QStringLiteral("open"), QStringLiteral("ScanMain 1/docs/a"), QStringLiteral("tree")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    int docsChildren = 0;
    int aChildren = 0;
    for (const TreeRow &row : run.rows) {
        if (row.path.startsWith(QLatin1String("docs/")) && row.path.count(QLatin1Char('/')) == 1)
            ++docsChildren;
        if (row.path.startsWith(QLatin1String("docs/a/")) && row.path.count(QLatin1Char('/')) == 2)
            ++aChildren;
        if (row.path == QLatin1String("docs")) {
            EXPECT_EQ(row.column(8), QStringLiteral("Y"));
        }
        if (row.path == QLatin1String("docs/a/b")) {
            EXPECT_EQ(row.column(8), QStringLiteral("N"));
        }
    }
    EXPECT_EQ(docsChildren, 7); // six sizes and the folder a
    EXPECT_EQ(aChildren, 1);

    const TreeRun missing = runTree(
        image,
        {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("open"), QStringLiteral("#0/no such folder")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("no row \"#0/no such folder\""))) << missing.err.toStdString();
    const TreeRun badRow = runTree(image, {QStringLiteral("scan"), QStringLiteral("7")});
    EXPECT_EQ(badRow.exitCode, 2);
    EXPECT_TRUE(badRow.err.contains(QStringLiteral("no disk-list row"))) << badRow.err.toStdString();
}

} // namespace
