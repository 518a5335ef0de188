// The item model behind the result tree, and the items of its rows.
//
// A file or folder row of a listing is one item: its name cell, which
// keeps the texts of the row's other columns as well (a listing makes a
// row per file, and an item per column would cost more than the row); the
// table of such rows may be one column wide. The model shows every table
// as wide as the tree and those texts in their columns. Other rows
// (volumes, the rows of deleted files) have a text cell per column with
// text. Either way a row has no item for a column without text, and such
// a column reads as the empty text everywhere: in the view, in rowText;
// the sort takes it for a row without a value there, as it does an empty
// text.
#pragma once

#include <QIcon>
#include <QMap>
#include <QModelIndex>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QString>
#include <QVariant>

class ResultModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;

    // Every table with rows is as wide as the tree, and has an index in
    // every column, whether or not its items reach that column.
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    // A folder row not listed yet (read marker "N") has children to show:
    // the view draws its expand arrow, and expanding it is how the window
    // lists it.
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

    // The texts a row's name cell keeps, in their columns, to read and to
    // set. A partial state set on a folder's or volume's box (the next
    // state a click gives an unticked user-tristate box) ticks it instead:
    // a click goes between unticked and ticked only.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Sorts every table by the values of `column`, wherever its texts are
    // kept, whatever the view's sort role: sizes ("100B" < "4.00KB" <
    // "1.00MB") and dates by what they say, names and the other texts as a
    // file list orders them (file2 before file10, letters whatever their
    // case, Chinese by its reading). A row without text in `column` has no
    // value: such rows come after the others in ascending order (before
    // them in descending order, the exact reverse). Rows of equal value
    // keep their order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Every role of an index, and every role set, through the items' own
    // data and setData: the items of this model keep some roles
    // themselves, which QStandardItemModel's versions would pass by.
    QMap<int, QVariant> itemData(const QModelIndex &index) const override;
    bool setItemData(const QModelIndex &index, const QMap<int, QVariant> &roles) override;

    // Tells the views that the text at `index` changed.
    void announceText(const QModelIndex &index);

private:
    // The name cell that keeps the text at `index`, or null.
    QStandardItem *keeperOf(const QModelIndex &index) const;
};

// The name cell of a file or folder row: icon and name, the tick and the
// flags it is given, and the texts of the row's size, date, record number
// and read marker columns, all kept in the item itself (QStandardItem's
// role list is allocated, and grown, role by role). A text of another
// column (a volume row's) would go to a text cell.
QStandardItem *newNameCell(const QIcon &icon, const QString &name);
// The text of column `column` that the name cell `row` keeps, or null when
// `row` is not such a cell or keeps no text of that column.
const QString *keptText(const QStandardItem *row, int column);
// Sets the text of column `column` kept by name cell `row` and tells the
// views; false, and nothing set, when `row` keeps no text of that column.
bool keepText(QStandardItem *row, int column, const QString &text);

// A cell of one of the text columns (every column but the name) of a row
// whose name cell keeps no texts: its text and nothing else, kept in the
// item itself.
QStandardItem *newTextCell(const QString &text);
