// The file contents writer over hand-made disk bytes: which bytes of which
// runs end up in the file, what is done past the runs, the progress
// cadence, resident values, create-new output and safe output names.
#include "copy/file_writer.h"

#include "engine/headless_ui.h"
#include "engine/preview_files.h"
#include "engine/safe_names.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes le(uint64_t value, unsigned width)
{
    Bytes b(width);
    for (unsigned i = 0; i < width; ++i)
        b[i] = uint8_t(value >> (8 * i));
    return b;
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 1024-byte MFT record laid out attribute by attribute, then stored as
// NTFS stores it: the last word of each sector moved to the update-sequence
// array and the update sequence number in its place.
struct Record {
    std::array<uint8_t, kRecordBytes> bytes{};
    uint64_t next = 0x38;

    explicit Record(uint32_t number)
    {
        std::memcpy(bytes.data(), "FILE", 4);
        put(0x04, 0x30, 2);
        put(0x06, 3, 2);
        put(0x14, next, 2);
        put(0x16, 1, 2); // in use, a file
        put(0x2C, number, 4);
    }
    void put(uint64_t at, uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i)
            if (at + i < bytes.size())
                bytes[at + i] = uint8_t(value >> (8 * i));
    }
    void putBytes(uint64_t at, const Bytes &b)
    {
        for (size_t i = 0; i < b.size(); ++i)
            put(at + i, b[i], 1);
    }
    // An attribute of which only the type and the length matter.
    void raw(uint32_t type, uint32_t length)
    {
        put(next, type, 4);
        put(next + 4, length, 4);
        next += length;
    }
    void resident(uint32_t type, const Bytes &value)
    {
        const uint64_t length = (0x18 + value.size() + 7) & ~uint64_t(7);
        put(next, type, 4);
        put(next + 4, length, 4);
        put(next + 0x10, value.size(), 4);
        put(next + 0x14, 0x18, 2);
        putBytes(next + 0x18, value);
        next += length;
    }
    void nonResident(uint32_t type, const Bytes &runlist, uint64_t dataSize)
    {
        const uint64_t length = (0x40 + runlist.size() + 1 + 7) & ~uint64_t(7);
        put(next, type, 4);
        put(next + 4, length, 4);
        put(next + 8, 1, 1);
        put(next + 0x20, 0x40, 2);
        for (uint64_t field : {0x28, 0x30, 0x38})
            put(next + field, dataSize, 8);
        putBytes(next + 0x40, runlist);
        next += length;
    }
    void standardInformation() { resident(0x10, Bytes(0x48, 0)); }
    void end() { put(next, 0xFFFFFFFF, 4); }
    void seal()
    {
        const uint16_t usn = 3;
        put(0x30, usn, 2);
        std::memcpy(&bytes[0x32], &bytes[0x1FE], 2);
        std::memcpy(&bytes[0x34], &bytes[0x3FE], 2);
        put(0x1FE, usn, 2);
        put(0x3FE, usn, 2);
    }
};

// Remembers every progress call in order.
class RecordingUi : public HeadlessUi {
public:
    RecordingUi() : HeadlessUi(nullptr) {}
    void setFileValue(int value) override
    {
        fileValues.push_back(value);
        HeadlessUi::setFileValue(value);
    }
    void setTotalValue(int value) override
    {
        totalValues.push_back(value);
        HeadlessUi::setTotalValue(value);
    }
    void setFileName(const QString &name) override { fileName = name; }
    void setFileSize(const QString &size) override { fileSize = size; }
    std::vector<int> fileValues;
    std::vector<int> totalValues;
    QString fileName;
    QString fileSize;
};

// A disk whose every byte tells where it lies, so a byte from the wrong
// place never compares equal.
QByteArray patternedDisk(uint64_t bytes)
{
    QByteArray disk(int(bytes), 0);
    for (uint64_t i = 0; i < bytes; ++i)
        disk[int(i)] = char(uint8_t((i * 7 + (i >> 9) * 13 + 1) | 1));
    return disk;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct Bench {
    RecordingUi ui;
    EngineState state{&ui, nullptr, nullptr};
    CopyRun copy;
    QTemporaryDir dir;
    QByteArray disk;

    explicit Bench(QByteArray bytes) : disk(std::move(bytes))
    {
        state.driveHandle.reset(std::make_unique<MemorySource>(disk));
    }
    QByteArray diskBytes(uint64_t sector, uint64_t bytes) const { return disk.mid(int(sector * 512), int(bytes)); }

    QByteArray write(const std::vector<DataRun> &runs, int32_t sectorsPerCluster, uint64_t size,
                     OverrunProgress overrun = OverrunProgress::Counted, uint64_t allocated = UINT64_MAX,
                     uint64_t volumeEnd = UINT64_MAX)
    {
        const QString path = dir.filePath(QStringLiteral("out-%1").arg(outputs++));
        QFile file;
        EXPECT_TRUE(createNewFile(nullptr, file, path));
        writeClusters(state, state.driveHandle, &copy, file, runs, size, allocated, volumeEnd, sectorsPerCluster,
                      overrun);
        file.close();
        return readFile(path);
    }
    int outputs = 0;
};

DataRun run(int64_t firstSector, int64_t clusterCount)
{
    return DataRun{firstSector, clusterCount, false};
}
DataRun hole(int64_t clusterCount)
{
    return DataRun{0, clusterCount, true};
}

} // namespace

// Bytes from the wrong place, too many or too few bytes, or bytes read for
// a hole all show up as a difference from the bytes the runs name.
TEST(ClusterWriter, WritesExactlyTheBytesTheRunsName)
{
    struct Case {
        const char *what;
        std::vector<DataRun> runs;
        int32_t sectorsPerCluster;
        uint64_t size;
        std::vector<std::pair<int64_t, uint64_t>> expected; // (sector or -1 for zeros, bytes)
    };
    const std::vector<Case> cases = {
        {"size a whole number of clusters", {run(100, 3)}, 8, 3 * 4096, {{100, 3 * 4096}}},
        {"10,240 bytes in one 64 KiB cluster", {run(256, 1)}, 128, 10240, {{256, 10240}}},
        {"512-byte clusters, fragments that are not whole blocks",
         {run(100, 3), run(300, 5), run(50, 2)},
         1,
         10 * 512 - 100,
         {{100, 3 * 512}, {300, 5 * 512}, {50, 2 * 512 - 100}}},
        {"runs of 8 KiB, size 20 KiB: read on after the last run", {run(100, 2)}, 8, 20 * 1024, {{100, 20 * 1024}}},
        {"a sparse run between two runs is zeros",
         {run(100, 1), hole(2), run(200, 1)},
         8,
         4 * 4096,
         {{100, 4096}, {-1, 8192}, {200, 4096}}},
        {"a sparse run at the end, size inside it", {run(100, 1), hole(3)}, 8, 4096 + 5000, {{100, 4096}, {-1, 5000}}},
        {"the overrun goes on from the last run on the drive, not from a hole",
         {run(100, 1), hole(1)},
         8,
         3 * 4096,
         {{100, 4096}, {-1, 4096}, {108, 4096}}},
        {"no runs: nothing to read from", {}, 8, 4096, {}},
    };
    Bench bench(patternedDisk(1 << 20));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray expected;
        for (const auto &piece : c.expected)
            expected += piece.first < 0 ? QByteArray(int(piece.second), 0)
                                        : bench.diskBytes(uint64_t(piece.first), piece.second);
        EXPECT_EQ(bench.write(c.runs, c.sectorsPerCluster, c.size), expected);
    }
}

// A block that cannot be read must not repeat the bytes of the block before
// it, and the overrun must not run on past the end of the drive.
TEST(ClusterWriter, UnreadableBlocksAreZerosAndTheOverrunEndsAtTheDrive)
{
    const uint64_t diskBytes = 64 * 4096 + 1024;
    Bench bench(patternedDisk(diskBytes));
    const uint64_t lastSector = 64 * 8;
    // A run that starts inside the drive and reaches past its end: the part
    // on the drive, then zeros.
    EXPECT_EQ(bench.write({run(int64_t(lastSector), 2)}, 8, 8192),
              bench.diskBytes(lastSector, 1024) + QByteArray(8192 - 1024, 0));
    // A run wholly past the end: zeros of its length.
    EXPECT_EQ(bench.write({run(int64_t(lastSector + 64), 1)}, 8, 4096), QByteArray(4096, 0));
    // The overrun after the last block of the drive stops there.
    EXPECT_EQ(bench.write({run(int64_t(lastSector - 8), 1)}, 8, 100 * 4096),
              bench.diskBytes(lastSector - 8, 4096 + 1024) + QByteArray(4096 - 1024, 0));
}

// Guards: a data size from the disk far beyond the runs (1 TiB on a small
// picture) made the read-on copy the rest of the drive. It stops at the
// attribute's allocated size and at the volume's end.
TEST(ClusterWriter, ReadOnStopsAtTheAllocatedSizeAndTheVolumeEnd)
{
    Bench bench(patternedDisk(1 << 20));
    const uint64_t oneTiB = uint64_t(1) << 40;
    EXPECT_EQ(bench.write({run(100, 2)}, 8, oneTiB, OverrunProgress::Counted, 3 * 4096),
              bench.diskBytes(100, 3 * 4096));
    // An allocated size below what the runs hold does not cut the runs.
    EXPECT_EQ(bench.write({run(100, 2)}, 8, oneTiB, OverrunProgress::Counted, 0), bench.diskBytes(100, 2 * 4096));
    // Nor is anything read on past the volume's end (sector 124 here, not
    // a whole block after the runs), even when the allocated size is
    // larger; the runs themselves are not cut by it.
    EXPECT_EQ(bench.write({run(100, 2)}, 8, oneTiB, OverrunProgress::Counted, 64 * 4096, 124 * 512),
              bench.diskBytes(100, 24 * 512));
    EXPECT_EQ(bench.write({run(100, 2)}, 8, oneTiB, OverrunProgress::Counted, 64 * 4096, 101 * 512),
              bench.diskBytes(100, 2 * 4096));
}

// A writer that counts blocks across runs, or counts the overrun of a
// file's own $DATA, moves the bars at the wrong times.
TEST(ClusterWriter, ProgressMovesEvery256BlocksOfARun)
{
    Bench bench(patternedDisk(8 << 20));
    bench.copy.copiedMiB = 40;
    // Two runs of 300 blocks: one step in each (block 255 of each run), not
    // one at block 511 of the file.
    bench.write({run(64, 300), run(4000, 300)}, 8, 600 * 4096);
    EXPECT_EQ(bench.ui.fileValues, (std::vector<int>{1, 2}));
    EXPECT_EQ(bench.ui.totalValues, (std::vector<int>{41, 42}));

    // Overrun blocks count like run blocks in writeFileData's way...
    bench.ui.fileValues.clear();
    bench.ui.totalValues.clear();
    bench.write({run(64, 10)}, 8, 600 * 4096, OverrunProgress::Counted);
    EXPECT_EQ(bench.ui.fileValues, (std::vector<int>{1, 2}));
    // ...and not at all for a file's own $DATA.
    bench.ui.fileValues.clear();
    bench.ui.totalValues.clear();
    bench.write({run(64, 10)}, 8, 600 * 4096, OverrunProgress::Silent);
    EXPECT_TRUE(bench.ui.fileValues.empty());

    // A hole moves the bar as its blocks would.
    bench.ui.fileValues.clear();
    bench.write({hole(600)}, 8, 600 * 4096);
    EXPECT_EQ(bench.ui.fileValues, (std::vector<int>{2}));
}

// Files of at most 1 MiB recompute the MiB total at their end; larger ones
// leave it alone.
TEST(ClusterWriter, SmallFilesRecomputeTheTotalAtTheirEnd)
{
    struct Case {
        uint64_t size;
        int32_t expectedMiB;
    };
    for (const Case c : {Case{0x100000, 3}, Case{0x100001, 7}, Case{0, 3}}) {
        SCOPED_TRACE(c.size);
        Bench bench(patternedDisk(4 << 20));
        bench.copy.copiedMiB = 7;
        bench.copy.copiedBytes = (uint64_t(3) << 20) + 12345;
        bench.write({run(64, 400)}, 8, c.size);
        EXPECT_EQ(bench.copy.copiedMiB, c.expectedMiB);
        if (c.size <= 0x100000) {
            EXPECT_EQ(bench.ui.totalValues.back(), 3);
        }
    }
}

namespace {

constexpr uint64_t kMftSector = 64;
constexpr int32_t kSectorsPerCluster = 8;

// A small volume in memory: records at sector 64 + 2 N, data clusters after.
struct PatternedVolume : Bench {
    explicit PatternedVolume(uint64_t bytes = 16 << 20) : Bench(patternedDisk(bytes)) { mapVolume(); }
    // The volume read from the disk as it is now.
    Volume mapped;
    void mapVolume()
    {
        mapped = volumeOn(state.driveHandle, 0);
        mapped.sectorsPerCluster = kSectorsPerCluster;
        mapped.mftExtents = {{int64_t(kMftSector), 32}};
    }
    void put(Record &record, uint32_t number)
    {
        record.end();
        record.seal();
        disk.replace(int((kMftSector + 2 * number) * 512), int(kRecordBytes),
                     QByteArray(reinterpret_cast<const char *>(record.bytes.data()), int(kRecordBytes)));
        state.driveHandle.reset(std::make_unique<MemorySource>(disk));
        mapVolume();
    }
    MftRecord record(uint32_t number)
    {
        MftRecord r;
        state.driveHandle.read((kMftSector + 2 * number) * 512, r.bytes.data(), kRecordBytes);
        return r;
    }
};

// A runlist of one run: `clusters` clusters at cluster `first`.
Bytes oneRun(uint32_t first, uint32_t clusters)
{
    return Bytes{0x32} + le(clusters, 2) + le(first, 3) + Bytes{0};
}

} // namespace

// writeFileData: the per-file bar in units of 1,048,510 bytes, the size in
// the total, and the file itself.
TEST(WriteFileData, WritesTheFileWithItsBarAndTotal)
{
    PatternedVolume volume(16 << 20);
    const uint64_t size = 10 << 20;
    Record data(20);
    data.standardInformation();
    data.nonResident(0x80, oneRun(100, 2560), size);
    volume.put(data, 20);
    const QString folder = volume.dir.path() + QLatin1Char('/');
    CopyRun run;
    run.copiedBytes = 500;
    ASSERT_TRUE(run.destination.open(folder));
    writeFileData(volume.state, run, volume.mapped, 20, folder, QStringLiteral("big.bin"), 19);
    EXPECT_EQ(volume.ui.fileMaximum, 10); // 10,485,760 / 1,048,510
    EXPECT_EQ(volume.ui.fileName, QStringLiteral("big.bin"));
    EXPECT_EQ(run.copiedBytes, 500 + size);
    EXPECT_EQ(readFile(folder + QStringLiteral("big.bin")), volume.diskBytes(800, size));
}

// Resident values come out of the record with the fix-up undone; a value
// that reaches the end of the record is not written; an existing file is
// never touched.
TEST(WriteFileRecordData, WritesResidentValueFixedUpAndNeverOverwrites)
{
    PatternedVolume volume;
    const QString folder = volume.dir.path() + QLatin1Char('/');
    CopyRun run;
    ASSERT_TRUE(run.destination.open(folder));

    // A value across the end of the first sector (record bytes 510, 511).
    Bytes value(400);
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = uint8_t(0x41 + i % 26);
    Record straddling(30);
    straddling.standardInformation();
    straddling.raw(0x40, 0x140); // the value then runs from 0x1F0 over offset 0x1FE
    straddling.resident(0x80, value);
    volume.put(straddling, 30);
    writeFileRecordData(volume.state, run, volume.mapped, volume.record(30), QStringLiteral("straddling.txt"), folder,
                        30);
    EXPECT_EQ(readFile(folder + QStringLiteral("straddling.txt")),
              QByteArray(reinterpret_cast<const char *>(value.data()), int(value.size())));
    EXPECT_EQ(run.copiedBytes, 400u);

    // A value that would end at 0x400.
    Record tooLong(31);
    tooLong.standardInformation();
    const uint64_t at = tooLong.next;
    tooLong.resident(0x80, Bytes(0x400 - at - 0x18, 0x5A));
    tooLong.next = 0x3F8;
    volume.put(tooLong, 31);
    writeFileRecordData(volume.state, run, volume.mapped, volume.record(31), QStringLiteral("too-long.txt"), folder,
                        31);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("too-long.txt")));

    // Copying onto an existing file leaves it as it was.
    QFile existing(folder + QStringLiteral("kept.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    writeFileRecordData(volume.state, run, volume.mapped, volume.record(30), QStringLiteral("kept.txt"), folder, 30);
    EXPECT_EQ(readFile(folder + QStringLiteral("kept.txt")), QByteArray("keep me"));
}

// A non-resident file of size 0 (no runs) still gets its empty copy; the
// existing-file rule holds for non-resident data too.
TEST(WriteFileRecordData, NonResidentData)
{
    PatternedVolume volume;
    const QString folder = volume.dir.path() + QLatin1Char('/');
    CopyRun run;
    ASSERT_TRUE(run.destination.open(folder));
    Record empty(22);
    empty.standardInformation();
    empty.nonResident(0x80, Bytes{0}, 0);
    volume.put(empty, 22);
    writeFileRecordData(volume.state, run, volume.mapped, volume.record(22), QStringLiteral("empty.bin"), folder, 22);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("empty.bin")));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("empty.bin")).size(), 0);

    Record data(23);
    data.standardInformation();
    data.nonResident(0x80, oneRun(300, 3), 3 * 4096 - 7);
    volume.put(data, 23);
    // The window hears of files a few times a second: as if the last time
    // was long enough ago.
    run.figures.sinceShown.invalidate();
    writeFileRecordData(volume.state, run, volume.mapped, volume.record(23), QStringLiteral("data.bin"), folder, 23);
    EXPECT_EQ(readFile(folder + QStringLiteral("data.bin")), volume.diskBytes(2400, 3 * 4096 - 7));
    EXPECT_EQ(volume.ui.fileName, QStringLiteral("data.bin"));

    QFile existing(folder + QStringLiteral("other.bin"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    writeFileRecordData(volume.state, run, volume.mapped, volume.record(23), QStringLiteral("other.bin"), folder, 23);
    EXPECT_EQ(readFile(folder + QStringLiteral("other.bin")), QByteArray("old"));
}

// Names read from a damaged or hostile volume must not place files or
// folders outside the destination; no name written ends in a space or a
// dot (a volume row's text ends in a space).
TEST(OutputNames, StayInsideTheDestination)
{
    const struct {
        QString name;
        bool root;
        QString expected;
    } cases[] = {
        {QStringLiteral("report.txt"), false, QStringLiteral("report.txt")},
        {QStringLiteral("../../etc/passwd"), false, QStringLiteral(".._.._etc_passwd")},
        {QStringLiteral("/absolute"), false, QStringLiteral("_absolute")},
        {QStringLiteral(".."), false, QStringLiteral("_..")},
        {QStringLiteral("."), false, QStringLiteral("_.")},
        {QStringLiteral("."), true, QStringLiteral(".")},
        {QStringLiteral(".."), true, QStringLiteral("_..")},
        {QString(QStringLiteral("nul")) + QChar(0) + QStringLiteral("byte"), false, QStringLiteral("nul_byte")},
        {QStringLiteral("中文名.txt"), false, QStringLiteral("中文名.txt")},
        {QStringLiteral("新卷 6.00GB "), true, QStringLiteral("新卷 6.00GB")},
        {QStringLiteral("notes. . "), false, QStringLiteral("notes")},
        {QStringLiteral("..."), false, QStringLiteral("_")},
        {QStringLiteral(" "), false, QStringLiteral("_")},
        {QStringLiteral(".hidden"), false, QStringLiteral(".hidden")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(outputName(c.name, c.root), c.expected);
    }
    // 255 UTF-16 units of Chinese are 765 bytes of UTF-8: shortened to fit
    // a Linux name, the suffix kept.
    const QString longName = QString(251, QChar(0x4E2D)) + QStringLiteral(".txt");
    const QString shortened = outputName(longName);
    EXPECT_LE(shortened.toUtf8().size(), 255);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".txt")));

    // Folders and files made from such names stay below the destination.
    QTemporaryDir dir;
    const QString destination = dir.path() + QStringLiteral("/dest/");
    QDir().mkpath(destination);
    PatternedVolume volume;
    CopyRun run;
    ASSERT_TRUE(run.destination.open(destination));
    QString folder = destination;
    EXPECT_TRUE(copyDirectoryFolder(run, folder, QStringLiteral(".."), 40));
    EXPECT_EQ(folder, destination + QStringLiteral("_../"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    QString root = destination;
    EXPECT_TRUE(copyDirectoryFolder(run, root, QStringLiteral("."), int32_t(kRootRecord)));
    EXPECT_EQ(QDir(root).canonicalPath(), QDir(destination).canonicalPath());

    Record file(24);
    file.standardInformation();
    file.resident(0x80, Bytes{'x'});
    volume.put(file, 24);
    writeFileRecordData(volume.state, run, volume.mapped, volume.record(24), QStringLiteral("../escaped.txt"),
                        destination, 24);
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/escaped.txt")));
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral(".._escaped.txt")));
}

// The name an item takes when another item of the copy has its output
// name: a number before a file's type suffix, after a folder's name, and
// within 255 bytes however long the name (never splitting a character).
TEST(OutputNames, NumberedNamesKeepTheTypeAndFit)
{
    // 252 bytes of Chinese and a character of 4 bytes (two UTF-16 units).
    const QString longStem = QString(84, QChar(0x4E2D)) + QString::fromUcs4(U"\U0001F600");
    const struct {
        QString name;
        bool file;
        QString expected;
    } cases[] = {
        {QStringLiteral("名字.txt"), true, QStringLiteral("名字 (2).txt")},
        {QStringLiteral("v1.2"), false, QStringLiteral("v1.2 (2)")},
        {QStringLiteral(".profile"), true, QStringLiteral(".profile (2)")},
        {QStringLiteral("README"), true, QStringLiteral("README (2)")},
        {longStem + QStringLiteral(".txt"), true, QString(82, QChar(0x4E2D)) + QStringLiteral(" (2).txt")},
        {longStem, false, QString(83, QChar(0x4E2D)) + QStringLiteral(" (2)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString numbered = numberedName(c.name, 2, c.file);
        EXPECT_EQ(numbered, c.expected);
        EXPECT_LE(numbered.toUtf8().size(), 255);
    }
}

// Preview mode writes the preview file of the suffix in a private folder,
// replacing the last one, and nothing for other suffixes.
TEST(WriteFileRecordData, PreviewWritesOnlyLatestFileOfKnownSuffix)
{
    testApp();
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    PatternedVolume volume;
    Record text(25);
    text.standardInformation();
    text.resident(0x80, Bytes{'h', 'i'});
    volume.put(text, 25);

    PreviewState &preview = volume.state.preview;
    preview.suffix = QStringLiteral("txt");
    preview.lastWritten.clear();
    previewFileRecordData(volume.state, volume.mapped, volume.record(25), QStringLiteral("a.txt"), 25);
    EXPECT_EQ(preview.lastWritten, previewTextPath());
    EXPECT_EQ(readFile(previewTextPath()), QByteArray("hi"));
    EXPECT_TRUE(preview.lastWritten.startsWith(home.path()));
    EXPECT_EQ(int(QFileInfo(previewDataFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)), 0);
    EXPECT_TRUE(QFile::exists(previewFallbackPath()));

    // The picture file of an earlier click is replaced, not kept.
    QFile old(previewPicturePath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old picture");
    old.close();
    preview.suffix = QStringLiteral("png");
    previewFileRecordData(volume.state, volume.mapped, volume.record(25), QStringLiteral("a.png"), 25);
    EXPECT_EQ(readFile(previewPicturePath()), QByteArray("hi"));

    preview.suffix = QStringLiteral("zip");
    preview.lastWritten.clear();
    previewFileRecordData(volume.state, volume.mapped, volume.record(25), QStringLiteral("a.zip"), 25);
    EXPECT_TRUE(preview.lastWritten.isEmpty());
    qunsetenv("XDG_DATA_HOME");
}

// Guards: a link planted in the preview folder's place made its target
// private and had the previewed file written into it.
TEST(WriteFileRecordData, LinkInThePreviewFolderPlaceIsNotFollowed)
{
    testApp();
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const QString folder = previewDataFolder();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QString target = home.path() + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::setPermissions(target,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::link(target, folder));

    PatternedVolume volume;
    Record text(25);
    text.standardInformation();
    text.resident(0x80, Bytes{'h', 'i'});
    volume.put(text, 25);
    volume.state.preview.suffix = QStringLiteral("txt");
    volume.state.preview.lastWritten.clear();
    previewFileRecordData(volume.state, volume.mapped, volume.record(25), QStringLiteral("a.txt"), 25);
    EXPECT_TRUE(volume.state.preview.lastWritten.isEmpty());
    EXPECT_TRUE(previewDataFolder().isEmpty());
    EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFileInfo(target).permissions() & QFileDevice::ReadOther);
    qunsetenv("XDG_DATA_HOME");
}
