#include "engine/result_tree.h"

#include <QElapsedTimer>
#include <QList>

#include "engine/file_icons.h"
#include "engine/result_model.h"

#include <algorithm>

int resultColumnWidth(int column)
{
    switch (column) {
    case ColName:
        return 430;
    case ColAccessed:
        return 200;
    case ColSize:
        return -1; // left as the view sizes it
    default:
        return 0;
    }
}

QStringList resultHeaders()
{
    return {QStringLiteral("文件名"),      QStringLiteral("文件大小"),     QStringLiteral("创建时间"),
            QStringLiteral("文件系统"),    QStringLiteral("分区起始扇区"), QStringLiteral("MFT起始扇区"),
            QStringLiteral("MFT索引号"),   QStringLiteral("簇大小"),       QStringLiteral("读取"),
            QStringLiteral("最后访问时间")};
}

void resetResultTree(EngineState &state)
{
    QStandardItemModel *model = state.resultModel.get();
    // The table points at rows of the tree that goes now.
    state.recordTable.clear();
    state.recycleDataRecords.clear();
    state.recycleInfoRecords.clear();
    state.partlyListed.clear();
    state.volumes.clear();
    model->clear();
    model->setColumnCount(ResultColumnCount);
    model->setHorizontalHeaderLabels(resultHeaders());
    state.ui->resultTreeReset();
}

namespace {

// The items of a new row: `item` in column 0 and the texts of the given
// columns, kept by `item` when it is a name cell that keeps them, else each
// in a text cell of its own. The row reaches as far as the columns named
// that `item` does not keep, empty or not (a file or folder row is one item
// wide). A column given without text gets no cell (a missing cell reads as
// the empty text). A text equal to the one in the same column of the row
// `above` (if any) shares its string: the files of a folder mostly share
// their dates.
QList<QStandardItem *> rowItems(QStandardItem *item, ColumnTexts columns, const QStandardItem *parent, int above)
{
    int width = 1;
    for (const auto &column : columns)
        if (!keptText(item, column.first))
            width = std::max(width, int(column.first) + 1);
    QList<QStandardItem *> items;
    items.reserve(width);
    items.append(item);
    for (int i = 1; i < width; ++i)
        items.append(nullptr);
    const QStandardItem *rowAbove = parent && above >= 0 ? parent->child(above, ColName) : nullptr;
    for (const auto &column : columns) {
        if (column.first <= ColName || column.second.isEmpty())
            continue;
        QString text = column.second;
        if (rowAbove)
            if (const QString textAbove = rowText(rowAbove, column.first); textAbove == text)
                text = textAbove;
        if (keepText(item, column.first, text))
            continue;
        delete items[column.first];
        items[column.first] = newTextCell(text);
    }
    return items;
}

} // namespace

// A row is added whole, with all its cells: one insertion for the view to
// take in, where a cell set on a row already in the tree is announced as a
// change of the tree's layout.
QStandardItem *addVolumeRow(QStandardItemModel *model, QStandardItem *item, ColumnTexts columns)
{
    model->appendRow(rowItems(item, columns, nullptr, -1));
    return item;
}

QStandardItem *addChildRow(QStandardItem *parent, QStandardItem *item, ColumnTexts columns)
{
    parent->appendRow(rowItems(item, columns, parent, parent->rowCount() - 1));
    return item;
}

// File and folder rows are made checkable before they join the tree, for
// the same reason.
QStandardItem *addFileRow(EngineState &state, QStandardItem *parent, const QString &name, ColumnTexts columns)
{
    QStandardItem *item = newNameCell(fileRowIcon(state, name), name);
    item->setCheckable(true);
    return addChildRow(parent, item, columns);
}

QStandardItem *addFolderRow(EngineState &state, QStandardItem *parent, const QString &name, ColumnTexts columns)
{
    QStandardItem *item = newNameCell(state.ui->folderIcon(), name);
    item->setCheckable(true);
    item->setUserTristate(true);
    return addChildRow(parent, item, columns);
}

namespace {

QStandardItem *cell(const QStandardItem *item, ResultColumn column)
{
    if (!item)
        return nullptr;
    if (QStandardItem *parent = item->parent())
        return parent->child(item->row(), column);
    if (QStandardItemModel *model = item->model())
        return model->item(item->row(), column);
    return nullptr;
}

} // namespace

QString rowText(const QStandardItem *item, ResultColumn column)
{
    if (const QString *kept = keptText(item, column))
        return *kept;
    const QStandardItem *c = cell(item, column);
    return c ? c->text() : QString();
}

int32_t rowNumber(const QStandardItem *item, ResultColumn column)
{
    bool ok = false;
    const qint64 value = rowText(item, column).toLongLong(&ok);
    return ok && value >= INT32_MIN && value <= INT32_MAX ? int32_t(value) : 0;
}

uint64_t rowSector(const QStandardItem *item, ResultColumn column)
{
    const QString text = rowText(item, column);
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (ok)
        return value;
    const qint64 signedValue = text.toLongLong(&ok);
    return ok ? uint64_t(signedValue) : 0;
}

void setRowText(QStandardItem *item, ResultColumn column, const QString &text)
{
    if (keepText(item, column, text))
        return;
    if (QStandardItem *c = cell(item, column)) {
        c->setText(text);
        return;
    }
    // A missing cell reads as the empty text already.
    if (text.isEmpty())
        return;
    if (QStandardItem *parent = item->parent())
        parent->setChild(item->row(), column, newTextCell(text));
    else if (QStandardItemModel *model = item->model())
        model->setItem(item->row(), column, newTextCell(text));
}

bool pumpEvents(EngineState &state)
{
    constexpr qint64 kLateProgressMs = 400;
    if (!state.lateScanProgressShown && state.lateScanProgress.isValid()
        && state.lateScanProgress.elapsed() >= kLateProgressMs) {
        state.lateScanProgressShown = true;
        state.ui->setScanRange(0, 0);
        state.ui->showScanProgress();
    }
    state.ui->processEvents();
    if (state.ui->stopRequested())
        state.stopping = true;
    return !state.stopping;
}

bool pumpEventsSpaced(EngineState &state)
{
    constexpr qint64 kPumpIntervalMs = 50;
    QElapsedTimer &since = state.sinceListingPump;
    if (state.stopping)
        return false;
    if (since.isValid() && since.elapsed() < kPumpIntervalMs)
        return true;
    since.start();
    return pumpEvents(state);
}

namespace {

// Roles of a top-level row's column-0 item.
constexpr int kVolumeKeyRole = Qt::UserRole + 0x200;
constexpr int kTopRowKindRole = Qt::UserRole + 0x201;
// Roles of a found file's column-0 item: its bytes on the drive.
constexpr int kCarvedOffsetRole = Qt::UserRole + 0x202;
constexpr int kCarvedLengthRole = Qt::UserRole + 0x203;
constexpr int kCarvedModifiedRole = Qt::UserRole + 0x204;
constexpr int kCarvedAccessedRole = Qt::UserRole + 0x205;
constexpr int kCarvedCreatedRole = Qt::UserRole + 0x206;

} // namespace

void setTopRow(QStandardItem *row, TopRowKind kind, VolumeKey key)
{
    row->setData(QVariant::fromValue(key.value), kVolumeKeyRole);
    row->setData(int(kind), kTopRowKindRole);
}

TopRowKind topRowKind(const QStandardItem *row)
{
    const QVariant kind = row ? row->data(kTopRowKindRole) : QVariant();
    switch (kind.toInt()) {
    case int(TopRowKind::DeletedFiles):
        return TopRowKind::DeletedFiles;
    case int(TopRowKind::LostPath):
        return TopRowKind::LostPath;
    case int(TopRowKind::Carved):
        return TopRowKind::Carved;
    default:
        return TopRowKind::Volume;
    }
}

bool isCollectionRow(const QStandardItem *row)
{
    return topRowKind(row) != TopRowKind::Volume;
}

void setCarvedRange(QStandardItem *row, CarvedRange range)
{
    row->setData(QVariant::fromValue<qulonglong>(range.byteOffset), kCarvedOffsetRole);
    row->setData(QVariant::fromValue<qulonglong>(range.byteLength), kCarvedLengthRole);
    if (range.times) {
        row->setData(QVariant::fromValue<qulonglong>(range.times->modified), kCarvedModifiedRole);
        row->setData(QVariant::fromValue<qulonglong>(range.times->accessed), kCarvedAccessedRole);
        row->setData(QVariant::fromValue<qulonglong>(range.times->created), kCarvedCreatedRole);
    }
}

std::optional<CarvedRange> carvedRange(const QStandardItem *row)
{
    const QVariant offset = row ? row->data(kCarvedOffsetRole) : QVariant();
    if (!offset.isValid())
        return std::nullopt;
    CarvedRange range{offset.toULongLong(), row->data(kCarvedLengthRole).toULongLong(), std::nullopt};
    const QVariant modified = row->data(kCarvedModifiedRole);
    if (modified.isValid())
        range.times = RecordTimes{modified.toULongLong(), row->data(kCarvedAccessedRole).toULongLong(),
                                  row->data(kCarvedCreatedRole).toULongLong()};
    return range;
}

VolumeKey rowVolumeKey(const QStandardItem *top)
{
    return top ? VolumeKey{top->data(kVolumeKeyRole).toUInt()} : VolumeKey{};
}

std::shared_ptr<Volume> rowVolume(const EngineState &state, const QStandardItem *top)
{
    const VolumeKey key = rowVolumeKey(top);
    return key.value == 0 ? nullptr : state.volumes.find(key);
}

std::shared_ptr<Volume> attachVolume(EngineState &state, QStandardItem *row, Volume volume)
{
    const VolumeKey key = state.volumes.add(std::move(volume));
    setTopRow(row, TopRowKind::Volume, key);
    return state.volumes.find(key);
}

std::set<int> treeDiskNumbers(const EngineState &state, bool tickedOnly)
{
    std::set<int> disks;
    const QStandardItemModel *model = state.resultModel.get();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QStandardItem *row = model->item(i, ColName);
        if (!row || (tickedOnly && row->checkState() == Qt::Unchecked))
            continue;
        if (const std::shared_ptr<Volume> volume = rowVolume(state, row))
            if (volume->diskNumber >= 0)
                disks.insert(volume->diskNumber);
    }
    return disks;
}

QModelIndex partitionRowIndex(const QModelIndex &index)
{
    QModelIndex top = index;
    while (top.isValid() && top.parent().isValid())
        top = top.parent();
    return top.isValid() ? top.sibling(top.row(), 0) : top;
}

bool isVolumeRow(const QStandardItem *item)
{
    return rowText(item, ColFileSystem) == QLatin1String("NTFS");
}

void forEachChildRow(EngineState &state, QStandardItem *item, const std::function<void(QStandardItem *)> &visit)
{
    if (!item)
        return;
    const QPersistentModelIndex where(item->index());
    for (int row = 0; row < item->rowCount(); ++row) {
        item = pumpEventsAndRefind(state, item, where);
        if (!item || row >= item->rowCount() || state.stopping)
            return;
        if (QStandardItem *child = item->child(row, 0))
            visit(child);
    }
}

QStandardItem *pumpEventsAndRefind(EngineState &state, QStandardItem *item, const QPersistentModelIndex &where)
{
    QStandardItemModel *model = item->model();
    pumpEvents(state);
    if (!model)
        return item;
    return where.isValid() ? model->itemFromIndex(where) : nullptr;
}

namespace {

bool repeatsAncestor(const QStandardItem *row)
{
    const QString record = rowText(row, ColRecordNumber);
    for (const QStandardItem *up = row->parent(); up && up->parent(); up = up->parent())
        if (rowText(up, ColRecordNumber) == record)
            return true;
    return false;
}

} // namespace

FolderRowVisits::FolderRowVisits(const QStandardItemModel &model)
{
    for (int i = 0; i < model.rowCount(); ++i)
        visits_.firstVisit(uint64_t(i), kRootRecord);
}

bool FolderRowVisits::firstOpening(const QStandardItem *row)
{
    const QStandardItem *top = row;
    while (top->parent())
        top = top->parent();
    return !repeatsAncestor(row)
        && visits_.firstVisit(uint64_t(top->row()), RecordNumber(rowNumber(row, ColRecordNumber)));
}
