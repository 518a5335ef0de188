// The filter bar above the result tree: a name pattern, the type groups,
// a size range, a date range and "只显示已删除的文件". Applying it lists the
// folders not opened yet (with the scan progress window and its "取消"),
// hides every row that is neither a matching file nor above one, and opens
// the folders that hold matches; "勾选全部匹配项" ticks the matching files.
#pragma once

#include "engine/engine_state.h"
#include "filter/row_filter.h"

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTreeView;

class FilterBar : public QWidget {
    Q_OBJECT
public:
    FilterBar(EngineState &state, QTreeView *tree, QWidget *parent = nullptr);

    // The filter the fields describe; none, after a word on the status line,
    // when a size is not written as one.
    std::optional<RowFilter> filterOfFields() const;
    // The filter the tree shows now (empty: every row).
    const RowFilter &shownFilter() const { return shown_; }

public Q_SLOTS:
    // "筛选" (or Enter in a field): applies the fields' filter.
    void applyFilter();
    // "清除": empties the fields and shows every row again.
    void clearFilter();
    // "勾选全部匹配项": applies the fields' filter, then ticks its matches.
    void tickMatches();

private:
    // Hides the rows `filter` does not show and opens the folders above
    // the matches; an empty filter shows every row.
    void showRows(const RowFilter &filter);

    EngineState &state_;
    QTreeView *tree_;
    RowFilter shown_;

    QLineEdit *nameEdit_;
    std::vector<std::pair<TypeGroup, QCheckBox *>> groupBoxes_;
    QLineEdit *minimumSizeEdit_;
    QLineEdit *maximumSizeEdit_;
    QCheckBox *datesBox_;
    QDateEdit *firstDateEdit_;
    QDateEdit *lastDateEdit_;
    QCheckBox *deletedOnlyBox_;
    QPushButton *applyButton_;
    QPushButton *clearButton_;
    QPushButton *tickButton_;
};
