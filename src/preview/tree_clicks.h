// The result tree's mouse handlers, engine side: the window's slots call
// these with the model index of the clicked cell.
#pragma once

#include "engine/engine_state.h"

#include <QModelIndex>

// The MFT map of the volume that holds `index`: the map kept for the
// index's top-level row in state.foundPartitions (by row number) becomes
// state.mftExtents; a row past the end of the list keeps the current map.
void selectVolumeExtents(EngineState &state, const QModelIndex &index);

// A double click on a row of the result tree (index of any cell of the
// row, in state.resultModel): the first double click on a row lists its
// record's children under it and marks it read ("Y"); later ones do
// nothing. A ticked row's new children are born ticked. Ignored while
// another command runs.
void on_treeView_doubleClicked(EngineState &state, const QModelIndex &index);
