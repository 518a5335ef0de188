#include "engine/result_model.h"

#include "engine/result_tree.h"

#include <QCollator>
#include <QLocale>
#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The role under which a column-0 item gives its place (0 first) among its
// siblings in the order a sort is making; asked only while it runs.
constexpr int kSortRankRole = Qt::UserRole + 0x100;

class SortUnderWay;
// The sort running now, whose places the name cells give (ResultModel::sort
// runs on the one GUI thread and sets this for the time of Qt's sort).
SortUnderWay *gSortUnderWay = nullptr;
QVariant sortRankOf(const QStandardItem *item);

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
        if (role == kSortRankRole)
            return sortRankOf(this);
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

// The text of column `column` of row `row` under `parent`, wherever the
// row keeps it; empty without one.
QString cellText(const QStandardItem *parent, int row, int column)
{
    const QStandardItem *name = parent->child(row, 0);
    if (const QString *kept = keptText(name, column))
        return *kept;
    const QStandardItem *cell = parent->child(row, column);
    return cell ? cell->text() : QString();
}

// A size text as formatBytes writes it ("100B", "1.00KB", "20.00MB", up
// to "TB") as hundredths of a byte times the unit, exact in a double:
// 1023B reads 102300, 1.00KB 102400. None for any other text.
std::optional<double> sizeTextValue(const QString &text)
{
    static const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    int at = 0;
    uint64_t hundredths = 0;
    int digits = 0;
    for (; at < text.size() && text[at].isDigit() && digits < 16; ++at, ++digits)
        hundredths = hundredths * 10 + uint64_t(text[at].digitValue());
    if (digits == 0 || (at < text.size() && text[at].isDigit()))
        return std::nullopt;
    hundredths *= 100;
    if (at < text.size() && text[at] == QLatin1Char('.')) {
        ++at;
        if (at + 2 > text.size() || !text[at].isDigit() || !text[at + 1].isDigit())
            return std::nullopt;
        hundredths += uint64_t(text[at].digitValue() * 10 + text[at + 1].digitValue());
        at += 2;
    }
    const QStringRef unit = text.midRef(at);
    for (int power = 0; power < int(std::size(kUnits)); ++power)
        if (unit == QLatin1String(kUnits[power]))
            return double(hundredths) * double(uint64_t(1) << (10 * power));
    return std::nullopt;
}

// A date text of the tree ("2014年3月6日", "2014/03/05 09:02:02"): its
// numbers, year first, as one number that orders the dates. None for a
// text without numbers or with more or larger numbers than a date has.
std::optional<int64_t> dateTextValue(const QString &text)
{
    constexpr int kFields = 6;           // year, month, day, hour, minute, second
    constexpr int64_t kFieldRadix = 100; // every field but the year is below 100
    constexpr int kYearDigits = 5;       // file times reach the year 30828
    int64_t fields[kFields] = {};
    int count = 0;
    for (int at = 0; at < text.size();) {
        if (!text[at].isDigit()) {
            ++at;
            continue;
        }
        if (count == kFields)
            return std::nullopt;
        int64_t value = 0;
        int digits = 0;
        for (; at < text.size() && text[at].isDigit(); ++at, ++digits)
            value = value * 10 + text[at].digitValue();
        if (digits > (count == 0 ? kYearDigits : 2))
            return std::nullopt;
        fields[count++] = value;
    }
    if (count == 0)
        return std::nullopt;
    int64_t key = 0;
    for (const int64_t field : fields)
        key = key * kFieldRadix + field;
    return key;
}

// Names and the other text columns: as a Chinese file list orders them,
// letters whatever their case, numbers within names by value (file2 before
// file10), Chinese characters by their pinyin reading (see collationText).
QCollator nameCollator()
{
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// The text nameCollator is given for `text`. The Chinese collation puts
// Chinese characters before all letters, digits and signs; a file list
// (Windows Explorer, a Linux file manager in Chinese) puts them after,
// at every place of a name ("ab" < "a文档", "数据b" < "数据库"). So each run
// of Chinese characters gets U+FFFF before it (which collates after every
// character) and U+FFFE after it when more follows (which collates before
// every character).
QString collationText(const QString &text)
{
    constexpr QChar kBeforeHan(0xFFFF);
    constexpr QChar kAfterHan(0xFFFE);
    // The code point at `at` and how many units it takes.
    const auto codePointAt = [&text](int at) -> std::pair<uint, int> {
        const QChar unit = text[at];
        if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
            return {QChar::surrogateToUcs4(unit, text[at + 1]), 2};
        return {unit.unicode(), 1};
    };
    const auto isHan = [](uint codePoint) { return QChar::script(codePoint) == QChar::Script_Han; };
    int firstHan = 0;
    while (firstHan < text.size() && !isHan(codePointAt(firstHan).first))
        firstHan += codePointAt(firstHan).second;
    if (firstHan == text.size())
        return text;
    QString marked = text.left(firstHan);
    bool inHan = false;
    for (int at = firstHan; at < text.size();) {
        const auto [codePoint, units] = codePointAt(at);
        const bool han = isHan(codePoint);
        if (han != inHan)
            marked += han ? kBeforeHan : kAfterHan;
        inHan = han;
        marked += text.midRef(at, units);
        at += units;
    }
    return marked;
}

// The order of `keys` (a row per key, none for a row without a value):
// rows with a value by `less`, then those without, or all of it the other
// way round for a descending sort; rows that compare equal keep their
// order.
template <typename Key, typename Less>
std::vector<int> orderOf(const std::vector<std::optional<Key>> &keys, Less less, Qt::SortOrder order)
{
    std::vector<int> rows(keys.size());
    std::iota(rows.begin(), rows.end(), 0);
    const auto before = [&](int a, int b) {
        const std::optional<Key> &first = keys[size_t(a)];
        const std::optional<Key> &second = keys[size_t(b)];
        if (!first || !second)
            return first.has_value() && !second.has_value();
        return less(*first, *second);
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), before);
    else
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return before(b, a); });
    return rows;
}

// One sort of the tree by one column: the order of each table's rows by
// the values of that column's texts (sizes and dates by what they say,
// other texts by nameCollator; an empty text is no value). Qt's own sort
// of the column-0 items by kSortRankRole then puts the rows in that order.
// The places are worked out a table at a time, when Qt's sort first asks
// for one of its rows, so the sort holds the places of one table only.
class SortUnderWay {
public:
    SortUnderWay(QStandardItemModel *model, int column, Qt::SortOrder order)
        : model_(model), column_(column), order_(order)
    {
        if (column_ != ColSize && column_ != ColCreated && column_ != ColAccessed)
            collator_ = nameCollator();
    }

    // The place of a row in its table, by its column-0 item.
    QVariant rankOf(const QStandardItem *item)
    {
        const QStandardItem *table = item->parent() ? item->parent() : model_->invisibleRootItem();
        if (table != table_) {
            table_ = table;
            // A new map: clearing one keeps (and wipes) the buckets of the
            // largest table so far for every small table after it.
            ranks_ = Ranks();
            const std::vector<int> rows = orderOfRows(table);
            ranks_.reserve(rows.size());
            for (size_t rank = 0; rank < rows.size(); ++rank)
                ranks_.emplace(table->child(rows[rank], 0), int(rank));
        }
        const auto it = ranks_.find(item);
        return it != ranks_.end() ? QVariant(it->second) : QVariant();
    }

    // Items other than name cells cannot ask rankOf: each holds its place
    // under kSortRankRole for the time of the sort (top-level rows mostly,
    // so few). Returns those items.
    std::vector<QStandardItem *> placeOtherItems(QStandardItem *table)
    {
        std::vector<QStandardItem *> placed;
        placeOtherItems(table, placed);
        return placed;
    }

private:
    void placeOtherItems(QStandardItem *table, std::vector<QStandardItem *> &placed)
    {
        std::vector<int> rankOfRow;
        for (int row = 0; row < table->rowCount(); ++row) {
            QStandardItem *item = table->child(row, 0);
            if (!item)
                continue;
            if (!asNameCell(item)) {
                if (rankOfRow.empty()) {
                    const std::vector<int> rows = orderOfRows(table);
                    rankOfRow.resize(rows.size());
                    for (size_t rank = 0; rank < rows.size(); ++rank)
                        rankOfRow[size_t(rows[rank])] = int(rank);
                }
                item->setData(rankOfRow[size_t(row)], kSortRankRole);
                placed.push_back(item);
            }
            placeOtherItems(item, placed);
        }
    }

    std::vector<int> orderOfRows(const QStandardItem *table) const
    {
        const int count = table->rowCount();
        // The top-level rows keep their places: the rows after the volumes
        // are placed by the command that made them.
        if (table == model_->invisibleRootItem()) {
            std::vector<int> rows(static_cast<size_t>(count));
            std::iota(rows.begin(), rows.end(), 0);
            return rows;
        }
        switch (column_) {
        case ColSize: {
            std::vector<std::optional<double>> keys(size_t(count), std::nullopt);
            for (int row = 0; row < count; ++row)
                keys[size_t(row)] = sizeTextValue(cellText(table, row, column_));
            return orderOf(keys, std::less<double>(), order_);
        }
        case ColCreated:
        case ColAccessed: {
            std::vector<std::optional<int64_t>> keys(size_t(count), std::nullopt);
            for (int row = 0; row < count; ++row)
                keys[size_t(row)] = dateTextValue(cellText(table, row, column_));
            return orderOf(keys, std::less<int64_t>(), order_);
        }
        default: {
            std::vector<std::optional<QCollatorSortKey>> keys(size_t(count), std::nullopt);
            for (int row = 0; row < count; ++row)
                if (const QString text = cellText(table, row, column_); !text.isEmpty())
                    keys[size_t(row)] = collator_->sortKey(collationText(text));
            return orderOf(
                keys, [](const QCollatorSortKey &a, const QCollatorSortKey &b) { return a.compare(b) < 0; }, order_);
        }
        }
    }

    QStandardItemModel *model_;
    int column_;
    Qt::SortOrder order_;
    std::optional<QCollator> collator_;
    using Ranks = std::unordered_map<const QStandardItem *, int>;
    const QStandardItem *table_ = nullptr;
    Ranks ranks_;
};

QVariant sortRankOf(const QStandardItem *item)
{
    return gSortUnderWay ? gSortUnderWay->rankOf(item) : QVariant();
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

bool ResultModel::hasChildren(const QModelIndex &parent) const
{
    if (QStandardItemModel::hasChildren(parent))
        return true;
    if (!parent.isValid() || parent.column() != 0 || !parent.parent().isValid())
        return false;
    const QStandardItem *item = itemFromIndex(parent);
    return item && item->isUserTristate()
        && data(index(parent.row(), ColRead, parent.parent())).toString() == QLatin1String("N");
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
    // A click on the box of a folder or volume: the view's delegate steps
    // such a box unticked -> partial -> ticked. The person goes between
    // unticked and ticked only; partial is the state that the ticks of the
    // children give, set on the items by the tick propagation, not here.
    if (role == Qt::CheckStateRole && (flags(index) & Qt::ItemIsUserTristate) && value.toInt() == Qt::PartiallyChecked)
        return QStandardItemModel::setData(index, Qt::Checked, role);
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
    // reaches. So the sort here works out the order of each table itself
    // (SortUnderWay), lets Qt's sort put the column-0 items, which every
    // row has, in that order, and moves the other kept indexes itself,
    // before the views look again.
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
        // The sort role and places are the sort's own, and the views hear
        // of the new order once, below.
        const QSignalBlocker quiet(this);
        const int shownRole = sortRole();
        SortUnderWay sort(this, column, order);
        const std::vector<QStandardItem *> placed = sort.placeOtherItems(invisibleRootItem());
        gSortUnderWay = &sort;
        setSortRole(kSortRankRole);
        invisibleRootItem()->sortChildren(0, Qt::AscendingOrder);
        setSortRole(shownRole);
        gSortUnderWay = nullptr;
        for (QStandardItem *item : placed)
            item->setData(QVariant(), kSortRankRole);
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
