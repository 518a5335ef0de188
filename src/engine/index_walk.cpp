/*
 * Sorts index entries into children, entries to pass over and the end of the entries, and notes on
 * a folder's row and the status line what a listing lost. The verdicts rest on the entry alone;
 * the child's record is not read for them.
 */
#include "engine/index_walk.h"

#include "engine/record_readers.h"
#include "ntfs/file_name.h"

#include <QStandardItem>

ChildVerdict isRootChild(const IndexEntry &entry, uint32_t directory)
{
    const uint32_t child = entry.recordNumber();
    if (child == 0)
        return ChildVerdict::EndOfEntries;
    // The root directory is its own parent (record 5, parent 5), so the parent test alone would
    // list it inside itself.
    if (child != kRootRecord && entry.nameSpace() != kDosNamespace && entry.parentRecordNumber() == directory)
        return ChildVerdict::Child;
    return ChildVerdict::Skip;
}

ChildVerdict isBlockChild(const IndexEntry &entry, uint32_t directory)
{
    const uint32_t child = entry.recordNumber();
    if (child == 0)
        return entry.isRootMftEntry() ? ChildVerdict::Skip : ChildVerdict::EndOfEntries;
    // Stricter than isRootChild: record 11 with a matching parent is a child there but skipped
    // here.
    if (child > kLastSystemRecord && entry.parentRecordNumber() == directory && entry.nameSpace() != kDosNamespace)
        return ChildVerdict::Child;
    return ChildVerdict::Skip;
}

std::optional<MftRecord> readFixedUpRecord(Volume &volume, uint32_t recordNumber)
{
    const std::optional<MftRecord> read = volume.readRecord(RecordNumber(recordNumber));
    if (!read)
        return std::nullopt;
    return fixedUpRecord(*read);
}

QString unreadableIndexTip(uint64_t unreadableBlocks)
{
    return QStringLiteral("此文件夹的索引有 %1 块无法读取，其中记录的文件没有列出，复制时也会缺少")
        .arg(unreadableBlocks);
}

void noteLostChildren(EngineState &state, QStandardItem *folderRow, uint64_t lost)
{
    if (lost == 0 || !folderRow)
        return;
    const QString tip =
        QStringLiteral("此文件夹中有 %1 个文件或文件夹的记录无法读取，没有列出，复制时会报告").arg(lost);
    const QString shown = folderRow->toolTip();
    folderRow->setToolTip(shown.isEmpty() ? tip : shown + QLatin1Char('\n') + tip);
    state.ui->setStatus(
        QStringLiteral("文件夹“%1”中有 %2 个文件或文件夹的记录无法读取，没有列出").arg(folderRow->text()).arg(lost));
}

void noteUnreadableListing(EngineState &state, QStandardItem *folderRow, uint64_t unreadableBlocks)
{
    if (unreadableBlocks == 0 || !folderRow)
        return;
    // Replaces the tooltip, where noteLostChildren adds to it: for a folder with both losses this
    // must run first, or the other note is gone.
    folderRow->setToolTip(unreadableIndexTip(unreadableBlocks));
    state.ui->setStatus(QStringLiteral("文件夹“%1”的索引有 %2 块无法读取，其中的文件没有列出")
                            .arg(folderRow->text())
                            .arg(unreadableBlocks));
}
