// Ticks in the result tree: ticking a volume or folder ticks everything
// under it, and every row above shows whether all, some or none of its
// children are ticked.
#pragma once

#include "engine/engine_state.h"

class QStandardItem;

// Runs for every change of an item of the result model. Does nothing while
// a command runs (`idle` 0), which also swallows the changes it makes itself.
// A click on a box reaches it as ticked or unticked only: the model turns
// the partial state a click would step a folder's box to into ticked
// (ResultModel::setData).
void onResultItemChanged(EngineState &state, QStandardItem *item);

// Ticks (or clears) every user-checkable item of the subtree, children in
// column 0 first, the item itself last.
void setSubtreeChecked(QStandardItem *item, bool checked);

// From the item up to its top-level row: each parent gets the combined
// state of its children (partial only where the parent is tristate).
void propagateCheckUpward(QStandardItem *item);

// Whether an item takes the partial state (folders and volumes).
bool isTristateItem(const QStandardItem *item);

// Check state as a number: 0 unchecked, 1 partial, 2 checked; anything
// that is not a number (an item that never had a check box) counts as 0.
int checkValue(const QStandardItem *item);

// The top-level row (column 0) of an item.
QStandardItem *topLevelItem(QStandardItem *item);
