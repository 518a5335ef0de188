#include "engine/result_model.h"

#include "engine/result_tree.h"

#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

// The role under which a column-0 item gives the text of column c for a
// sort: kSortTextRole + c.
constexpr int kSortTextRole = Qt::UserRole + 0x100;

class TextCell : public QStandardItem {
public:
    explicit TextCell(const QString &text) : text_(text) {}

    QVariant data(int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return text_;
        return QStandardItem::data(role);
    }

    void setData(const QVariant &value, int role) override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole) {
            QStandardItem::setData(value, role);
            return;
        }
        const QString text = value.toString();
        if (text == text_)
            return;
        text_ = text;
        emitDataChanged();
    }

    QStandardItem *clone() const override { return new TextCell(*this); }

private:
    TextCell(const TextCell &other) = default;

    QString text_;
};

class NameCell : public QStandardItem {
public:
    static constexpr int kType = QStandardItem::UserType + 1;

    NameCell(const QIcon &icon, const QString &name) : display_(name), decoration_(icon) {}

    int type() const override { return kType; }

    QVariant data(int role) const override
    {
        if (const QVariant *slot = roleSlot(role))
            return *slot;
        if (role > kSortTextRole)
            if (const QString *text = kept(role - kSortTextRole))
                return *text;
        return QStandardItem::data(role);
    }

    // As QStandardItem::setData for the roles kept here: an invalid value
    // clears the role, an equal one changes nothing and tells no one.
    void setData(const QVariant &value, int role) override
    {
        QVariant *slot = roleSlot(role);
        if (!slot) {
            QStandardItem::setData(value, role);
            return;
        }
        const bool unchanged = value.isValid()
            ? slot->isValid() && slot->userType() == value.userType() && *slot == value
            : !slot->isValid();
        if (unchanged)
            return;
        *slot = value;
        emitDataChanged();
    }

    QStandardItem *clone() const override { return new NameCell(*this); }

    // The texts of the row's other columns that a file or folder row has;
    // null for the others (those of volume rows).
    const QString *kept(int column) const
    {
        switch (column) {
        case ColSize:
            return &texts_[0];
        case ColCreated:
            return &texts_[1];
        case ColRecordNumber:
            return &texts_[2];
        case ColRead:
            return &texts_[3];
        case ColAccessed:
            return &texts_[4];
        default:
            return nullptr;
        }
    }
    QString *kept(int column) { return const_cast<QString *>(std::as_const(*this).kept(column)); }

private:
    NameCell(const NameCell &other) = default;

    // Where a role kept here lies; null for the others. The edit role is
    // the display role, as in QStandardItem.
    const QVariant *roleSlot(int role) const
    {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return &display_;
        case Qt::DecorationRole:
            return &decoration_;
        case Qt::CheckStateRole:
            return &checkState_;
        case kFlagsRole:
            return &flags_;
        default:
            return nullptr;
        }
    }
    QVariant *roleSlot(int role) { return const_cast<QVariant *>(std::as_const(*this).roleSlot(role)); }

    // The role QStandardItem keeps its flags under.
    static constexpr int kFlagsRole = Qt::UserRole - 1;

    QVariant display_;
    QVariant decoration_;
    QVariant checkState_;
    QVariant flags_;
    std::array<QString, 5> texts_;
};

NameCell *asNameCell(QStandardItem *item)
{
    return item && item->type() == NameCell::kType ? static_cast<NameCell *>(item) : nullptr;
}
const NameCell *asNameCell(const QStandardItem *item)
{
    return item && item->type() == NameCell::kType ? static_cast<const NameCell *>(item) : nullptr;
}

// Gives every row's column-0 item below `parent` that does not keep the
// text of `column` the text of its cell there (the empty text without one)
// under the sort role of that column, or takes it away again.
void setSortTexts(QStandardItem *parent, int column, bool give)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        QStandardItem *name = parent->child(row, 0);
        if (!name)
            continue;
        if (!keptText(name, column)) {
            const QStandardItem *cell = parent->child(row, column);
            name->setData(give ? QVariant(cell ? cell->text() : QString()) : QVariant(), kSortTextRole + column);
        }
        setSortTexts(name, column, give);
    }
}

} // namespace

QStandardItem *newTextCell(const QString &text)
{
    return new TextCell(text);
}

QStandardItem *newNameCell(const QIcon &icon, const QString &name)
{
    return new NameCell(icon, name);
}

const QString *keptText(const QStandardItem *row, int column)
{
    const NameCell *name = asNameCell(row);
    return name ? name->kept(column) : nullptr;
}

bool keepText(QStandardItem *row, int column, const QString &text)
{
    NameCell *name = asNameCell(row);
    QString *kept = name ? name->kept(column) : nullptr;
    if (!kept)
        return false;
    if (*kept == text)
        return true;
    *kept = text;
    if (auto *model = dynamic_cast<ResultModel *>(row->model()))
        model->announceText(row->index().siblingAtColumn(column));
    return true;
}

int ResultModel::columnCount(const QModelIndex &parent) const
{
    const int width = QStandardItemModel::columnCount(parent);
    return rowCount(parent) > 0 ? std::max(width, int(ResultColumnCount)) : width;
}

QModelIndex ResultModel::index(int row, int column, const QModelIndex &parent) const
{
    const QModelIndex own = QStandardItemModel::index(row, column, parent);
    if (own.isValid() || row < 0 || column < 0 || row >= rowCount(parent) || column >= columnCount(parent))
        return own;
    // A column the table's items do not reach: the index is made as
    // QStandardItemModel makes its own, on the item that holds the table
    // (it exists: it has rows).
    QStandardItem *holder = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
    return createIndex(row, column, holder);
}

QStandardItem *ResultModel::keeperOf(const QModelIndex &index) const
{
    if (index.column() <= 0 || index.model() != this)
        return nullptr;
    const QStandardItem *parent = index.parent().isValid() ? itemFromIndex(index.parent()) : invisibleRootItem();
    QStandardItem *name = parent ? parent->child(index.row(), 0) : nullptr;
    return keptText(name, index.column()) ? name : nullptr;
}

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        if (const QStandardItem *keeper = keeperOf(index)) {
            const QString *kept = keptText(keeper, index.column());
            return kept->isEmpty() ? QVariant() : QVariant(*kept);
        }
    return QStandardItemModel::data(index, role);
}

bool ResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // A text column of a row whose name cell keeps its texts holds its
    // text alone: no item is made there for another role.
    if (QStandardItem *keeper = keeperOf(index))
        return (role == Qt::DisplayRole || role == Qt::EditRole) && keepText(keeper, index.column(), value.toString());
    return QStandardItemModel::setData(index, value, role);
}

void ResultModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ResultColumnCount) {
        QStandardItemModel::sort(column, order);
        return;
    }
    // Qt's sort compares the items of the sorted column table by table,
    // passes over a table narrower than the column (and all below it), and
    // moves the indexes kept for a row only in the columns its table
    // reaches. So the sort here compares the column-0 items, which every
    // row has, under the sort role of the column (see setSortTexts), and
    // moves the other kept indexes itself, before the views look again.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    struct KeptIndex {
        QModelIndex index;
        QStandardItem *holder;
        const QStandardItem *row;
    };
    std::vector<KeptIndex> pastTables;
    for (const QModelIndex &index : persistentIndexList()) {
        QStandardItem *holder = index.parent().isValid() ? itemFromIndex(index.parent()) : invisibleRootItem();
        if (holder && index.column() >= holder->columnCount())
            if (const QStandardItem *row = holder->child(index.row(), 0))
                pastTables.push_back({index, holder, row});
    }
    {
        // The sort role and texts are the sort's own, and the views hear
        // of the new order once, below.
        const QSignalBlocker quiet(this);
        const int shownRole = sortRole();
        if (column > 0) {
            setSortTexts(invisibleRootItem(), column, true);
            setSortRole(kSortTextRole + column);
        }
        invisibleRootItem()->sortChildren(0, order);
        if (column > 0) {
            setSortRole(shownRole);
            setSortTexts(invisibleRootItem(), column, false);
        }
    }
    for (const KeptIndex &kept : pastTables)
        changePersistentIndex(kept.index, createIndex(kept.row->row(), kept.index.column(), kept.holder));
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QMap<int, QVariant> ResultModel::itemData(const QModelIndex &index) const
{
    QMap<int, QVariant> roles = QStandardItemModel::itemData(index);
    for (int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::CheckStateRole})
        if (const QVariant value = data(index, role); value.isValid())
            roles.insert(role, value);
    return roles;
}

bool ResultModel::setItemData(const QModelIndex &index, const QMap<int, QVariant> &roles)
{
    bool set = true;
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        set = setData(index, it.value(), it.key()) && set;
    return set;
}

void ResultModel::announceText(const QModelIndex &index)
{
    if (index.isValid())
        Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
}
