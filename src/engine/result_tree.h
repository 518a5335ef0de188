// The ten-column result tree: volumes at the top, folders and files below.
// A row is addressed by its column-0 item and its parent; the other
// columns hold decimal text that the commands parse back.
#pragma once

#include "engine/engine_state.h"
#include "engine/folder_visits.h"
#include "ntfs/record_times.h"

#include <QIcon>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QStandardItem>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <utility>

enum ResultColumn : int {
    ColName = 0,           // icon and name
    ColSize = 1,           // file size text
    ColCreated = 2,        // creation time (hidden)
    ColFileSystem = 3,     // "NTFS" on volume rows only (hidden)
    ColPartitionStart = 4, // partition start sector (hidden)
    ColMftStart = 5,       // MFT start relative to the partition (hidden)
    ColRecordNumber = 6,   // MFT record number (hidden)
    ColClusterSectors = 7, // sectors per cluster (hidden)
    ColRead = 8,           // volume tag, or "N"/"Y" on folders (hidden)
    ColAccessed = 9,       // last-access time
    ResultColumnCount = 10
};

// Column 8 of a volume row: how the volume was read. "删" a sound MFT read
// through its own map, "格" a quick-formatted volume rebuilt from its old
// MFT, "修" a damaged boot sector or MFT start worked around, "寻" a volume
// the lost-partition search found.
inline const QString kSoundTag = QStringLiteral("删");
inline const QString kFormattedTag = QStringLiteral("格");
inline const QString kRepairedTag = QStringLiteral("修");
inline const QString kFoundVolumeTag = QStringLiteral("寻");

// Top-level rows that collect files found without their folders; their
// folders exist only in the tree.
inline const QString kDeletedFilesRowName = QStringLiteral("删除过的文件");
inline const QString kLostPathRowName = QStringLiteral("丢失路径的目录");
// The top-level row of the search by file type: files found by their own
// bytes, in one folder per type.
inline const QString kCarvedRowName = QStringLiteral("按类型找到的文件");

// What a top-level row stands for. Kept in the row itself, never read
// from the texts it shows.
enum class TopRowKind {
    Volume,       // a volume: its tree is read from the disk
    DeletedFiles, // "删除过的文件": deleted files of a volume under their folders
    LostPath,     // "丢失路径的目录": deleted files whose folders are gone
    Carved,       // "按类型找到的文件": files found by their bytes, no record behind them
};

// Marks top-level row `row` as a row of kind `kind` that reads the volume
// kept under `key` in state.volumes.
void setTopRow(QStandardItem *row, TopRowKind kind, VolumeKey key);
// The kind of top-level row `row` (Volume for a row never marked).
TopRowKind topRowKind(const QStandardItem *row);
// A row that collects deleted files: its folders exist only in the tree.
bool isCollectionRow(const QStandardItem *row);
// The volume that top-level row `top` reads; null when it has none. A
// command passes it down to every reader of the volume's records and
// clusters, and holds it while it reads (see VolumeTable).
std::shared_ptr<Volume> rowVolume(const EngineState &state, const QStandardItem *top);
VolumeKey rowVolumeKey(const QStandardItem *top);
// Registers `volume` in state.volumes and marks `row` as its volume row;
// returns the volume as kept.
std::shared_ptr<Volume> attachVolume(EngineState &state, QStandardItem *row, Volume volume);

// Where the file of a row that the search by file type made lies on the
// drive: kept in the row itself, never read back from its name.
struct CarvedRange {
    uint64_t byteOffset = 0; // on the drive
    uint64_t byteLength = 0;
    // The times of the index entry that gave the file its name, which the
    // copy gives the file; none for a file with a generated name.
    std::optional<RecordTimes> times;
};
void setCarvedRange(QStandardItem *row, CarvedRange range);
// The range of such a row; none for every other row.
std::optional<CarvedRange> carvedRange(const QStandardItem *row);

// Widths the tree view gives the columns (0: hidden).
int resultColumnWidth(int column);
// Header labels, in column order.
QStringList resultHeaders();

// Clears the tree and sets its ten headers again; the user interface then
// attaches it to its view and applies the widths.
void resetResultTree(EngineState &state);

using ColumnTexts = std::initializer_list<std::pair<ResultColumn, QString>>;

// Appends a top-level row: `item` in column 0 and the given texts in the
// other columns. Returns `item`.
QStandardItem *addVolumeRow(QStandardItemModel *model, QStandardItem *item, ColumnTexts columns);
// Appends `item` under `parent` with the given texts in the other columns:
// kept by `item` itself when it is a name cell (engine/result_model.h),
// else in cells of their own. A column whose text is empty gets no item.
// Returns `item`.
QStandardItem *addChildRow(QStandardItem *parent, QStandardItem *item, ColumnTexts columns);

// A file row under `parent`: a name cell with the icon of its type, the
// name, the given columns; checkable.
QStandardItem *addFileRow(EngineState &state, QStandardItem *parent, const QString &name, ColumnTexts columns);
// A folder row under `parent`: a name cell with the folder icon, the name,
// the given columns; checkable and tristate.
QStandardItem *addFolderRow(EngineState &state, QStandardItem *parent, const QString &name, ColumnTexts columns);

// Text of a column of the row whose column-0 item is `item`, wherever the
// row keeps it; empty when the row has none there.
QString rowText(const QStandardItem *item, ResultColumn column);
// The same column parsed as a 64-bit signed number, for the columns whose
// values fit 32 bits (record numbers, sectors per cluster); text that is
// not a number, or a number that does not fit 32 bits, reads as 0.
int32_t rowNumber(const QStandardItem *item, ResultColumn column);
// A sector column (partition or MFT start), parsed as a 64-bit number: a
// partition past sector 2^31 (any later partition of a disk over 1 TiB)
// keeps its start. Text that is not a number reads as 0; a negative
// number is taken modulo 2^64, as the sector arithmetic wraps.
uint64_t rowSector(const QStandardItem *item, ResultColumn column);
// Sets a column of the row whose column-0 item is `item`.
void setRowText(QStandardItem *item, ResultColumn column, const QString &text);

// Lets the toolkit process pending events once and notes a stop the person
// asked for meanwhile in state.stopping. Whether the command may go on.
// Shows the scan progress window when state.lateScanProgress says a short
// command has run long enough to need it.
bool pumpEvents(EngineState &state);

// Lets the toolkit process pending events once (see pumpEvents), then finds `item` again
// through `where` (its persistent index, taken before): the pump may have
// let another command rebuild the tree. Null when the row is gone. An item
// outside any model is returned as it is.
QStandardItem *pumpEventsAndRefind(EngineState &state, QStandardItem *item, const QPersistentModelIndex &where);

// The drives (disk numbers) that the volumes of the tree's top-level rows
// read, or only those of rows that are ticked (fully or partly).
std::set<int> treeDiskNumbers(const EngineState &state, bool tickedOnly);

// Lets the toolkit process pending events, at most every 50 ms (long loops
// that show a row or a record at a time call it each time: a pump per row
// would cost more than the rows). Whether the command may go on.
bool pumpEventsSpaced(EngineState &state);

// Hands each child row (column 0) of `item` to `visit`, in row order. The
// events are pumped before each child and `item` found again through its
// index (see pumpEventsAndRefind); the walk ends when the row is gone,
// has fewer rows than the walk has reached, or the command is stopping.
void forEachChildRow(EngineState &state, QStandardItem *item, const std::function<void(QStandardItem *)> &visit);

// The top-level row (column 0) of any index of the tree.
QModelIndex partitionRowIndex(const QModelIndex &index);
// A top-level row is a volume row exactly when its column 3 reads "NTFS".
bool isVolumeRow(const QStandardItem *item);

// The folder rows one command opens (the listing of every folder): each
// folder record once per volume row. A row whose record one of its own
// ancestors below the volume row stands for too (a directory loop), or
// that names a folder opened already in its volume (a damaged index), is
// passed over; a tree of such rows would otherwise grow without end. The
// roots count as opened: the scan listed them.
class FolderRowVisits {
public:
    explicit FolderRowVisits(const QStandardItemModel &model);
    // True the first time the folder of `row` is to be opened.
    bool firstOpening(const QStandardItem *row);

private:
    FolderVisits visits_;
};
