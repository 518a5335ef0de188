#include "saved_scan/scan_record.h"

#include "browse/folder_listing.h"
#include "copy/copy_command.h"
#include "deleted/deleted_files.h"
#include "engine/busy_scope.h"
#include "engine/result_tree.h"
#include "ntfs/mft_record.h"
#include "scan/root_sweep.h"

#include <QByteArray>
#include <QFile>
#include <QPersistentModelIndex>
#include <QSaveFile>
#include <QStandardItem>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The scramble of stored sectors. Records already written rely on these
// values: they never change. Each multiplier is odd, so it has an inverse
// modulo 2^64 and a stored value divides back exactly.
constexpr uint64_t kVolumeStartMultiplier = 40503;
constexpr uint64_t kVolumeStartAddend = 1052473;
constexpr uint64_t kExtentStartMultiplier = 48271;
constexpr uint64_t kExtentStartAddend = 2718281;

// The inverse of odd `m` modulo 2^64: Newton's step x(2 - mx) doubles the
// number of correct low bits, and m is its own inverse modulo 8 (3 bits),
// so five steps reach 96 bits.
constexpr uint64_t inverseModulo2To64(uint64_t m)
{
    uint64_t x = m;
    for (int i = 0; i < 5; ++i)
        x *= 2 - m * x;
    return x;
}
static_assert(kVolumeStartMultiplier % 2 == 1 && kExtentStartMultiplier % 2 == 1, "multipliers must be odd");
static_assert(kVolumeStartMultiplier * inverseModulo2To64(kVolumeStartMultiplier) == 1, "no inverse");
static_assert(kExtentStartMultiplier * inverseModulo2To64(kExtentStartMultiplier) == 1, "no inverse");

struct Scramble {
    uint64_t multiplier;
    uint64_t addend;
};
constexpr Scramble scrambleOf(ScrambledSector field)
{
    return field == ScrambledSector::VolumeStart ? Scramble{kVolumeStartMultiplier, kVolumeStartAddend}
                                                 : Scramble{kExtentStartMultiplier, kExtentStartAddend};
}

// The record button's two texts, the dialogs and the boxes.
const QString kOpenText = QStringLiteral("打开记录");
const QString kSaveText = QStringLiteral("保存记录");
const QString kDialogCaption = QStringLiteral("Open Config");
const QString kDialogFilter = QStringLiteral("Config Files (*.dscn)");
const QString kOpenFailedTitle = QStringLiteral("打开文件失败！");
const QString kSameDriveTitle = QStringLiteral("请换个盘保存文件");
const QString kSameDriveText = QStringLiteral("扫描记录文件不能直接保存到要恢复的盘,请将数据保存到其它盘");
const QString kLoadingStatus = QStringLiteral("正在加载数据");
const QString kRebuiltStatus = QStringLiteral("数据重建完毕，请勾选要恢复的数据");

// What readTextFile answers for a file it cannot read.
const QString kUnreadable = QStringLiteral("-1");

// The line layout.
constexpr QChar kLineBreak = QLatin1Char('\n');
constexpr QChar kHeaderEnd = QLatin1Char('!');
constexpr QChar kFieldSeparator = QLatin1Char('|');
constexpr QChar kExtentSeparator = QLatin1Char(',');
constexpr int kHeaderFields = 7;

// Limits on what a record may ask for; a record written by the program
// stays far inside them, a hostile one cannot make the opening run long.
// An extent list comes from the runlist of MFT record 0, which has room
// for fewer runs than this (a run takes at least two of its 1024 bytes).
constexpr size_t kMaxExtentsPerVolume = 1024;
// NTFS numbers MFT records with 32 bits: no MFT holds more records.
constexpr uint64_t kMaxMftRecords = uint64_t(1) << 32;
// A record holds one line per volume row: one after a scan, one per
// volume found after the lost-partition search, far fewer than this.
constexpr int kMaxVolumesPerRecord = 1024;
// kMaxVolumesPerRecord lines of kMaxExtentsPerVolume items of at most
// 42 characters ("S,N|": 20 + 1 + 20 + 1), and the headers.
constexpr qint64 kMaxRecordFileBytes = qint64(64) << 20;
// A boot sector keeps its sectors per cluster in one byte.
constexpr int64_t kMaxSectorsPerCluster = 255;
// A sector count cannot be written with more digits than 2^64 has.
constexpr int kMaxDecimalDigits = 20;
// How many unreadable lines the box names one by one.
constexpr size_t kUnreadLinesNamed = 10;

// A decimal number of digits only (an optional leading "-" for a signed
// one); none for anything else or a value outside the type.
std::optional<uint64_t> parseUnsigned(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxDecimalDigits)
        return std::nullopt;
    uint64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        if (__builtin_mul_overflow(value, uint64_t(10), &value)
            || __builtin_add_overflow(value, uint64_t(c.unicode() - '0'), &value))
            return std::nullopt;
    }
    return value;
}

std::optional<int64_t> parseSigned(const QString &text)
{
    const bool negative = text.startsWith(QLatin1Char('-'));
    const std::optional<uint64_t> magnitude = parseUnsigned(negative ? text.mid(1) : text);
    if (!magnitude)
        return std::nullopt;
    if (negative)
        return *magnitude <= uint64_t(INT64_MAX) + 1 ? std::optional<int64_t>(int64_t(0 - *magnitude)) : std::nullopt;
    return *magnitude <= uint64_t(INT64_MAX) ? std::optional<int64_t>(int64_t(*magnitude)) : std::nullopt;
}

// One line as UTF-8, else as GBK.
QString decodeLine(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    if (QTextCodec *gbk = QTextCodec::codecForName("GBK"))
        return gbk->toUnicode(bytes);
    return text;
}

std::optional<QString> readRecordText(const QString &path, QString *why)
{
    // Opened without waiting: a named pipe that no program writes to would
    // hold a plain open for ever. Reads then wait as usual (a pipe with no
    // writer reads as empty).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *why = file.errorString();
        ::close(fd);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        *why = QString::fromLocal8Bit(std::strerror(EISDIR));
        return std::nullopt;
    }
    // Read one byte past the limit to tell a file of exactly the limit
    // from a larger one (or an endless device).
    const QByteArray bytes = file.read(kMaxRecordFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return std::nullopt;
    }
    if (bytes.size() > kMaxRecordFileBytes) {
        *why = QStringLiteral("larger than %1 bytes").arg(kMaxRecordFileBytes);
        return std::nullopt;
    }
    QString text;
    int from = 0;
    while (from <= bytes.size()) {
        int end = bytes.indexOf('\n', from);
        const bool last = end < 0;
        if (last)
            end = bytes.size();
        QByteArray line = bytes.mid(from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        text += decodeLine(line);
        if (last)
            break;
        text += kLineBreak;
        from = end + 1;
    }
    return text;
}

// The header of one line; the extent items follow the "!".
struct RecordLine {
    int diskNumber = 0;
    QString name;
    QString fileSystem;
    uint64_t startSector = 0;
    int64_t mftRelativeSector = 0;
    int32_t sectorsPerCluster = 0;
    QString tag;
    QString extentItems;
};

// A line with exactly one "!" and seven header fields whose numbers are
// numbers in their range (a drive number of the drive table, sectors per
// cluster as a boot sector can hold them); none for any other line.
std::optional<RecordLine> parseLine(const QString &line)
{
    const int headerEnd = line.indexOf(kHeaderEnd);
    if (headerEnd < 0 || line.indexOf(kHeaderEnd, headerEnd + 1) >= 0)
        return std::nullopt;
    const QString header = line.left(headerEnd);
    if (header.count(kFieldSeparator) != kHeaderFields - 1)
        return std::nullopt;
    const QStringList fields = header.split(kFieldSeparator);
    const std::optional<int64_t> disk = parseSigned(fields.at(0));
    const std::optional<uint64_t> start = parseUnsigned(fields.at(3));
    const std::optional<int64_t> mftOffset = parseSigned(fields.at(4));
    const std::optional<int64_t> sectorsPerCluster = parseSigned(fields.at(5));
    if (!disk || *disk < 0 || *disk >= kMaxDrives || !start || !mftOffset || !sectorsPerCluster
        || *sectorsPerCluster < 0 || *sectorsPerCluster > kMaxSectorsPerCluster)
        return std::nullopt;
    RecordLine parsed;
    parsed.diskNumber = int(*disk);
    parsed.name = fields.at(1);
    parsed.fileSystem = fields.at(2);
    parsed.startSector = unscrambleSector(*start, ScrambledSector::VolumeStart);
    parsed.mftRelativeSector = *mftOffset;
    parsed.sectorsPerCluster = int32_t(*sectorsPerCluster);
    parsed.tag = fields.at(6);
    parsed.extentItems = line.mid(headerEnd + 1);
    return parsed;
}

// The extent items of a line, on a drive of `driveSectors` sectors. Items
// that are not two numbers, or name no records, are skipped; an extent
// wholly past the drive's end is dropped, one running past it is cut at
// the end. The list stops at kMaxExtentsPerVolume extents and at as many
// records as the drive (or an MFT) can hold.
MftExtentList parseExtents(const QString &items, uint64_t driveSectors)
{
    MftExtentList extents;
    const uint64_t recordLimit = std::min(kMaxMftRecords, driveSectors / kSectorsPerRecord);
    uint64_t records = 0;
    int from = 0;
    while (from < items.size() && extents.size() < kMaxExtentsPerVolume && records < recordLimit) {
        int end = items.indexOf(kFieldSeparator, from);
        if (end < 0)
            end = items.size();
        const QString item = items.mid(from, end - from);
        from = end + 1;
        const int comma = item.indexOf(kExtentSeparator);
        if (comma < 0 || item.indexOf(kExtentSeparator, comma + 1) >= 0)
            continue;
        const std::optional<uint64_t> stored = parseUnsigned(item.left(comma));
        const std::optional<uint64_t> count = parseUnsigned(item.mid(comma + 1));
        if (!stored || !count || *count == 0 || *count > kMaxMftRecords)
            continue;
        const uint64_t firstSector = unscrambleSector(*stored, ScrambledSector::ExtentStart);
        if (firstSector >= driveSectors)
            continue;
        const uint64_t fits =
            std::min({*count, (driveSectors - firstSector) / kSectorsPerRecord, recordLimit - records});
        if (fits == 0)
            continue;
        extents.push_back({int64_t(firstSector), int64_t(fits)});
        records += fits;
    }
    return extents;
}

// A text field of a header as written: the line's two separators (a label
// such as "Backup!" is an ordinary one) become their full-width twins and
// a line break a space, so the line keeps its seven fields and its one "!"
// and opens again, in this program and in any other that reads the format.
QString headerField(QString text)
{
    text.replace(kHeaderEnd, QChar(0xFF01));
    text.replace(kFieldSeparator, QChar(0xFF5C));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(kLineBreak, QLatin1Char(' '));
    return text;
}

// The "S,N|" items of an extent list.
QString extentItems(const MftExtentList &extents)
{
    QString text;
    for (const MftExtent &extent : extents)
        text += QStringLiteral("%1,%2|")
                    .arg(scrambleSector(uint64_t(extent.firstSector), ScrambledSector::ExtentStart))
                    .arg(extent.recordCount);
    return text;
}

RecordResult saveRecord(EngineState &state)
{
    const QString path = state.ui->saveFileName(kDialogCaption, kDialogFilter);
    if (path.isEmpty())
        return {CommandOutcome::Cancelled, {}, 0};
    if (onRecoveredDrive(state, path, treeDiskNumbers(state, false))) {
        state.ui->information(kSameDriveTitle, kSameDriveText);
        return {CommandOutcome::Refused, kSameDriveText, 0};
    }

    // In search-result mode every volume row is a line with its own map; in
    // single-volume mode the record is the last volume row. Rows after the
    // first collection row are not volumes of the scan.
    QStandardItemModel *model = state.resultModel.get();
    QString record;
    int rows = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QStandardItem *row = model->item(r, ColName);
        if (!row)
            continue;
        if (isCollectionRow(row))
            break;
        const uint64_t startSector = rowSector(row, ColPartitionStart);
        const std::shared_ptr<Volume> volume = rowVolume(state, row);
        // Each volume names its own drive (a record opened from several).
        const int diskNumber = volume && volume->diskNumber >= 0 ? volume->diskNumber : state.scannedDiskNumber;
        const QString header =
            QStringLiteral("%1|%2|%3|%4|%5|%6|%7!")
                .arg(QString::number(diskNumber), headerField(row->text()), headerField(rowText(row, ColFileSystem)),
                     QString::number(scrambleSector(startSector, ScrambledSector::VolumeStart)),
                     headerField(rowText(row, ColMftStart)), headerField(rowText(row, ColClusterSectors)),
                     headerField(rowText(row, ColRead)));
        const QString extents = volume ? extentItems(volume->mftExtents) : QString();
        if (state.searchResultMode != 0)
            record += header + extents + kLineBreak;
        else
            record = header + extents;
        ++rows;
    }
    if (rows == 0) {
        const QString why = QStringLiteral("没有可保存的分区");
        state.ui->information(kOpenFailedTitle, why);
        return {CommandOutcome::Failed, why, 0};
    }
    QString why;
    if (!writeTextFile(*state.ui, path, record, &why))
        return {CommandOutcome::Failed, why, 0};
    state.ui->setStatus(QStringLiteral("记录已保存：%1").arg(path));
    return {CommandOutcome::Done, {}, state.searchResultMode != 0 ? rows : 1};
}

// Rebuilds the tree of a volume row by its tag from its volume's MFT map; a
// tag that names no rebuild leaves the row as it is. What the deleted-file
// detection came to, else Done.
CommandOutcome rebuildVolume(EngineState &state, Volume &volume, QStandardItem *row, const RecordLine &line)
{
    CommandOutcome outcome = CommandOutcome::Done;
    const bool listRoot = line.tag == kSoundTag || line.tag == kRepairedTag || line.tag == kFoundVolumeTag;
    if (!listRoot && line.tag != kFormattedTag)
        return outcome;
    state.searchResultMode = line.tag == kFoundVolumeTag ? 1 : 0;
    state.ui->setStatus(kLoadingStatus);
    const QPersistentModelIndex where(row->index());
    if (listRoot) {
        ListingOptions options;
        options.depth = line.tag == kFoundVolumeTag ? 1 : 0;
        listRecord(state, row, volume, kRootRecord, options);
        // The listing pumped events; the row is found again.
        row = where.isValid() ? state.resultModel->itemFromIndex(where) : nullptr;
        if (row && line.tag == kSoundTag)
            outcome = detectDeletedFiles(state, volume, row);
    } else {
        rootSweep(state, volume, row);
    }
    state.ui->setStatus(kRebuiltStatus);
    state.ui->closeScanProgress();
    state.ui->showResultPage();
    return outcome;
}

// The box of a record that could not be opened, and the result that says so.
RecordResult openFailed(EngineState &state, const QString &path, const QString &why)
{
    const QString text = QStringLiteral("%1: %2").arg(path, why);
    state.ui->information(kOpenFailedTitle, text);
    return {CommandOutcome::Failed, text, 0};
}

// The volume row of a record's line, with its volume (its MFT map from the
// line's extents), which reads drive `drive`.
QStandardItem *addRecordedVolume(EngineState &state, QStandardItemModel *model, const RecordLine &line,
                                 const DiskReader &drive)
{
    QStandardItem *row = addVolumeRow(model, new QStandardItem(state.ui->driveIcon(), line.name),
                                      {{ColPartitionStart, QString::number(line.startSector)},
                                       {ColFileSystem, line.fileSystem},
                                       {ColMftStart, QString::number(line.mftRelativeSector)},
                                       {ColClusterSectors, QString::number(line.sectorsPerCluster)},
                                       {ColRead, line.tag}});
    row->setCheckable(true);
    row->setUserTristate(true);

    // A record keeps no record size: the drive's usual one is taken.
    Volume volume = volumeOn(drive, line.diskNumber);
    volume.startSector = line.startSector;
    volume.mftRelativeSector = line.mftRelativeSector;
    volume.sectorsPerCluster = line.sectorsPerCluster;
    volume.mftExtents = parseExtents(line.extentItems, drive.sectorCount());
    attachVolume(state, row, std::move(volume));
    return row;
}

// What a record's lines that were not read say: the lines that name no
// volume (the first few by number) and, with linesLeft, the lines past the
// most a record holds.
QString unreadLinesText(const std::vector<int> &unreadLines, bool linesLeft)
{
    QStringList numbers;
    for (size_t i = 0; i < unreadLines.size() && i < kUnreadLinesNamed; ++i)
        numbers << QString::number(unreadLines[i]);
    if (unreadLines.size() > kUnreadLinesNamed)
        numbers << QStringLiteral("……");
    QString unread = unreadLines.empty() ? QString()
                                         : QStringLiteral("%1 行无法读取，已跳过（第 %2 行）")
                                               .arg(unreadLines.size())
                                               .arg(numbers.join(QStringLiteral("、")));
    if (linesLeft)
        unread += (unread.isEmpty() ? QString() : QStringLiteral("；"))
            + QStringLiteral("超过 %1 个分区，其后的行没有读取").arg(kMaxVolumesPerRecord);
    return unread;
}

// Opens disk `diskNumber` for a line's volume, sharing the drive an
// earlier line opened; the text saying why when it does not open.
QString openLineDrive(EngineState &state, int diskNumber)
{
    state.scannedDiskNumber = diskNumber;
    if (const std::optional<DiskReader> open = state.volumes.driveOf(diskNumber))
        state.driveHandle = *open;
    else
        state.driveHandle.reset(state.drives->open(diskNumber));
    if (state.driveHandle.isOpen())
        return {};
    const QString drive = state.drives->path(diskNumber);
    const QString reason = state.drives->openFailure(diskNumber);
    return QStringLiteral("无法打开磁盘 %1%2")
        .arg(drive.isEmpty() ? QString::number(diskNumber) : drive,
             reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

RecordResult openRecord(EngineState &state)
{
    resetResultTree(state);
    const QString path = state.ui->openFileName(kDialogCaption, kDialogFilter);
    if (path.isEmpty())
        return {CommandOutcome::Cancelled, {}, 0};
    QString why;
    const std::optional<QString> text = readRecordText(path, &why);
    if (!text)
        return openFailed(state, path, why);

    // Each line's volume is kept for its row; the rows that the deleted-file
    // detection adds after it read the same volume. The clicks, the copy
    // and the size then read every row through its own volume.
    QStandardItemModel *model = state.resultModel.get();
    int volumes = 0;
    QString unopened;
    // Lines that name no volume this program can open (empty ones aside),
    // by their 1-based numbers: reported, never passed over in silence.
    std::vector<int> unreadLines;
    int lineNumber = 0;
    bool incomplete = false;
    int from = 0;
    while (from <= text->size() && volumes < kMaxVolumesPerRecord) {
        int end = text->indexOf(kLineBreak, from);
        if (end < 0)
            end = text->size();
        const QString lineText = text->mid(from, end - from);
        const std::optional<RecordLine> line = parseLine(lineText);
        from = end + 1;
        ++lineNumber;
        if (!line) {
            if (!lineText.trimmed().isEmpty())
                unreadLines.push_back(lineNumber);
            continue;
        }
        ++volumes;

        unopened = openLineDrive(state, line->diskNumber);
        if (!unopened.isEmpty())
            break;
        const uint64_t driveSectors = state.driveHandle.sectorCount();
        if (line->startSector >= driveSectors) {
            unreadLines.push_back(lineNumber);
            continue;
        }
        state.ui->showScanProgress();
        state.ui->setScanValue(0);
        QStandardItem *row = addRecordedVolume(state, model, *line, state.driveHandle);
        const std::shared_ptr<Volume> volume = rowVolume(state, row);
        if (volume && !volume->mftExtents.empty()
            && rebuildVolume(state, *volume, row, *line) == CommandOutcome::Incomplete)
            incomplete = true;
    }
    // Lines past the most a record holds are not read either.
    const bool linesLeft = volumes >= kMaxVolumesPerRecord && !text->mid(from).trimmed().isEmpty();
    // The progress window takes all input while it is shown; a line that
    // was not rebuilt left it open.
    state.ui->closeScanProgress();
    if (volumes == 0)
        return openFailed(state, path, QStringLiteral("不是扫描记录文件，或其中没有分区"));
    if (!unopened.isEmpty())
        return openFailed(state, path, unopened);
    if (!unreadLines.empty() || linesLeft) {
        const QString unread = unreadLinesText(unreadLines, linesLeft);
        state.ui->information(kOpenFailedTitle, QStringLiteral("%1: %2").arg(path, unread));
        return {CommandOutcome::Incomplete, unread, volumes};
    }
    if (state.stopping)
        return {CommandOutcome::Stopped, {}, volumes};
    return {incomplete ? CommandOutcome::Incomplete : CommandOutcome::Done, {}, volumes};
}

} // namespace

uint64_t scrambleSector(uint64_t sector, ScrambledSector field)
{
    const Scramble s = scrambleOf(field);
    return sector * s.multiplier + s.addend;
}

uint64_t unscrambleSector(uint64_t stored, ScrambledSector field)
{
    const Scramble s = scrambleOf(field);
    return (stored - s.addend) * inverseModulo2To64(s.multiplier);
}

bool writeTextFile(UserInterface &ui, const QString &path, const QString &text, QString *why)
{
    QSaveFile file(path);
    QString contents = text + kLineBreak;
    contents.replace(kLineBreak, QStringLiteral("\r\n"));
    if (file.open(QIODevice::WriteOnly) && file.write(contents.toUtf8()) >= 0 && file.commit())
        return true;
    ui.information(kOpenFailedTitle, file.errorString());
    if (why)
        *why = file.errorString();
    return false;
}

QString readTextFile(const QString &path)
{
    QString why;
    const std::optional<QString> text = readRecordText(path, &why);
    return text ? *text : kUnreadable;
}

RecordResult on_ButtonRecord_clicked(EngineState &state, const QString &buttonText)
{
    if (state.idle == 0)
        return {};
    if (buttonText != kOpenText && buttonText != kSaveText)
        return {};
    const BusyScope busy(state);
    if (buttonText == kSaveText)
        return saveRecord(state);
    return openRecord(state);
}
