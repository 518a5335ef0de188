// Listing a volume's folders into the result tree: the visitor of the
// folder walk (engine/folder_walk.h) that makes rows.
#pragma once

#include "engine/engine_state.h"
#include "engine/folder_walk.h"

#include <cstdint>

class QStandardItem;

struct ListingOptions {
    // `row` stands for the record itself (a double-clicked row): no row is
    // made for it. The root directory's row is always its own.
    bool givenRowIsRecord = false;
    // Every folder below is listed too, each row born read ("Y"); else the
    // children get rows of their own (fillChildRow), folders unread ("N").
    bool wholeTree = false;
    // The new rows are born ticked (the folder listed was ticked).
    bool ticked = false;
    // Folder levels above the record (see walkRecord).
    int32_t depth = 0;
};

// Lists record `record` of `volume` under `row`: a folder's children get
// rows, in batches whose records are read ahead; a file record makes its
// row checkable (or gets a row). Nothing without a row.
void listRecord(EngineState &state, QStandardItem *row, Volume &volume, RecordNumber record,
                const ListingOptions &options = {});
