/*
 * Builds the bar of search fields and turns what they hold into a RowFilter for the result tree. A
 * command reads the fields, gives up if a size cannot be read or another command is running, lets
 * runRowFilter() go through the results, and then hides or shows the tree's rows by the same
 * filter; ticking comes last. The engine state is shared with the rest of the window: its idle
 * value, 0 while a command runs, keeps the bar from starting a second one, and its status line
 * carries the messages.
 */
#include "app/filter_bar.h"

#include "app/tick_boxes.h"
#include "engine/result_tree.h"
#include "filter/tree_filter.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// In pixels. A line edit would otherwise grow into the free room of its row, which is left to the
// stretch at the end.
constexpr int kSizeEditWidth = 110;
// Room between a button's text and its frame on either side: the longest
// text ("勾选全部匹配项") touched the frame.
constexpr int kButtonTextPadding = 8;

// The main window's gradient would fill every field and label of the bar:
// the fields stay white, the labels show the page behind them, and the
// check boxes are the tree's own tick boxes (the style's come out black).
QString barStyleSheet()
{
    // An empty field shows its hint in grey (the rule is looked at again
    // whenever the text changes, see makeEdit).
    return QStringLiteral("QLineEdit, QDateEdit { background: white; color: black; }\n"
                          "QLineEdit[text=\"\"] { color: grey; }\n"
                          "QLabel, QCheckBox { background: transparent; }\n")
        + tickBoxStyleSheet().replace(QLatin1String("QTreeView::indicator"), QLatin1String("QCheckBox::indicator"));
}

QLineEdit *makeEdit(QWidget *parent, const char *name, const QString &placeholder)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(true);
    // The style works out a rule such as [text=""] only when it polishes a widget; without this
    // call the first typed characters would stay grey.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { edit->style()->polish(edit); });
    return edit;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    // A text 70 pixels wide gives a least width of 70 + 2 * 8 = 86; the layout may still make the
    // button wider.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(text) + 2 * kButtonTextPadding);
    return button;
}

QDateEdit *makeDateEdit(QWidget *parent, const char *name, const QDate &date)
{
    auto *edit = new QDateEdit(date, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    // Starts greyed out because the "日期" box starts unticked; after that the box's toggled signal
    // keeps both date fields in step with it.
    edit->setEnabled(false);
    return edit;
}

} // namespace

// The bar keeps only a reference to the state and a pointer to the tree, so both must outlive its
// last use. The tree needs no model yet, since its rows are first touched in showRows().
FilterBar::FilterBar(EngineState &state, QTreeView *tree, QWidget *parent) : QWidget(parent), state_(state), tree_(tree)
{
    setObjectName(QStringLiteral("filterBar"));
    setStyleSheet(barStyleSheet());

    nameEdit_ = makeEdit(this, "filterNameEdit", tr("文件名，如 *.jpg 或 合同"));
    minimumSizeEdit_ = makeEdit(this, "filterMinimumSize", tr("最小，如 100KB"));
    maximumSizeEdit_ = makeEdit(this, "filterMaximumSize", tr("最大，如 5MB"));
    minimumSizeEdit_->setFixedWidth(kSizeEditWidth);
    maximumSizeEdit_->setFixedWidth(kSizeEditWidth);
    datesBox_ = new QCheckBox(tr("日期"), this);
    datesBox_->setObjectName(QStringLiteral("filterDates"));
    const QDate today = QDate::currentDate();
    firstDateEdit_ = makeDateEdit(this, "filterFirstDate", today.addYears(-1));
    lastDateEdit_ = makeDateEdit(this, "filterLastDate", today);
    deletedOnlyBox_ = new QCheckBox(tr("只显示已删除的文件"), this);
    deletedOnlyBox_->setObjectName(QStringLiteral("filterDeletedOnly"));
    applyButton_ = makeButton(this, "filterApplyButton", tr("筛选"));
    clearButton_ = makeButton(this, "filterClearButton", tr("清除"));
    tickButton_ = makeButton(this, "tickMatchesButton", tr("勾选全部匹配项"));

    // Three short rows, so the bar fits the window at its first size:
    // the name and the commands, the types, the ranges.
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    auto *nameRow = new QHBoxLayout();
    nameRow->addWidget(nameEdit_, 1);
    nameRow->addWidget(applyButton_);
    nameRow->addWidget(clearButton_);
    nameRow->addWidget(tickButton_);
    auto *typeRow = new QHBoxLayout();
    typeRow->addWidget(new QLabel(tr("类型"), this));
    // Each box is kept in groupBoxes_ beside its group, and filterOfFields(), clearFilter() and
    // the tab order all walk that list. The object name ends in the enum's number, so renumbering
    // the groups renames the boxes.
    for (const TypeGroup group : allTypeGroups()) {
        auto *box = new QCheckBox(typeGroupName(group), this);
        box->setObjectName(QStringLiteral("filterGroup%1").arg(int(group)));
        groupBoxes_.emplace_back(group, box);
        typeRow->addWidget(box);
    }
    typeRow->addSpacing(12);
    typeRow->addWidget(deletedOnlyBox_);
    typeRow->addStretch(1);
    auto *rangeRow = new QHBoxLayout();
    rangeRow->addWidget(new QLabel(tr("大小"), this));
    rangeRow->addWidget(minimumSizeEdit_);
    rangeRow->addWidget(new QLabel(QStringLiteral("–"), this));
    rangeRow->addWidget(maximumSizeEdit_);
    rangeRow->addSpacing(12);
    rangeRow->addWidget(datesBox_);
    rangeRow->addWidget(firstDateEdit_);
    rangeRow->addWidget(new QLabel(QStringLiteral("–"), this));
    rangeRow->addWidget(lastDateEdit_);
    rangeRow->addStretch(1);
    rows->addLayout(nameRow);
    rows->addLayout(typeRow);
    rows->addLayout(rangeRow);

    // Tab goes through the bar in the order a search is made.
    QWidget *previous = nameEdit_;
    std::vector<QWidget *> order = {applyButton_, clearButton_, tickButton_};
    for (const auto &entry : groupBoxes_)
        order.push_back(entry.second);
    for (QWidget *next : std::initializer_list<QWidget *>{deletedOnlyBox_, minimumSizeEdit_, maximumSizeEdit_,
                                                          datesBox_, firstDateEdit_, lastDateEdit_})
        order.push_back(next);
    // setTabOrder() links just two widgets at a time, so the list is chained pair by pair, from
    // the name field to the last date.
    for (QWidget *next : order) {
        setTabOrder(previous, next);
        previous = next;
    }

    // Ctrl+F anywhere in the window goes to the name field.
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        nameEdit_->setFocus(Qt::ShortcutFocusReason);
        nameEdit_->selectAll();
    });
    // setChecked() emits toggled as well when it changes the box, so clearFilter() greys the dates
    // out again through these two connections.
    connect(datesBox_, &QCheckBox::toggled, firstDateEdit_, &QWidget::setEnabled);
    connect(datesBox_, &QCheckBox::toggled, lastDateEdit_, &QWidget::setEnabled);
    connect(nameEdit_, &QLineEdit::returnPressed, this, &FilterBar::applyFilter);
    connect(minimumSizeEdit_, &QLineEdit::returnPressed, this, &FilterBar::applyFilter);
    connect(maximumSizeEdit_, &QLineEdit::returnPressed, this, &FilterBar::applyFilter);
    // Enter in a date field applies the filter as in the other fields (the
    // field's own line edit says so; leaving the field does not).
    for (QDateEdit *edit : {firstDateEdit_, lastDateEdit_})
        if (auto *line = edit->findChild<QLineEdit *>())
            connect(line, &QLineEdit::returnPressed, this, &FilterBar::applyFilter);
    connect(applyButton_, &QPushButton::clicked, this, &FilterBar::applyFilter);
    connect(clearButton_, &QPushButton::clicked, this, &FilterBar::clearFilter);
    connect(tickButton_, &QPushButton::clicked, this, &FilterBar::tickMatches);
}

// Starts from what the name pattern gives and adds the boxes, sizes and dates to it. An empty
// result means that a size could not be read and the person has already been told, so callers stop
// without a message of their own.
std::optional<RowFilter> FilterBar::filterOfFields() const
{
    RowFilter filter = filterFromPattern(nameEdit_->text());
    for (const auto &[group, box] : groupBoxes_)
        if (box->isChecked())
            filter.groups.push_back(group);
    // Both size fields go through the same steps, each with a pointer to the bound it fills. With
    // "100KB" in the first field and nothing in the second, only minimumBytes is set here.
    for (const auto &[edit, bound] :
         {std::pair{minimumSizeEdit_, &filter.minimumBytes}, std::pair{maximumSizeEdit_, &filter.maximumBytes}}) {
        const QString text = edit->text().trimmed();
        if (text.isEmpty())
            continue;
        const std::optional<uint64_t> bytes = parseByteCount(text);
        if (!bytes) {
            state_.ui->setStatus(tr("大小“%1”看不懂：请写成 500、100KB、1.5MB 或 2GB").arg(text));
            return std::nullopt;
        }
        *bound = bytes;
    }
    // The date fields hold a range from the start, one year back to today, so they count only
    // while the box is ticked; otherwise older files would drop out unasked.
    if (datesBox_->isChecked()) {
        filter.firstDate = firstDateEdit_->date();
        filter.lastDate = lastDateEdit_->date();
    }
    filter.deletedOnly = deletedOnlyBox_->isChecked();
    return filter;
}

void FilterBar::showRows(const RowFilter &filter)
{
    // Remembered before the check below, so shownFilter() answers with this filter even when the
    // tree holds another model and no row is touched.
    shown_ = filter;
    QStandardItemModel *model = state_.resultModel.get();
    // Row indexes mean something only to a view that shows their own model.
    if (tree_->model() != model)
        return;
    const bool everyRow = filter.isEmpty();
    forEachFilteredRow(model, RowMatcher(filter), [this, everyRow](QStandardItem *row, bool shown) {
        const QModelIndex index = row->index();
        // An empty filter unhides every row whatever the matcher says, and no folder is opened for
        // it.
        const bool hide = !everyRow && !shown;
        // The hidden state is set only where it changes, since each setRowHidden() makes the view
        // lay out its rows again, which adds up in a large tree.
        if (tree_->isRowHidden(index.row(), index.parent()) != hide)
            tree_->setRowHidden(index.row(), index.parent(), hide);
        // The folders that hold matches are opened, so the matches show.
        if (!everyRow && shown && row->hasChildren())
            tree_->expand(index);
    });
}

void FilterBar::applyFilter()
{
    const std::optional<RowFilter> filter = filterOfFields();
    // The fields are read before idle is looked at, so an unreadable size is reported even while a
    // command runs.
    if (!filter || state_.idle == 0)
        return;
    const FilterResult result = runRowFilter(state_, *filter);
    // A run that was stopped still has its rows filtered. Only when nothing ran do the rows and
    // shown_ stay as they were.
    if (result.outcome != CommandOutcome::NotRun)
        showRows(*filter);
}

void FilterBar::clearFilter()
{
    nameEdit_->clear();
    for (const auto &entry : groupBoxes_)
        entry.second->setChecked(false);
    minimumSizeEdit_->clear();
    maximumSizeEdit_->clear();
    datesBox_->setChecked(false);
    deletedOnlyBox_->setChecked(false);
    // While a command runs only the fields are emptied; the rows go on showing the filter kept in
    // shown_.
    if (state_.idle == 0)
        return;
    // The outcome is not looked at: an empty filter leaves no row hidden, whatever the run did.
    runRowFilter(state_, RowFilter{});
    showRows(RowFilter{});
}

void FilterBar::tickMatches()
{
    const std::optional<RowFilter> filter = filterOfFields();
    if (!filter || state_.idle == 0)
        return;
    // An empty filter lets every row through, so its matches would be the whole result; the person
    // is asked for a name or a type instead.
    if (filter->isEmpty()) {
        state_.ui->setStatus(tr("先在上面写下要找的文件名，或选一种类型，再勾选匹配项"));
        return;
    }
    const FilterResult found = runRowFilter(state_, *filter);
    if (found.outcome == CommandOutcome::NotRun)
        return;
    showRows(*filter);
    // After a stop the matches may be incomplete. They are shown but not ticked, so that the ticks
    // are not taken for the full set.
    if (found.outcome == CommandOutcome::Stopped)
        return;
    tickMatchingFiles(state_, *filter);
}
