// The result tree's filter as commands: finding the matching files in
// every folder, opened or not, showing them with the folders above them,
// and ticking them. The window's filter bar and salvagent-cli's `filter`,
// `tree` and `tick-matches` share these.
#pragma once

#include "engine/command_result.h"
#include "engine/engine_state.h"
#include "filter/row_filter.h"

#include <functional>
#include <vector>

class QStandardItem;
class QStandardItemModel;

// What a filter command came to, and how many files match.
struct FilterResult {
    CommandOutcome outcome = CommandOutcome::NotRun;
    int matchingFiles = 0;
};

// Lists every folder row of the tree not read yet ("N"), as a double click
// on each would, again and again until none is left, so that a search sees
// every file: each folder record once per volume (a folder that a damaged
// index names again is passed over). The scan progress window shows the
// folders listed, and its "取消" stops the walk; what was listed stays.
// Refused while another command runs.
CommandOutcome listUnopenedFolders(EngineState &state);

// The filter command: with a filter that asks for anything, first lists
// what the search needs (the unopened folders; for deleted files only,
// the deleted files of every volume that was not searched for them yet),
// then counts the matching files and says so on the status line. An empty
// filter lists nothing.
FilterResult runRowFilter(EngineState &state, const RowFilter &filter);

// Hands every row of the tree (column-0 items, top-level rows included)
// to `visit` with whether the filter shows it: a matching file row, or a
// row with one below it. A row is handed on after the rows below it.
// Returns the number of matching files.
int forEachFilteredRow(QStandardItemModel *model, const RowMatcher &matcher,
                       const std::function<void(QStandardItem *row, bool shown)> &visit);

// The matching file rows, in tree order.
std::vector<QStandardItem *> matchingFileRows(QStandardItemModel *model, const RowMatcher &matcher);

// "勾选全部匹配项": ticks every matching file row (other ticks stay as they
// are) and gives the folders and volumes above them their combined state,
// as ticking each by hand would. Refused while another command runs.
FilterResult tickMatchingFiles(EngineState &state, const RowFilter &filter);
