// The result tree's mouse handlers, engine side: the window's slots call
// these with the model index of the clicked cell.
#pragma once

#include "engine/engine_state.h"

#include <QModelIndex>

// A double click on a row of the result tree (index of any cell of the
// row, in state.resultModel): the first double click on a row lists its
// record's children under it and marks it read ("Y"); later ones do
// nothing. A ticked row's new children are born ticked. Ignored while
// another command runs.
void on_treeView_doubleClicked(EngineState &state, const QModelIndex &index);
