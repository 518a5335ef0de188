// What a copy promises about the files it leaves (tests/images/
// make-trust-volume.sh): each carries its record's modification and access
// times, as The Sleuth Kit's istat reads them; a copy killed at any moment
// leaves only whole files under real names, and the same copy run again
// completes the set without replacing anything; a destination that fills
// up gets no cut file and an honest end; blocks the drive cannot read are
// reported for the file they belong to and for no other; a destination
// that cannot be written is refused before the copy starts, and one
// removed while the copy runs is never made again.
#include "cli/cli.h"
#include "platform/destination_writer.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/sleuthkit.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

const ImageSet kImages{QStringLiteral("make-trust-volume.sh"),
                       QStringLiteral("trust"),
                       {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                        QStringLiteral("openssl"), QStringLiteral("flock"), QStringLiteral("fls"),
                        QStringLiteral("istat")}};
QString imageFile(const QString &suffix)
{
    return imageIn(kImages, QStringLiteral("trust.") + suffix);
}
const QString kVolume = QStringLiteral("Trust 64.0");

QStringList copySteps(const QString &destination)
{
    return {QStringLiteral("--drive"), imageFile(QStringLiteral("img")),
            QStringLiteral("scan"),    QStringLiteral("0"),
            QStringLiteral("tick"),    kVolume,
            QStringLiteral("copy"),    destination,
            QStringLiteral("status")};
}

// Files of the volume found below `volumeFolder` whose bytes differ from
// the volume's, and names no copy should leave (temporary ones).
QStringList unsoundFiles(const QString &volumeFolder, const std::map<QString, QByteArray> &entries)
{
    QStringList unsound;
    for (const auto &[relative, path] : filesBelow(volumeFolder)) {
        if (relative.section(QLatin1Char('/'), -1).startsWith(QLatin1String(DestinationWriter::temporaryPrefix()))) {
            unsound << relative + QStringLiteral(" (temporary)");
            continue;
        }
        const auto expected = entries.find(relative);
        if (expected != entries.end() && sha256Of(path) != expected->second)
            unsound << relative;
    }
    return unsound;
}

class TrustVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_IMAGES(kImages);
        entries = hashManifest(imageFile(QStringLiteral("manifest")));
        ASSERT_EQ(entries.size(), 53u);
    }
    std::map<QString, QByteArray> entries;
};

// "File Modified:\t2011-02-03 04:05:06.123456700 (UTC)" of the
// $STANDARD_INFORMATION part of istat's report, as seconds and nanoseconds.
struct IstatTimes {
    qint64 modifiedSeconds = 0, modifiedNanos = 0, accessedSeconds = 0, accessedNanos = 0;
};
IstatTimes istatTimes(uint64_t record)
{
    const IstatReport report = istatReport(imageFile(QStringLiteral("img")), record, 2048);
    auto parse = [&](const QString &key, qint64 &seconds, qint64 &nanos) {
        const QString value = report.value(QStringLiteral("$STANDARD_INFORMATION"), key);
        static const QRegularExpression time(QStringLiteral("^(\\S+ \\S+)\\.(\\d{9})$"));
        const QRegularExpressionMatch m = time.match(value);
        ASSERT_TRUE(m.hasMatch()) << report.text.toStdString();
        QDateTime when = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        when.setTimeSpec(Qt::UTC);
        seconds = when.toSecsSinceEpoch();
        nanos = m.captured(2).toLongLong();
    };
    IstatTimes t;
    parse(QStringLiteral("File Modified"), t.modifiedSeconds, t.modifiedNanos);
    parse(QStringLiteral("Accessed"), t.accessedSeconds, t.accessedNanos);
    return t;
}

// Record numbers of the volume's paths, from fls.
std::map<QString, uint64_t> recordNumbers()
{
    std::map<QString, uint64_t> records;
    for (const FlsEntry &entry :
         flsListing(imageFile(QStringLiteral("img")), {QStringLiteral("-r"), QStringLiteral("-p")}, 2048))
        if (!entry.deleted)
            records[entry.path] = entry.inode;
    return records;
}

} // namespace

TEST_F(TrustVolume, CopiedFilesAndFoldersCarryTheirRecordsTimes)
{
    QTemporaryDir destination;
    const CliRun r = runCli(copySteps(destination.path()));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString volumeFolder = destination.path() + QLatin1Char('/') + kVolume;
    const std::map<QString, uint64_t> records = recordNumbers();
    // Folders first: looking into a folder may change its access time.
    for (const char *path : {"dated", "dated/sub", "dated/note.txt", "dated/photo.jpg", "dated/sub/inner.txt"}) {
        SCOPED_TRACE(path);
        const QString name = QString::fromLatin1(path);
        ASSERT_EQ(records.count(name), 1u);
        const IstatTimes expected = istatTimes(records.at(name));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(volumeFolder + QLatin1Char('/') + name).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, expected.modifiedSeconds);
        EXPECT_EQ(st.st_mtim.tv_nsec, expected.modifiedNanos);
        EXPECT_EQ(st.st_atim.tv_sec, expected.accessedSeconds);
        EXPECT_EQ(st.st_atim.tv_nsec, expected.accessedNanos);
    }
    EXPECT_TRUE(unsoundFiles(volumeFolder, entries).isEmpty());
}

// A copy killed partway, on a destination that has unnamed files (the
// local file system) and on one that needs temporary names (FAT).
TEST_F(TrustVolume, AKilledCopyLeavesWholeFilesAndARunAgainCompletesTheSet)
{
    QTemporaryDir scratch;
    struct Destination {
        const char *kind;
        QString folder;
    };
    std::vector<Destination> destinations = {{"local", scratch.path() + QStringLiteral("/local")}};
    QDir().mkpath(destinations[0].folder);
    const QString fatImage = scratch.path() + QStringLiteral("/fat.img");
    const QString fatMount = scratch.path() + QStringLiteral("/fat");
    bool fatMounted = false;
    if (haveTool(QStringLiteral("mkfs.vfat"))
        && runShell(QStringLiteral("truncate -s 96M '%1' && mkfs.vfat -F 32 '%1' >/dev/null && mkdir -p '%2' && "
                                   "mount -o loop '%1' '%2'")
                        .arg(fatImage, fatMount))
                .exitCode
            == 0) {
        fatMounted = true;
        destinations.push_back({"FAT", fatMount});
    }

    for (const Destination &destination : destinations) {
        SCOPED_TRACE(destination.kind);
        const QString volumeFolder = destination.folder + QLatin1Char('/') + kVolume;
        // Killed as soon as a number of files are there: while later ones
        // are being written. Each run adds what the earlier ones left out.
        for (size_t filesThere : {1, 12, 30}) {
            SCOPED_TRACE(filesThere);
            QProcess copy;
            copy.start(QStringLiteral(SALVAGENT_CLI), copySteps(destination.folder));
            ASSERT_TRUE(copy.waitForStarted());
            while (copy.state() == QProcess::Running && filesBelow(volumeFolder).size() < filesThere)
                QThread::usleep(200);
            copy.kill();
            copy.waitForFinished();
            EXPECT_EQ(unsoundFiles(volumeFolder, entries), QStringList());
        }
        // A file of one of the volume's names put there by someone else is
        // never replaced.
        QDir().mkpath(volumeFolder + QStringLiteral("/bulk"));
        const QString theirs = volumeFolder + QStringLiteral("/bulk/part48.bin");
        QFile::remove(theirs);
        QFile planted(theirs);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("someone else's file");
        planted.close();

        const CliRun again = runCli(copySteps(destination.folder));
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        std::map<QString, QByteArray> expected = entries;
        expected.erase(QStringLiteral("bulk/part48.bin"));
        EXPECT_EQ(unsoundFiles(volumeFolder, expected), QStringList());
        const std::map<QString, QString> copied = filesBelow(volumeFolder);
        for (const auto &[path, sha] : expected)
            EXPECT_EQ(copied.count(path), 1u) << path.toStdString();
        QFile kept(theirs);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("someone else's file"));
    }
    if (fatMounted)
        ::umount2(QFile::encodeName(fatMount).constData(), MNT_DETACH);
}

// A destination that fills up: the files that did not fit are reported
// and removed, none is left cut, and the copy does not claim success.
TEST_F(TrustVolume, AFullDestinationEndsHonestlyWithNoCutFile)
{
    QTemporaryDir scratch;
    const QString small = scratch.path() + QStringLiteral("/small");
    QDir().mkpath(small);
    if (runShell(QStringLiteral("mount -t tmpfs -o size=6m tmpfs '%1'").arg(small)).exitCode != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs";
    const CliRun r = runCli(copySteps(small));
    const QString err = QString::fromUtf8(r.err);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(err.contains(QStringLiteral("failed: ") + small)) << err.toStdString();
    // The closing box is the incomplete one, never the one of success.
    EXPECT_TRUE(err.contains(QStringLiteral("复制未完成"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("复制数据完毕")));
    EXPECT_EQ(unsoundFiles(small + QLatin1Char('/') + kVolume, entries), QStringList());
    // Each failure names a file that is not there.
    for (const QString &line : err.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("failed: "))) {
            EXPECT_FALSE(QFile::exists(line.mid(8).section(QStringLiteral(": "), 0, 0))) << line.toStdString();
        }
    }
    ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
}

// A destination on a read-only file system: refused with its reason before
// anything is copied; nothing is written and no success is claimed.
TEST_F(TrustVolume, AnUnwritableDestinationIsRefusedBeforeTheCopyStarts)
{
    QTemporaryDir scratch;
    const QString readOnly = scratch.path() + QStringLiteral("/ro");
    QDir().mkpath(readOnly);
    if (runShell(QStringLiteral("mount -t tmpfs -o ro tmpfs '%1'").arg(readOnly)).exitCode != 0)
        GTEST_SKIP() << "cannot mount a read-only tmpfs";
    const CliRun r = runCli(copySteps(readOnly));
    ::umount2(QFile::encodeName(readOnly).constData(), MNT_DETACH);
    const QString err = QString::fromUtf8(r.err);
    const QString all = QString::fromUtf8(r.out) + err;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(err.contains(
        QStringLiteral("无法写入目标文件夹: %1/: %2").arg(readOnly, QString::fromLocal8Bit(std::strerror(EROFS)))))
        << err.toStdString();
    for (const char *success : {"复制数据完毕", "数据已完全复制完毕"}) {
        EXPECT_FALSE(all.contains(QString::fromUtf8(success))) << success;
    }
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("ro")});
    EXPECT_TRUE(QDir(readOnly).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

namespace {

// What a failing drive does wrong: reads that fail over byte ranges, as a
// disk with bad sectors reports them, and bytes that come back inverted
// (a torn write). Changed while the drive is open, a fault shows from the
// next read on.
struct DriveFaults {
    std::vector<std::pair<uint64_t, uint64_t>> bad;
    std::vector<uint64_t> flipped;
};

// A drive with `faults` that may take `pause` for each read.
class FailingSource : public BlockSource {
public:
    FailingSource(std::unique_ptr<BlockSource> inner, std::shared_ptr<const DriveFaults> faults,
                  std::chrono::microseconds pause)
        : inner_(std::move(inner)), faults_(std::move(faults)), pause_(pause)
    {
    }
    size_t readAt(uint64_t byteOffset, void *buffer, size_t size) override
    {
        if (pause_.count() > 0)
            QThread::usleep(static_cast<unsigned long>(pause_.count()));
        for (const auto &[first, end] : faults_->bad) {
            if (byteOffset < end && byteOffset + size > first)
                return 0;
        }
        const size_t got = inner_->readAt(byteOffset, buffer, size);
        for (uint64_t at : faults_->flipped)
            if (at >= byteOffset && at < byteOffset + got)
                static_cast<uint8_t *>(buffer)[at - byteOffset] ^= 0xFF;
        return got;
    }
    uint64_t byteSize() const override { return inner_->byteSize(); }

private:
    std::unique_ptr<BlockSource> inner_;
    std::shared_ptr<const DriveFaults> faults_;
    std::chrono::microseconds pause_;
};

class FailingDrives : public DriveTable {
public:
    FailingDrives(const QString &image, std::vector<std::pair<uint64_t, uint64_t>> bad,
                  std::chrono::microseconds pause = {})
        : table_(QStringList{image}), faults_(std::make_shared<DriveFaults>(DriveFaults{std::move(bad), {}})),
          pause_(pause)
    {
    }
    std::unique_ptr<BlockSource> open(int diskNumber) override
    {
        std::unique_ptr<BlockSource> inner = table_.open(diskNumber);
        if (!inner)
            return nullptr;
        return std::make_unique<FailingSource>(std::move(inner), faults_, pause_);
    }
    QString path(int diskNumber) const override { return table_.path(diskNumber); }
    // The faults of every drive opened, changed in place.
    DriveFaults &faults() { return *faults_; }

private:
    SystemDriveTable table_;
    std::shared_ptr<DriveFaults> faults_;
    std::chrono::microseconds pause_;
};

// Runs the salvagent-cli step `name` on `session`; -1 when there is none.
int runStep(CliSession &session, const char *name, const QStringList &arguments)
{
    for (const CliStep &s : cliSteps()) {
        if (qstrcmp(s.name, name) == 0)
            return s.run(session, arguments);
    }
    return -1;
}

// Messages written to a FILE, collected as text.
class CapturedMessages {
public:
    CapturedMessages() : file(open_memstream(&text_, &size_)) {}
    ~CapturedMessages()
    {
        close();
        std::free(text_);
    }
    QString close()
    {
        if (file)
            std::fclose(file);
        file = nullptr;
        return QString::fromUtf8(text_, int(size_));
    }
    FILE *file;

private:
    char *text_ = nullptr;
    size_t size_ = 0;
};

// A user interface that removes `folder` with all it holds at the first
// event pump that finds `filesBefore` files there: someone deleting the
// copy's folder while the copy writes into it.
class FolderRemovingUi : public HeadlessUi {
public:
    FolderRemovingUi(FILE *messageStream, const QString &folder, size_t filesBefore)
        : HeadlessUi(messageStream), folder_(folder), filesBefore_(filesBefore)
    {
    }
    void processEvents() override
    {
        HeadlessUi::processEvents();
        if (removedWith == 0 && filesBelow(folder_).size() >= filesBefore_) {
            removedWith = filesBelow(folder_).size();
            EXPECT_TRUE(QDir(folder_).removeRecursively());
        }
    }
    // How many files the folder held when it was removed; 0: not removed.
    size_t removedWith = 0;

private:
    QString folder_;
    size_t filesBefore_;
};

// The first cluster of a record's $DATA, from istat's block list.
uint64_t firstDataBlock(uint64_t record)
{
    const QString text = istatReport(imageFile(QStringLiteral("img")), record, 2048).text;
    const QString blocks = text.section(QStringLiteral("$DATA (128-"), 1).section(QLatin1Char('\n'), 1, 1);
    return blocks.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toULongLong();
}

// Where record `record` of the volume lies in the image: the MFT's first
// cluster and the cluster size from the volume's boot sector (the first
// records of the MFT lie in its first extent).
uint64_t recordOffset(uint64_t record)
{
    QFile image(imageFile(QStringLiteral("img")));
    EXPECT_TRUE(image.open(QIODevice::ReadOnly));
    const uint64_t volume = 2048 * 512;
    image.seek(qint64(volume));
    const QByteArray boot = image.read(512);
    const auto byteAt = [&](int i) { return uint64_t(uint8_t(boot[i])); };
    const uint64_t clusterBytes = (byteAt(0x0B) | byteAt(0x0C) << 8) * byteAt(0x0D);
    uint64_t mftCluster = 0;
    for (int i = 7; i >= 0; --i)
        mftCluster = mftCluster << 8 | byteAt(0x30 + i);
    return volume + mftCluster * clusterBytes + record * 1024;
}

} // namespace

// A file whose record does not read: its sector unreadable or torn (the
// first sector's update sequence number no longer matches) when its folder
// is listed, or, for a file ticked alone, unreadable or another record's
// bytes by the time the copy comes to it. Its folder's listing says a file
// is missing; the copy names it among what it could not write and ends as
// incomplete; everything else ticked is copied whole.
TEST_F(TrustVolume, AFileWhoseRecordDoesNotReadIsAFailure)
{
    const QString lost = QStringLiteral("bulk/part07.bin");
    const uint64_t at = recordOffset(recordNumbers().at(lost));
    const DriveFaults unreadable{{{at, at + 1024}}, {}};
    struct Case {
        const char *what;
        DriveFaults whenListed; // from the scan on
        DriveFaults whenCopied; // from the copy on
        bool tickedAlone;       // the file ticked, else the volume
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"unreadable", unreadable, unreadable, false, "its file record could not be read; it is not copied"},
        {"torn",
         {{}, {at + 0x1FE}},
         {{}, {at + 0x1FE}},
         false,
         "its file record is damaged (its sectors were not all written together)"},
        {"unreadable since listed", {}, unreadable, true, "its file record could not be read; it is not copied"},
        {"another record's bytes since listed", {}, {{}, {at}}, true, "its file record is no longer there"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FailingDrives drives(imageFile(QStringLiteral("img")), {});
        drives.faults() = c.whenListed;
        QTemporaryDir destination;
        QString out;
        QTextStream outStream(&out);
        CapturedMessages err;
        {
            CliSession session(QStringList{imageFile(QStringLiteral("img"))}, outStream, err.file);
            session.state.drives = &drives;
            ASSERT_EQ(runStep(session, "scan", {QStringLiteral("0")}), kExitOk);
            ASSERT_EQ(runStep(session, "open", {kVolume + QStringLiteral("/bulk")}), kExitOk);
            if (!c.whenListed.bad.empty() || !c.whenListed.flipped.empty()) {
                EXPECT_EQ(session.ui.status(),
                          QStringLiteral("文件夹“bulk”中有 1 个文件或文件夹的记录无法读取，没有列出"));
            }
            ASSERT_EQ(runStep(session, "tick", {c.tickedAlone ? kVolume + QLatin1Char('/') + lost : kVolume}), kExitOk);
            drives.faults() = c.whenCopied;
            EXPECT_EQ(runStep(session, "copy", {destination.path()}), kExitFailure);
        }
        const QString messages = err.close();
        const QString volumeFolder = destination.path() + QLatin1Char('/') + kVolume;
        const QStringList failed =
            messages.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^failed: ")));
        ASSERT_EQ(failed.size(), 1) << messages.toStdString();
        EXPECT_TRUE(failed[0].startsWith(QStringLiteral("failed: ") + volumeFolder + QLatin1Char('/') + lost + ": "))
            << failed[0].toStdString();
        EXPECT_TRUE(failed[0].contains(QString::fromLatin1(c.reason))) << failed[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(volumeFolder + QLatin1Char('/') + lost));
        std::map<QString, QByteArray> others = entries;
        others.erase(lost);
        EXPECT_EQ(unsoundFiles(volumeFolder, others), QStringList());
        EXPECT_EQ(filesBelow(volumeFolder).size(), c.tickedAlone ? 0u : others.size());
    }
}

// Two unreadable blocks inside one file: that file, and only it, is in
// the damage report, with the bytes that are zeros; the copy says it did
// not do all it was asked.
TEST_F(TrustVolume, UnreadableBlocksAreReportedForTheirFileOnly)
{
    const uint64_t record = recordNumbers().at(QStringLiteral("bulk/part07.bin"));
    const uint64_t first = 2048 * 512 + (firstDataBlock(record) + 10) * 4096;
    FailingDrives drives(imageFile(QStringLiteral("img")), {{first, first + 2 * 4096}});

    QTemporaryDir destination;
    QString out;
    QTextStream outStream(&out);
    CapturedMessages err;
    {
        CliSession session(QStringList{imageFile(QStringLiteral("img"))}, outStream, err.file);
        session.state.drives = &drives;
        ASSERT_EQ(runStep(session, "scan", {QStringLiteral("0")}), kExitOk);
        ASSERT_EQ(runStep(session, "tick", {kVolume}), kExitOk);
        EXPECT_EQ(runStep(session, "copy", {destination.path()}), kExitFailure);
    }
    const QString messages = err.close();

    const QStringList damaged =
        messages.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^damaged: ")));
    ASSERT_EQ(damaged.size(), 1) << messages.toStdString();
    EXPECT_TRUE(damaged[0].contains(QStringLiteral("/bulk/part07.bin: 8192 bytes could not be read")))
        << damaged[0].toStdString();
    EXPECT_FALSE(messages.contains(QStringLiteral("failed: ")));
    // The rest of the volume is whole; the damaged file is there with zeros
    // where the drive failed.
    std::map<QString, QByteArray> others = entries;
    others.erase(QStringLiteral("bulk/part07.bin"));
    const QString volumeFolder = destination.path() + QLatin1Char('/') + kVolume;
    EXPECT_EQ(unsoundFiles(volumeFolder, others), QStringList());
    QFile part(volumeFolder + QStringLiteral("/bulk/part07.bin"));
    ASSERT_TRUE(part.open(QIODevice::ReadOnly));
    const QByteArray bytes = part.readAll();
    EXPECT_EQ(bytes.size(), 393216);
    EXPECT_EQ(bytes.mid(10 * 4096, 2 * 4096), QByteArray(2 * 4096, '\0'));
}

// The volume's folder removed with what it holds while the copy writes into
// it, early (the folders still to be made fail) and deep inside a folder
// (the files still to be written there fail): every failure is named
// under that folder, the copy ends as incomplete, and nothing is made
// again under the removed path or written anywhere else.
TEST_F(TrustVolume, AFolderRemovedWhileTheCopyRunsIsAFailureAndIsNotMadeAgain)
{
    const auto entriesOf = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    const QStringList workingFolder = entriesOf(QDir::currentPath());
    // A slow drive: the copy lasts long enough for event pumps between its
    // files.
    FailingDrives drives(imageFile(QStringLiteral("img")), {}, std::chrono::milliseconds(2));
    for (size_t filesBefore : {3, 20}) {
        SCOPED_TRACE(filesBefore);
        QTemporaryDir scratch;
        const QString destination = scratch.path() + QStringLiteral("/dest");
        ASSERT_TRUE(QDir().mkpath(destination));
        const QString volumeFolder = destination + QLatin1Char('/') + kVolume;
        QString out;
        QTextStream outStream(&out);
        CapturedMessages err;
        size_t removedWith = 0;
        QString status;
        {
            FolderRemovingUi ui(err.file, volumeFolder, filesBefore);
            CliSession session(QStringList{imageFile(QStringLiteral("img"))}, outStream, err.file);
            session.state.drives = &drives;
            session.state.ui = &ui;
            ASSERT_EQ(runStep(session, "scan", {QStringLiteral("0")}), kExitOk);
            ASSERT_EQ(runStep(session, "tick", {kVolume}), kExitOk);
            ui.dialogAnswers = QStringList{destination};
            EXPECT_EQ(runStep(session, "copy", {destination}), kExitFailure);
            removedWith = ui.removedWith;
            status = ui.status();
            session.state.ui = &session.ui;
        }
        const QString messages = err.close();
        ASSERT_GE(removedWith, filesBefore) << messages.toStdString();

        const QStringList failed =
            messages.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^failed: ")));
        EXPECT_FALSE(failed.isEmpty()) << messages.toStdString();
        for (const QString &line : failed) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("failed: ") + volumeFolder + QLatin1Char('/')))
                << line.toStdString();
        }
        EXPECT_TRUE(messages.contains(QStringLiteral("复制未完成: "))) << messages.toStdString();
        EXPECT_FALSE(messages.contains(QStringLiteral("复制数据完毕")));
        EXPECT_FALSE(status.contains(QStringLiteral("复制数据完毕"))) << status.toStdString();
        // Nothing under the removed path, nothing beside it, nothing in the
        // working folder.
        EXPECT_FALSE(QFileInfo::exists(volumeFolder));
        EXPECT_EQ(entriesOf(scratch.path()), QStringList{QStringLiteral("dest")});
        EXPECT_EQ(entriesOf(destination), QStringList());
        EXPECT_EQ(entriesOf(QDir::currentPath()), workingFolder);
    }
}
