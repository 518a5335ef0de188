// Everything the program knows during one run: the drive the disk-level
// commands read, the disk list, the result tree with its volumes (each
// owns what reading it needs; there is no current volume) and the flags
// and results the commands share. The main window owns one; the
// command-line tool owns one too.
#pragma once

#include "disk/partitions.h"
#include "engine/folder_visits.h"
#include "engine/preview_files.h"
#include "engine/record_table.h"
#include "engine/result_model.h"
#include "engine/user_interface.h"
#include "ntfs/extents.h"
#include "platform/disk_reader.h"
#include "platform/drives.h"
#include "platform/mounts.h"
#include "volume/record_read_ahead.h"
#include "volume/volume.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

struct EngineState {
    EngineState(UserInterface *userInterface, DriveTable *driveTable, MountServices *mountServices)
        : ui(userInterface), drives(driveTable), mounts(mountServices), resultModel(std::make_unique<ResultModel>())
    {
    }

    // Seams to the user and to the platform; not owned.
    UserInterface *ui;
    DriveTable *drives;
    MountServices *mounts;

    // 1 while no command runs; commands test it and hold a BusyScope
    // (engine/busy_scope.h) while they work.
    int idle = 1;
    // The running command was asked to stop (seen after an event pump): its
    // loops end at their next turn and keep what they finished (rows listed,
    // files written whole). Cleared when the next command starts.
    bool stopping = false;

    // The result tree (ten columns).
    std::unique_ptr<QStandardItemModel> resultModel;

    // The drive the disk-level commands (the disk list, a scan, the
    // searches) read; each volume of the tree keeps its own handle
    // (Volume::drive), which a scan shares with this one.
    DiskReader driveHandle;

    // The disk list: partition rows first, then disk rows.
    QStringList diskRows;
    std::vector<PartitionInfo> partitions;
    std::vector<PhysicalDiskInfo> physicalDisks;
    QString usedDriveLetters;

    int32_t scannedDiskNumber = 0;
    QString scannedDriveLetter;

    // File-type icons already made, by the part of the file name that
    // decides the type (see fileRowIcon): listing a big folder makes one
    // temporary file per type instead of one per row.
    QHash<QString, QIcon> fileIconCache;

    // The volumes of the result tree, by the key their top-level rows
    // keep (see rowVolume); emptied with the tree.
    VolumeTable volumes;
    std::vector<PartitionInfo> tablePartitions;

    int32_t searchResultMode = 0;

    // The size command's total of the ticked rows (0: not measured, or
    // measured again), and the files (records with data) in it: what a
    // copy will write.
    uint64_t selectionTotal = 0;
    uint64_t selectionFileCount = 0;
    int32_t sizeCalcEnabled = 1;
    int32_t sizeMode = 0;
    int32_t listedEntries = 0;

    // The last deleted-file detection's record table (by record number)
    // and the records of its recycle bins: "$R…" data files (never
    // below record 21) and "$I…" information files.
    RecordTable recordTable;
    std::vector<uint32_t> recycleDataRecords;
    std::vector<uint32_t> recycleInfoRecords;

    // The file last clicked in the result tree and its preview file.
    PreviewState preview;

    // When a folder listing last ran the toolkit's event pump: the listing
    // pumps at most every few milliseconds, not once per row.
    QElapsedTimer sinceListingPump;
    // A command that is short as a rule (listing one folder) shows the
    // scan progress window, with its "取消", only once it has run for a
    // while: the clock runs from its start (see pumpEvents).
    QElapsedTimer lateScanProgress;
    bool lateScanProgressShown = false;
    // Folder rows whose listing was stopped: they hold the rows listed
    // before the stop, and are listed afresh when opened again.
    std::set<QPersistentModelIndex> partlyListed;
};
