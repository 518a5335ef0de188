// The record table of a volume's deleted-file detection: one entry per MFT
// record number, filled by one pass over every record, then read by the
// placing of deleted records, the recycle-bin path repair and the listing
// of a recycle bin's deleted files.
#pragma once

#include <QString>
#include <cstdint>

class QStandardItem;

struct RecordEntry {
    // -1 until the record was read, else its header flags (0 deleted file,
    // 1 file, 2 deleted directory, 3 directory).
    int32_t flags = -1;
    // Parent directory's record number, from $FILE_NAME; 0 until set.
    uint32_t parent = 0;
    // Data size (48 bits); 0 until set.
    uint64_t size = 0;
    QString name;
    // The result-tree row made for the record. Valid only while the tree
    // that holds it lives: resetting the tree empties the table.
    QStandardItem *row = nullptr;
};
