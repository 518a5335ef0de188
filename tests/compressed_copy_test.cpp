// NTFS-compressed files copied and previewed as their bytes: salvagent-cli
// on a real volume whose files ntfs-3g compressed
// (tests/images/make-compressed-volume.sh; icat of The Sleuth Kit, which
// decompresses, is the oracle), and the compressed-data writer over
// crafted drives for what a healthy volume does not show: unreadable and
// missing clusters, units that do not decompress, a failing output.
#include "copy/compressed_writer.h"

#include "engine/headless_ui.h"
#include "platform/block_source.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// ---- the real volume -------------------------------------------------------

const ImageSet kImages{QStringLiteral("make-compressed-volume.sh"),
                       QStringLiteral("compressed"),
                       {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("setfattr"),
                        QStringLiteral("sfdisk"), QStringLiteral("openssl"), QStringLiteral("python3"),
                        QStringLiteral("flock"), QStringLiteral("fls"), QStringLiteral("istat"),
                        QStringLiteral("icat")}};
QString imageFile(const QString &suffix)
{
    return imageIn(kImages, QStringLiteral("compressed.") + suffix);
}

// The files of compressed.manifest by path: size and sha256 (of icat's
// bytes); folders with an empty hash.
std::map<QString, std::pair<quint64, QByteArray>> manifest()
{
    std::map<QString, std::pair<quint64, QByteArray>> entries;
    for (const ManifestEntry &entry : treeManifest(imageFile(QStringLiteral("manifest"))))
        entries[entry.path] = {entry.size, entry.sha256};
    return entries;
}

CliRun scanThen(const QStringList &steps)
{
    return runCliOn(imageFile(QStringLiteral("img")), QStringList{QStringLiteral("scan"), QStringLiteral("0")} + steps,
                    CliLimits(300));
}

class CompressedVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kImages);
        entries = manifest();
        ASSERT_FALSE(entries.empty());
    }
    std::map<QString, std::pair<quint64, QByteArray>> entries;
};

} // namespace

// Every file of the volume arrives with the bytes written to it: stored,
// compressed and sparse units, the last unit cut by the size, units over
// several runs. Copied as the runs present them, the compressed files were
// their raw clusters.
TEST_F(CompressedVolume, CopyGivesEveryFileItsBytes)
{
    QTemporaryDir destination;
    const CliRun run =
        scanThen({QStringLiteral("tick"), QStringLiteral("#0"), QStringLiteral("copy"), destination.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The volume's folder is the one folder made in the destination.
    const QStringList made = QDir(destination.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1) << made.join(QLatin1Char(' ')).toStdString();
    const QDir volume(destination.filePath(made.first()));

    std::map<QString, std::pair<quint64, QByteArray>> copied;
    QDirIterator it(volume.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString path = volume.relativeFilePath(info.filePath());
        copied[path] = info.isDir() ? std::make_pair(quint64(0), QByteArray())
                                    : std::make_pair(quint64(info.size()), sha256OfBytes(fileBytes(info.filePath())));
    }
    for (const auto &entry : entries) {
        SCOPED_TRACE(entry.first.toStdString());
        const auto found = copied.find(entry.first);
        ASSERT_NE(found, copied.end()) << "not copied";
        EXPECT_EQ(found->second.first, entry.second.first);
        EXPECT_EQ(found->second.second, entry.second.second);
    }
    EXPECT_EQ(copied.size(), entries.size());
}

// A click on a compressed text previews its text, not its compressed
// clusters.
TEST_F(CompressedVolume, PreviewShowsTheText)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    struct Case {
        QStringList folders; // opened first, top down
        QString path;        // below the volume row
    };
    const std::vector<Case> cases = {
        {{QStringLiteral("compressed")}, QStringLiteral("compressed/across.txt")},
        {{QStringLiteral("compressed")}, QStringLiteral("compressed/small.txt")},
        {{QStringLiteral("compressed"), QStringLiteral("compressed/sub")}, QStringLiteral("compressed/sub/notes.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QStringList steps;
        for (const QString &folder : c.folders)
            steps << QStringLiteral("open") << QStringLiteral("#0/") + folder;
        steps << QStringLiteral("preview") << QStringLiteral("#0/") + c.path;
        const CliRun run = scanThen(steps);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString written = QString::fromUtf8(run.out).trimmed().section(QLatin1Char('\n'), -1);
        ASSERT_TRUE(written.startsWith(home.path())) << run.out.toStdString();
        const QByteArray shown = fileBytes(written);
        EXPECT_EQ(quint64(shown.size()), entries.at(c.path).first);
        EXPECT_EQ(sha256OfBytes(shown), entries.at(c.path).second);
    }
    qunsetenv("XDG_DATA_HOME");
}

namespace {

// ---- crafted drives ----------------------------------------------------------

using Bytes = QByteArray;

// Clusters of 8 sectors, units of 16 clusters (64 KiB), as NTFS has them.
constexpr int32_t kSectorsPerCluster = 8;
constexpr uint32_t kUnitClusters = 16;
constexpr int kClusterBytes = 4096;
constexpr int kUnitBytes = 16 * kClusterBytes;

// Bytes that differ from their neighbours, so a byte from the wrong place
// never compares equal.
Bytes pattern(int n, uint32_t seed)
{
    return seededBytes(n, seed);
}

// A unit compressed as sixteen stored chunks: its 64 KiB plus a header per
// chunk, 17 clusters; too long to be a compressed unit. Two chunks are: a
// unit of which the rest is zeros.
Bytes storedChunks(const Bytes &data)
{
    Bytes out;
    for (int k = 0; k < data.size(); k += 4096) {
        const Bytes chunk = data.mid(k, 4096);
        const uint16_t header = uint16_t(0x3000 | (chunk.size() - 1));
        out += char(header & 0xFF);
        out += char(header >> 8);
        out += chunk;
    }
    return out;
}

// Remembers the progress calls.
class RecordingUi : public HeadlessUi {
public:
    RecordingUi() : HeadlessUi(nullptr) {}
    void setFileValue(int value) override { fileValues.push_back(value); }
    void setTotalValue(int value) override { totalValues.push_back(value); }
    std::vector<int> fileValues;
    std::vector<int> totalValues;
};

struct Written {
    Bytes bytes;
    ClusterWriteResult result;
};

// The drive: unit A compressed (two stored chunks, in clusters 10-11),
// unit B stored (clusters 20-35), and garbage that does not decompress
// (cluster 40: a reference before the start).
struct CraftedDrive {
    static constexpr int64_t kCompressedSector = 10 * kSectorsPerCluster;
    static constexpr int64_t kStoredSector = 20 * kSectorsPerCluster;
    static constexpr int64_t kGarbageSector = 40 * kSectorsPerCluster;

    Bytes unitA = pattern(8192, 1) + Bytes(kUnitBytes - 8192, 0);
    Bytes unitB = pattern(kUnitBytes, 2);
    QByteArray image = QByteArray(48 * kClusterBytes, 0);

    CraftedDrive()
    {
        const Bytes packed = storedChunks(unitA.left(8192));
        image.replace(int(kCompressedSector * 512), packed.size(), packed);
        image.replace(int(kStoredSector * 512), unitB.size(), unitB);
        const Bytes garbage("\x02\xB0\x01\x00\x00", 5);
        image.replace(int(kGarbageSector * 512), garbage.size(), garbage);
    }

    Written write(const std::vector<DataRun> &runs, uint64_t dataBytes, uint64_t badStart = 0, uint64_t badEnd = 0,
                  uint32_t unitClusters = kUnitClusters)
    {
        RecordingUi ui;
        EngineState state(&ui, nullptr, nullptr);
        state.driveHandle.reset(
            std::make_unique<BadSectorSource>(image, std::vector<BadSectorSource::Range>{{badStart, badEnd}}));
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("out")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        Written w;
        w.result = writeCompressedClusters(state, state.driveHandle, nullptr, file, runs, dataBytes, kSectorsPerCluster,
                                           unitClusters);
        file.close();
        w.bytes = fileBytes(file.fileName());
        return w;
    }
};

DataRun placed(int64_t sector, int64_t clusters)
{
    return DataRun{sector, clusters, false};
}
DataRun hole(int64_t clusters)
{
    return DataRun{0, clusters, true};
}

} // namespace

// What the file holds and what is reported, unit by unit: a reader that
// takes a compressed unit's clusters as they are, drops a hole, keeps
// stale bytes from the unit before, or reports nothing about damage, fails
// a row.
TEST(CompressedWriter, WritesEachUnitAndReportsItsDamage)
{
    CraftedDrive drive;
    const Bytes zeroUnit(kUnitBytes, 0);
    const int64_t a = CraftedDrive::kCompressedSector;
    const int64_t b = CraftedDrive::kStoredSector;
    const uint64_t driveBytes = uint64_t(drive.image.size());
    struct Case {
        const char *what;
        std::vector<DataRun> runs;
        uint64_t dataBytes;
        Bytes expected;
        uint64_t unreadable = 0;
        uint64_t pastDrive = 0;
        uint64_t missing = 0;
        uint64_t badUnits = 0;
        uint64_t badStart = 0;
        uint64_t badEnd = 0;
        uint32_t unitClusters = kUnitClusters;
    };
    const std::vector<Case> cases = {
        {"compressed, stored, sparse; the size cuts the last unit",
         {placed(a, 3), hole(13), placed(b, 16), hole(16), placed(b, 16)},
         3 * kUnitBytes + 1000,
         drive.unitA + drive.unitB + zeroUnit + drive.unitB.left(1000)},
        {"a stored unit over two runs",
         {placed(b, 6), placed(b + 6 * kSectorsPerCluster, 10)},
         kUnitBytes,
         drive.unitB},
        {"a unit that does not decompress is zeros",
         {placed(CraftedDrive::kGarbageSector, 1), hole(15), placed(b, 16)},
         2 * kUnitBytes,
         zeroUnit + drive.unitB,
         0,
         0,
         0,
         1},
        {"allocated clusters after a hole",
         {placed(a, 3), hole(10), placed(b, 3)},
         kUnitBytes,
         drive.unitA,
         0,
         0,
         0,
         1},
        {"an unreadable block of a stored unit",
         {placed(b, 16)},
         kUnitBytes,
         drive.unitB.left(8192) + Bytes(4096, 0) + drive.unitB.mid(12288),
         4096,
         0,
         0,
         0,
         uint64_t(b * 512 + 8192),
         uint64_t(b * 512 + 8192 + 512)},
        {"a stored unit that runs past the drive's end",
         {placed(int64_t(driveBytes / 512) - 8, 16)},
         kUnitBytes,
         drive.image.right(4096) + Bytes(kUnitBytes - 4096, 0),
         0,
         kUnitBytes - 4096},
        {"runs that end before the size", {placed(b, 16)}, 3 * kUnitBytes, drive.unitB, 0, 0, 2 * kUnitBytes},
        {"a unit size out of bounds: zeros for what the runs cover",
         {placed(b, 16)},
         kUnitBytes,
         zeroUnit,
         0,
         0,
         0,
         1,
         0,
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Written w = drive.write(c.runs, c.dataBytes, c.badStart, c.badEnd, c.unitClusters);
        EXPECT_EQ(w.bytes.size(), c.expected.size());
        EXPECT_TRUE(w.bytes == c.expected) << "the file's bytes differ";
        EXPECT_EQ(w.result.unreadableBytes, c.unreadable);
        EXPECT_EQ(w.result.pastDriveBytes, c.pastDrive);
        EXPECT_EQ(w.result.missingBytes, c.missing);
        EXPECT_EQ(w.result.badCompressionUnits, c.badUnits);
        EXPECT_FALSE(w.result.writeFailed);
    }
}

// A full disk must not pass for a copy: the first write that fails ends
// the file and says why.
TEST(CompressedWriter, FailedWriteIsReported)
{
    CraftedDrive drive;
    RecordingUi ui;
    EngineState state(&ui, nullptr, nullptr);
    state.driveHandle.reset(std::make_unique<MemorySource>(drive.image));
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        GTEST_SKIP() << "no /dev/full";
    const ClusterWriteResult result =
        writeCompressedClusters(state, state.driveHandle, nullptr, full, {placed(CraftedDrive::kStoredSector, 16)},
                                kUnitBytes, kSectorsPerCluster, kUnitClusters);
    EXPECT_TRUE(result.writeFailed);
    EXPECT_FALSE(result.writeError.isEmpty());
}

// The bars move once per MiB of the file, holes included, counted on from
// the MiB already copied.
TEST(CompressedWriter, ProgressPerMiB)
{
    CraftedDrive drive;
    RecordingUi ui;
    EngineState state(&ui, nullptr, nullptr);
    state.driveHandle.reset(std::make_unique<MemorySource>(drive.image));
    CopyRun run;
    run.copiedMiB = 40;
    run.copiedBytes = uint64_t(43) << 20;
    QFile closed;
    // 48 units: 16 stored (1 MiB), a hole of 32 units (2 MiB).
    std::vector<DataRun> runs;
    for (int i = 0; i < 16; ++i)
        runs.push_back(placed(CraftedDrive::kStoredSector, 16));
    runs.push_back(hole(32 * 16));
    writeCompressedClusters(state, state.driveHandle, &run, closed, runs, 3 << 20, kSectorsPerCluster, kUnitClusters);
    EXPECT_EQ(ui.fileValues, (std::vector<int>{1, 3}));
    EXPECT_EQ(ui.totalValues, (std::vector<int>{41, 43}));
}
