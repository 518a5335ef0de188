#include "copy/copy_command.h"

#include "engine/busy_scope.h"

#include "copy/carved_file.h"
#include "copy/copy_figures.h"
#include "copy/copy_output.h"
#include "copy/file_writer.h"
#include "copy/record_copy.h"
#include "engine/index_walk.h"
#include "engine/live_index.h"
#include "engine/result_tree.h"
#include "engine/safe_names.h"
#include "ntfs/record_times.h"
#include "platform/destination_guard.h"
#include "selection/selection_size.h"
#include "selection/ticks.h"

#include <QDir>

#include <QStandardItem>
#include <algorithm>
#include <utility>

namespace {

const QString kWarningTitle = QStringLiteral("重要提示！！！");
const QString kOtherDriveText = QStringLiteral("恢复的数据不能直接保存到原盘,请将数据保存到其它盘");
const QString kSameDriveTitle = QStringLiteral("请换个盘保存文件");
const QString kFolderCaption = QStringLiteral("保存数据---直接将数据保到正在恢复的盘,会破坏数据,请将数据保存到其它盘.");

const QString kIncompleteTitle = QStringLiteral("复制未完成");
const QString kStoppedTitle = QStringLiteral("复制已取消");
const QString kDamagedTitle = QStringLiteral("部分文件可能已损坏");
const QString kUnwritableTitle = QStringLiteral("无法写入目标文件夹");
const QString kRenamedTitle = QStringLiteral("部分文件已改名保存");
// How many failures the closing box names one by one.
constexpr size_t kFailuresNamed = 5;

// Copies record `recordNumber` of the volume of `row`'s top-level row from
// the disk below `folder`, under `name` (empty: the record's own name). A
// row below the top names the record among the failures when it does not
// read; the volume's own folder is the copy's.
void copyRecord(EngineState &state, CopyRun &run, WalkGuard &guard, QStandardItem *row, int32_t recordNumber,
                const QString &folder, const QString &name = QString())
{
    // A row that keeps no volume has nothing to read.
    const QStandardItem *top = topLevelItem(row);
    if (const std::shared_ptr<Volume> volume = rowVolume(state, top))
        copyRecordTo(state, run, *volume, rowSector(top, ColMftStart), RecordNumber(recordNumber), folder, name, guard,
                     row == top ? QString() : row->text());
}

// The name the folder of row `parent` gives the file of row `child`: a
// file with hard links is listed under each of its names, and each row is
// written under its own. Empty (the record's own name) when the folder
// holds none of the file's names.
QString rowLinkName(EngineState &state, const QStandardItem *top, const QStandardItem *parent,
                    const QStandardItem *child, int32_t recordNumber)
{
    const uint32_t folder = !parent || parent == top ? kRootRecord : uint32_t(rowNumber(parent, ColRecordNumber));
    const std::shared_ptr<Volume> volume = rowVolume(state, top);
    return volume ? linkNameInFolder(*volume, uint32_t(recordNumber), folder, child->text()) : QString();
}

// The copy folder of a ticked part of a folder (the rest of it left out)
// gets the folder's times once its ticked contents are written.
void setPartFolderTimes(EngineState &state, CopyRun &run, const QStandardItem *top, const QString &folder,
                        int32_t recordNumber)
{
    const std::shared_ptr<Volume> volume = rowVolume(state, top);
    const std::optional<MftRecord> record = volume ? readFixedUpRecord(*volume, uint32_t(recordNumber)) : std::nullopt;
    if (record)
        setCopyFolderTimes(run, folder, recordTimes(record->view()));
}

// The item a folder row of the tree is copied for: its record, or (a
// folder that exists only in the tree) the row itself.
CopySource rowSource(const QStandardItem *row)
{
    const int32_t recordNumber = rowNumber(row, ColRecordNumber);
    if (recordNumber > 0)
        return recordSource(recordNumber, row->text());
    return {QStringLiteral("row %1").arg(quintptr(row)), row->text()};
}

// "N 个文件或文件夹…" with the first few renames.
QString listedRenames(const std::vector<CopyRename> &renames)
{
    QString text = QStringLiteral("%1 个文件或文件夹与同一次复制中的其他项重名，已改名保存:").arg(renames.size());
    for (size_t i = 0; i < renames.size() && i < kFailuresNamed; ++i)
        text +=
            QStringLiteral("\n%1 -> %2").arg(visibleText(renames[i].sourcePath), visibleText(renames[i].writtenPath));
    if (renames.size() > kFailuresNamed)
        text += QStringLiteral("\n……");
    return text;
}

// "N 个文件…" with the first few paths and what is wrong with each, one a
// line: the names in them are escaped, so none can start a line of its own.
QString listedItems(const QString &heading, const std::vector<CopyFailure> &items)
{
    QString text = heading;
    for (size_t i = 0; i < items.size() && i < kFailuresNamed; ++i)
        text += QStringLiteral("\n%1: %2").arg(visibleText(items[i].path), visibleText(items[i].reason));
    if (items.size() > kFailuresNamed)
        text += QStringLiteral("\n……");
    return text;
}

} // namespace

bool onScannedDrive(EngineState &state, const QString &destination)
{
    if (!destination.isEmpty() && state.scannedDriveLetter.contains(destination.at(0).toUpper()))
        return true;
    const QString drivePath = state.drives ? state.drives->path(state.scannedDiskNumber) : QString();
    return destinationOnDrive(destination, drivePath);
}

bool onRecoveredDrive(EngineState &state, const QString &destination, const std::set<int> &diskNumbers)
{
    if (onScannedDrive(state, destination))
        return true;
    if (!state.drives)
        return false;
    return std::any_of(diskNumbers.begin(), diskNumbers.end(),
                       [&](int disk) { return destinationOnDrive(destination, state.drives->path(disk)); });
}

namespace {

// Makes the copy folder of the folder row `child` below `path` (the folder
// its parent row is copied to, ending in "/") and, when it is made, runs
// `fill` on the folder's path. The path is one string for the whole walk:
// the name is appended for the folder and cut off again after it, so a
// chain of thousands of folders costs one path, not one per level. A
// folder that got another name than its row's (a numbered one) has a path
// of its own.
template <typename Fill>
void inCopyFolder(CopyRun &run, QString &path, const QStandardItem *child, const QString &name, Fill fill)
{
    const int parentEnd = path.size();
    path += name;
    path += QLatin1Char('/');
    QString made = path;
    if (makeCopyFolder(run, made, rowSource(child))) {
        if (made == path) {
            made.clear();
            fill(path);
        } else {
            fill(made);
        }
    }
    path.truncate(parentEnd);
}

// The folders of one volume row are copied once each (`guard`).
void copyTickedChildren(EngineState &state, CopyRun &run, QStandardItem *item, QString &path, WalkGuard &guard)
{
    forEachChildRow(state, item, [&](QStandardItem *child) {
        const QStandardItem *top = topLevelItem(child);
        const QString name = outputName(child->text());
        const int32_t recordNumber = rowNumber(child, ColRecordNumber);
        const int check = checkValue(child);
        // Folders inside a collection row exist only in the tree.
        const bool treeOnly = isCollectionRow(top);
        if (isTristateItem(child)) {
            if (check == Qt::PartiallyChecked) {
                inCopyFolder(run, path, child, name, [&](QString &folder) {
                    copyTickedChildren(state, run, child, folder, guard);
                    if (isVolumeRow(top) && !treeOnly)
                        setPartFolderTimes(state, run, top, folder, recordNumber);
                });
            } else if (check == Qt::Checked) {
                if (treeOnly)
                    inCopyFolder(run, path, child, name,
                                 [&](QString &folder) { copyTickedChildren(state, run, child, folder, guard); });
                else if (isVolumeRow(top))
                    copyRecord(state, run, guard, child, recordNumber, path);
            }
        } else if (check == Qt::Checked && topRowKind(top) == TopRowKind::Carved) {
            writeCarvedFile(state, &run, child, path + name);
        } else if (check == Qt::Checked && isVolumeRow(top)) {
            copyRecord(state, run, guard, child, recordNumber, path,
                       rowLinkName(state, top, child->parent(), child, recordNumber));
        }
    });
}

// Copies every ticked volume row below `destination`, each volume's
// folders once (WalkGuard), and closes the destination.
void copyVolumeRows(EngineState &state, CopyRun &run, const QString &destination)
{
    uint64_t repeatedFolders = 0;
    WalkGuard guard;
    for (int i = 0; i < state.resultModel->rowCount() && !state.stopping; ++i) {
        QStandardItem *row = state.resultModel->item(i, 0);
        if (!row)
            continue;
        // One volume's cluster bitmap at a time: those of the rows before
        // go, unless this row reads the same volume.
        state.volumes.dropClusterBitmaps(rowVolume(state, row).get());
        QString text = row->text();
        text.remove(QLatin1Char(':'));
        QString folder = destination + outputName(text) + QLatin1Char('/');
        const QString tag = rowText(row, ColRead);
        const int check = checkValue(row);
        if (!isTristateItem(row) || check == Qt::Unchecked)
            continue;
        repeatedFolders += guard.folders.repeats();
        guard.folders.clear();
        if (!makeCopyFolder(run, folder, {QStringLiteral("volume row %1").arg(i), text}))
            continue;
        if (check == Qt::PartiallyChecked) {
            copyTickedChildren(state, run, row, folder, guard);
            continue;
        }
        if (check != Qt::Checked)
            continue;
        if (isCollectionRow(row) || tag == kFormattedTag)
            copyTickedChildren(state, run, row, folder, guard);
        else if (isVolumeRow(row))
            copyRecord(state, run, guard, row, int32_t(kRootRecord), folder);
    }

    run.destination.close();
    repeatedFolders += guard.folders.repeats();
    if (repeatedFolders != 0)
        state.ui->notice(QStringLiteral("copy: %1 folders were named again by a damaged index; each was copied once, "
                                        "its later places hold an empty folder")
                             .arg(repeatedFolders));
}

// The end of a copy: its figures, and the box that says what was written,
// what could not be, what may be damaged and what was renamed.
CommandOutcome reportCopy(EngineState &state, CopyRun &run, int32_t totalMiB)
{
    showCopyFigures(state, run, true);
    const uint64_t written = run.figures.filesDone;
    const QString damaged =
        listedItems(QStringLiteral("%1 个文件或文件夹的内容不完整或可能已被覆盖:").arg(run.damage.size()), run.damage);
    if (state.stopping || !run.failures.empty()) {
        // Never the box of a complete copy: what was written whole stays,
        // what was cut short by the stop is not there at all.
        QString text = QStringLiteral("已完整写入 %1 个文件").arg(written);
        if (state.stopping)
            text += QStringLiteral("，其余未复制（写到一半的文件没有保留）");
        if (!run.failures.empty())
            text = listedItems(text + QStringLiteral("，%1 项未能写入:").arg(run.failures.size()), run.failures);
        state.ui->setStatus(state.stopping ? kStoppedStatus + QStringLiteral("：已完整写入 %1 个文件").arg(written)
                                           : QStringLiteral("复制未完成：%1 项未能写入").arg(run.failures.size()));
        state.ui->finishCopy();
        state.ui->information(state.stopping ? kStoppedTitle : kIncompleteTitle, text);
        if (!run.damage.empty())
            state.ui->information(kDamagedTitle, damaged);
        if (!run.renames.empty())
            state.ui->information(kRenamedTitle, listedRenames(run.renames));
        return state.stopping ? CommandOutcome::Stopped : CommandOutcome::Incomplete;
    }
    state.ui->setTotalValue(totalMiB);
    state.ui->setStatus(QStringLiteral("复制数据完毕，请检查恢复出来的数据"));
    state.ui->finishCopy();
    state.ui->showCopyProgress();
    if (!run.damage.empty())
        state.ui->information(kDamagedTitle, damaged);
    if (!run.renames.empty())
        state.ui->information(kRenamedTitle, listedRenames(run.renames));
    return run.damage.empty() ? CommandOutcome::Done : CommandOutcome::Incomplete;
}

} // namespace

void ergodicItemCopy(EngineState &state, QStandardItem *item, QString FileSavePath)
{
    // No copy runs: its folders and files find no destination open, and
    // what that leaves unwritten is reported nowhere.
    CopyRun run;
    WalkGuard guard;
    copyTickedChildren(state, run, item, FileSavePath, guard);
}

namespace {

CommandOutcome runCopy(EngineState &state, CopyRun &run)
{
    // One command at a time: a copy asked for while another command runs
    // (from a pump of its own, say) is refused.
    if (state.idle == 0)
        return CommandOutcome::NotRun;
    state.ui->hidePreview();
    QStandardItemModel *model = state.resultModel.get();
    bool anyTicked = false;
    for (int i = 0; i < model->rowCount() && !anyTicked; ++i) {
        const QStandardItem *row = model->item(i, 0);
        anyTicked =
            row && isTristateItem(row) && (checkValue(row) == Qt::PartiallyChecked || checkValue(row) == Qt::Checked);
    }
    if (!anyTicked)
        return CommandOutcome::NotRun;
    state.ui->information(kWarningTitle, kOtherDriveText);

    // The copy holds the engine from here to its end: no scan, reload,
    // record or second copy runs from its event pumps and pulls the tree
    // or the drive away from under it.
    const BusyScope busy(state);
    measureTickedRows(state);
    if (state.stopping)
        return CommandOutcome::Stopped;
    run.residentInTotal = state.sizeMode != 0;

    const QString destination = state.ui->existingDirectory(kFolderCaption) + QLatin1Char('/');
    if (destination == QLatin1String("/"))
        return CommandOutcome::Cancelled;
    // Every drive a row of the tree reads, ticked or not: a record opens
    // volumes of several, and a copy onto one of them overwrites the
    // deleted files its rows still show.
    if (onRecoveredDrive(state, destination, treeDiskNumbers(state, false))) {
        state.ui->information(kSameDriveTitle, kOtherDriveText);
        return CommandOutcome::Refused;
    }
    QString reason;
    if (!run.destination.open(destination, &reason)) {
        run.failures.push_back({destination, reason});
        state.ui->information(kUnwritableTitle, QStringLiteral("%1: %2").arg(destination, reason));
        return CommandOutcome::Refused;
    }

    const int32_t totalMiB = int32_t(state.selectionTotal >> 20);
    state.ui->startTotal(totalMiB);
    startCopyFigures(state, run, state.selectionFileCount, state.selectionTotal);
    state.ui->setSavePath(destination);
    state.ui->showCopyProgress();
    state.ui->setStatus(QStringLiteral("开始复制"));

    copyVolumeRows(state, run, destination);
    return reportCopy(state, run, totalMiB);
}

} // namespace

CopyResult ergodicAllItemCopy(EngineState &state)
{
    CopyRun run;
    CopyResult result;
    result.outcome = runCopy(state, run);
    result.failures = std::move(run.failures);
    result.damage = std::move(run.damage);
    result.renames = std::move(run.renames);
    result.copiedBytes = run.copiedBytes;
    return result;
}
