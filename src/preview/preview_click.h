// A click on a row of the result tree: a picture or text file is written
// to its preview file and the preview window is shown.
#pragma once

#include "engine/engine_state.h"
#include "engine/preview_files.h"

#include <QModelIndex>

// The click on a tree cell. Runs only while idle. Sets state.preview's name
// (the row's name) and suffix (the part after its last ".", lower case);
// for one of the thirteen picture and text suffixes on an NTFS volume, the
// row's record is written to its preview file (previewRecord) and the
// preview window is shown.
void on_treeView_clicked(EngineState &state, const QModelIndex &index);
