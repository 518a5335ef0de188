// The NTFS readers against a real volume made by mkntfs and filled through
// ntfs-3g (tests/images/make-ntfs-volume.sh), with The Sleuth Kit's fls and
// istat as the oracle.
#include "disk/partitions.h"
#include "engine/extent_map.h"
#include "engine/headless_ui.h"
#include "ntfs/attributes.h"
#include "ntfs/boot_sector.h"
#include "ntfs/file_name.h"
#include "ntfs/index.h"
#include "ntfs/mft_record.h"
#include "platform/drives.h"
#include "support/image_sets.h"
#include "support/sleuthkit.h"
#include "support/test_support.h"
#include "volume/non_resident.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

// One live name that fls lists, below its folder.
struct NameEntry {
    QString name;
    uint32_t record = 0;
    uint32_t parent = 0;
    bool directory = false;
};

// The image, built once per build tree and shared by every test.
struct BuiltVolume {
    QString image;
    QString skipReason;
    std::vector<NameEntry> entries;
    MftExtentList extents;
    int sectorsPerCluster = 0;
    uint64_t mftSector = 0;

    DiskReader reader() const { return DiskReader(openReadOnly(image)); }
};

QString buildImage(const QString &image)
{
    if (QFileInfo::exists(image))
        return {};
    const QString missing =
        toolsMissing({QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("python3")}, true);
    if (!missing.isEmpty())
        return missing;
    const ToolResult built =
        runTool(QStringLiteral("bash"), {sourcePath(QStringLiteral("tests/images/make-ntfs-volume.sh")), image}, 600);
    if (built.exitCode != 0 || !QFileInfo::exists(image))
        return QStringLiteral("make-ntfs-volume.sh failed: ") + QString::fromLocal8Bit(built.err);
    return {};
}

// fls -r -p -u: every allocated name with its full path; the parent is the
// record of the path's directory part.
std::vector<NameEntry> listNames(const QString &image)
{
    std::vector<NameEntry> entries;
    std::map<QString, uint32_t> directories;
    directories[QString()] = kRootRecord;
    struct Line {
        QString path;
        uint32_t record;
        bool directory;
    };
    std::vector<Line> lines;
    std::set<QString> seen;
    for (const FlsEntry &entry :
         flsListing(image, {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-u")})) {
        // Not fls's virtual folder of orphan files.
        if (entry.reallocated || entry.type == QLatin1Char('V'))
            continue;
        // fls lists a file with named streams once per stream, as
        // "name:stream", sometimes without a line for the name alone.
        const QString path = entry.path.section(QLatin1Char(':'), 0, 0);
        if (!seen.insert(path).second)
            continue;
        lines.push_back({path, uint32_t(entry.inode), entry.isFolder()});
        if (entry.isFolder())
            directories[path] = lines.back().record;
    }
    for (const Line &line : lines) {
        const int slash = line.path.lastIndexOf(QLatin1Char('/'));
        const QString dir = slash < 0 ? QString() : line.path.left(slash);
        if (!directories.count(dir))
            continue;
        entries.push_back({line.path.mid(slash + 1), line.record, directories[dir], line.directory});
    }
    return entries;
}

// istat -r: the runs of the unnamed $DATA attribute.
std::vector<IstatRun> istatDataRuns(const QString &image, uint32_t record, bool *nonResident)
{
    const IstatReport report = istatReport(image, record, 0, {QStringLiteral("-r")});
    *nonResident = report.dataNonResident;
    return report.dataRuns;
}

const BuiltVolume &volume()
{
    static const BuiltVolume shared = [] {
        BuiltVolume v;
        v.image = buildPath(QStringLiteral("test-images/ntfs-volume.img"));
        if (!haveTool(QStringLiteral("fls")) || !haveTool(QStringLiteral("istat"))) {
            v.skipReason = QStringLiteral("The Sleuth Kit (fls, istat) is not installed");
            return v;
        }
        {
            QDir().mkpath(QFileInfo(v.image).path());
            QLockFile lock(v.image + QStringLiteral(".lock"));
            lock.setStaleLockTime(0);
            lock.lock();
            v.skipReason = buildImage(v.image);
        }
        if (!v.skipReason.isEmpty())
            return v;
        v.entries = listNames(v.image);

        DiskReader reader = v.reader();
        uint8_t boot[kSectorBytes] = {};
        reader.readSector(0, boot);
        const VolumeGeometry g = volumeGeometry(ByteView(boot, sizeof boot), 0);
        v.sectorsPerCluster = g.sectorsPerCluster;
        v.mftSector = g.mftSector;
        testApp();
        DiskReader mapped = v.reader();
        appendMftMap(mapped, kRecordBytes, Sector(0), Sector(v.mftSector), v.sectorsPerCluster, v.extents);
        return v;
    }();
    return shared;
}

#define REQUIRE_VOLUME()                                                                                               \
    const BuiltVolume &vol = volume();                                                                                 \
    if (!vol.skipReason.isEmpty())                                                                                     \
        GTEST_SKIP() << vol.skipReason.toStdString();                                                                  \
    ASSERT_FALSE(vol.entries.empty())

// Position of the first attribute of `type` (whole 32-bit compare, 16-bit
// steps), or 0.
uint64_t findAttribute(ByteView record, uint32_t type)
{
    uint64_t p = record.u16(kFirstAttributeOffset);
    for (int guard = 0; guard < 64 && p < kRecordBytes; ++guard) {
        const uint32_t t = attributeType(record, p);
        if (t == type)
            return p;
        if (t == kEndMarkerType || attributeLength16(record, p) == 0)
            return 0;
        p += attributeLength16(record, p);
    }
    return 0;
}

// Runs cut to `clusters` clusters in all, as istat shows them.
std::vector<IstatRun> clipped(std::vector<IstatRun> runs, int64_t clusters)
{
    std::vector<IstatRun> out;
    for (IstatRun run : runs) {
        if (clusters <= 0)
            break;
        run.length = std::min(run.length, clusters);
        clusters -= run.length;
        out.push_back(run);
    }
    return out;
}

// Clusters holding a non-resident attribute's data size.
int64_t dataClusters(ByteView record, uint64_t attribute)
{
    return int64_t((dataSize48(record, attribute) + 4095) / 4096);
}

using Child = std::pair<uint32_t, QString>;

// The children of a directory as the listing finds them: the root walk and
// the block walk with the listing's filters.
std::vector<Child> listedChildren(DiskReader &reader, const BuiltVolume &vol, uint32_t directory)
{
    std::vector<Child> children;
    const std::optional<MftRecord> found = readRecord(reader, vol.extents, directory, kRecordBytes);
    if (!found)
        return children;
    const ByteView record = found->view();
    const uint64_t root = findAttribute(record, kIndexRootType);
    if (root == 0)
        return children;
    walkIndexRoot(record, valueStart(record, root), [&](const IndexEntry &e) {
        if (e.recordNumber() == 0)
            return WalkStep::EndBlock;
        if (e.recordNumber() != kRootRecord && e.nameSpace() != kDosNamespace && e.parentRecordNumber() == directory)
            children.push_back({e.recordNumber(), e.name()});
        return WalkStep::Continue;
    });
    const uint64_t allocation = root + attributeLength16(record, root);
    if (attributeType(record, allocation) != kIndexAllocationType)
        return children;
    const std::vector<DecodedRun> runs =
        decodeRunlist(record, runlistStart(record, allocation), 0, vol.sectorsPerCluster);
    walkIndexAllocation(reader, runs, vol.sectorsPerCluster, [&](const IndexEntry &e) {
        if (e.recordNumber() == 0)
            return e.nameByte(0) == '$' && e.nameByte(1) == 'M' ? WalkStep::Continue : WalkStep::EndBlock;
        if (e.recordNumber() > kLastSystemRecord && e.parentRecordNumber() == directory
            && e.nameSpace() != kDosNamespace)
            children.push_back({e.recordNumber(), e.name()});
        return WalkStep::Continue;
    });
    return children;
}

} // namespace

// The boot sector, the record-0 and record-6 probes and the $MFT map agree
// with the volume as The Sleuth Kit reads it; the map has many extents.
TEST(NtfsVolume, BootSectorAndMftMap)
{
    REQUIRE_VOLUME();
    DiskReader reader = vol.reader();
    uint8_t boot[kSectorBytes] = {};
    reader.readSector(0, boot);
    ASSERT_TRUE(isNtfsBootSector(ByteView(boot, sizeof boot)));
    EXPECT_EQ(vol.sectorsPerCluster, 8);

    bool nonResident = false;
    const std::vector<IstatRun> mftRuns = istatDataRuns(vol.image, 0, &nonResident);
    ASSERT_TRUE(nonResident);
    ASSERT_GT(mftRuns.size(), 3u) << "the image should have a fragmented $MFT";
    const std::optional<MftRecord> record0 = readRecord(reader, vol.extents, 0, kRecordBytes);
    ASSERT_TRUE(record0);
    const int64_t mftClusters = dataClusters(record0->view(), findAttribute(record0->view(), kDataType));
    std::vector<IstatRun> mapped;
    for (const MftExtent &extent : vol.extents)
        mapped.push_back({extent.firstSector / 8, extent.recordCount * 2 / 8, false});
    EXPECT_EQ(clipped(mapped, mftClusters), mftRuns);
    EXPECT_EQ(mftFirstCluster(reader, vol.mftSector), mftRuns.front().cluster);
    EXPECT_EQ(vol.mftSector, uint64_t(mftRuns.front().cluster * 8));

    const std::vector<IstatRun> mirrorRuns = istatDataRuns(vol.image, 1, &nonResident);
    ASSERT_FALSE(mirrorRuns.empty());
    EXPECT_EQ(mftFirstCluster(reader, vol.mftSector + 2), mirrorRuns.front().cluster);

    // $Bitmap: one bit per cluster, 8 sectors per cluster; the image is 128 MiB.
    EXPECT_EQ(volumeSectorsFromBitmap(reader, vol.mftSector), uint64_t(128) * 1024 * 1024 / 512);

    // The lost-partition acceptance test finds record 0 there.
    EXPECT_TRUE(isNewVolume(reader, 0, vol.mftSector, {}, {}));
    EXPECT_FALSE(isNewVolume(reader, 0, vol.mftSector + 2, {}, {}));
}

// Every live name: its record is found through the map, and the name and
// parent the record shows are one of the names fls lists for it.
TEST(NtfsVolume, RecordNamesAndParents)
{
    REQUIRE_VOLUME();
    DiskReader reader = vol.reader();
    std::map<uint32_t, std::set<std::pair<QString, uint32_t>>> byRecord;
    for (const NameEntry &e : vol.entries)
        byRecord[e.record].insert({e.name, e.parent});
    ASSERT_GT(byRecord.size(), 1000u);
    uint32_t highest = 0;
    for (const auto &item : byRecord) {
        const uint32_t number = item.first;
        SCOPED_TRACE(number);
        const std::optional<MftRecord> record = readRecord(reader, vol.extents, number, kRecordBytes);
        ASSERT_TRUE(record);
        const RecordFileName found = findRecordFileName(record->view());
        ASSERT_EQ(found.status, RecordFileName::Found);
        const QString name = fileNameText(record->view(), found.valueStart, NameHolder::Record);
        const uint32_t parent = parentRecordNumber(record->view(), found.valueStart);
        EXPECT_EQ(recordNameText(record->view()), name);
        EXPECT_TRUE(item.second.count({name, parent}))
            << name.toStdString() << " in " << parent << ", fls: " << item.second.begin()->first.toStdString();
        highest = std::max(highest, number);
    }
    // Names from the later extents of the $MFT were read too.
    EXPECT_GT(int64_t(highest), vol.extents.front().recordCount);
}

// Every non-resident file's $DATA runs decode as istat reports them,
// sparse runs and fragmented files included.
TEST(NtfsVolume, DataRunsOfEveryNonResidentFile)
{
    REQUIRE_VOLUME();
    testApp();
    DiskReader reader = vol.reader();
    std::set<uint32_t> done;
    int compared = 0, fragmented = 0, sparse = 0, resident = 0;
    for (const NameEntry &e : vol.entries) {
        if (e.directory || !done.insert(e.record).second)
            continue;
        const std::optional<MftRecord> record = readRecord(reader, vol.extents, e.record, kRecordBytes);
        ASSERT_TRUE(record);
        // Files whose first $DATA is a named stream ($Secure) have no
        // unnamed data for istat to show.
        const uint64_t data = findAttribute(record->view(), kDataType);
        if (data == 0 || record->view().u8(data + kAttributeNameLengthOffset) != 0)
            continue;
        if (isResident(record->view(), data)) {
            // A sample of resident files: istat agrees they are resident.
            if (resident++ % 100 == 0) {
                bool nonResident = true;
                istatDataRuns(vol.image, e.record, &nonResident);
                EXPECT_FALSE(nonResident) << e.name.toStdString();
            }
            continue;
        }
        SCOPED_TRACE(e.name.toStdString());
        const std::vector<DataRun> fileExtents = fileExtentMap(record->view(), 0, vol.sectorsPerCluster);
        std::vector<IstatRun> got;
        for (const DataRun &run : fileExtents)
            got.push_back({run.sparse ? 0 : run.firstSector / 8, run.clusterCount, run.sparse});
        bool nonResident = false;
        const std::vector<IstatRun> expected = istatDataRuns(vol.image, e.record, &nonResident);
        ASSERT_TRUE(nonResident);
        EXPECT_EQ(clipped(got, dataClusters(record->view(), data)), expected);
        ++compared;
        fragmented += expected.size() > 3
            && std::none_of(expected.begin(), expected.end(), [](const IstatRun &r) { return r.sparse; });
        sparse += std::any_of(expected.begin(), expected.end(), [](const IstatRun &r) { return r.sparse; });
    }
    EXPECT_GT(compared, 30);
    EXPECT_GE(fragmented, 1) << "the image should hold a fragmented file";
    EXPECT_GE(sparse, 1) << "the image should hold a sparse file";
    EXPECT_GT(resident, 40);
}

// Every directory: the children that the root walk and the block walk find
// with the listing's filters are the live names fls lists there, except the
// volume's own files (records up to 20), which the block filter hides.
TEST(NtfsVolume, WalksFindEveryLiveNameFlsListsInEachFolder)
{
    REQUIRE_VOLUME();
    DiskReader reader = vol.reader();
    std::map<uint32_t, std::vector<Child>> expected;
    expected[kRootRecord];
    for (const NameEntry &e : vol.entries) {
        expected[e.parent].push_back({e.record, e.name});
        if (e.directory)
            expected[e.record];
    }
    int directories = 0;
    size_t largest = 0;
    for (auto &item : expected) {
        const uint32_t directory = item.first;
        SCOPED_TRACE(directory);
        std::vector<Child> want = item.second;
        std::vector<Child> got = listedChildren(reader, vol, directory);
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        std::vector<Child> missing, extra;
        std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
        std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
        EXPECT_TRUE(extra.empty()) << extra.size() << " extra, first " << extra.front().second.toStdString();
        for (const Child &c : missing)
            EXPECT_LE(c.first, kLastSystemRecord) << c.second.toStdString() << " not listed";
        ++directories;
        largest = std::max(largest, got.size());
    }
    EXPECT_GT(directories, 20);
    EXPECT_GE(largest, 3000u); // the directory of many index blocks
}

// findChildByName finds live names in blocks and roots, and never a DOS
// short name.
TEST(NtfsVolume, FindChildByName)
{
    REQUIRE_VOLUME();
    Volume volume = volumeOn(vol.reader(), 0);
    volume.mftExtents = vol.extents;
    volume.sectorsPerCluster = vol.sectorsPerCluster;
    int looked = 0;
    for (size_t i = 0; i < vol.entries.size(); i += 37) {
        const NameEntry &e = vol.entries[i];
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(findChildByName(volume, e.name, e.parent), e.record);
        ++looked;
    }
    EXPECT_GT(looked, 50);
    const auto recordOf = [&](const QString &name) {
        for (const NameEntry &e : vol.entries)
            if (e.name == name)
                return int64_t(e.record);
        return int64_t(-1);
    };
    const int64_t shortnames = recordOf(QStringLiteral("shortnames"));
    ASSERT_GT(shortnames, 0);
    EXPECT_EQ(findChildByName(volume, QStringLiteral("LONGFI~1.TXT"), uint32_t(shortnames)), -1);
    EXPECT_EQ(findChildByName(volume, QStringLiteral("Long File Name Number One.txt"), uint32_t(shortnames)),
              recordOf(QStringLiteral("Long File Name Number One.txt")));
    EXPECT_EQ(
        findChildByName(volume, QStringLiteral("数据恢复测试文件.txt"), uint32_t(recordOf(QStringLiteral("中文目录")))),
        recordOf(QStringLiteral("数据恢复测试文件.txt")));
}
