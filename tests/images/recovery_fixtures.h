// The recovery volumes of make-recovery-volumes.sh for the copy, size and
// preview tests: building them, their manifests, the record number of each
// path (The Sleuth Kit's fls as the oracle), an engine state that reads
// one of them, and result-tree rows made by hand for a volume. What a
// copy left is read with filesBelow(folder, Below::FilesAndFolders).
#pragma once

#include "engine/engine_state.h"
#include "engine/extent_map.h"
#include "engine/headless_ui.h"
#include "engine/result_tree.h"
#include "ntfs/boot_sector.h"
#include "platform/disk_reader.h"
#include "platform/drives.h"
#include "support/files.h"
#include "support/image_sets.h"
#include "support/sleuthkit.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardItem>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace recovery {

inline const std::vector<int> kClusterSizes = {4096, 512, 65536};

// The images of make-recovery-volumes.sh.
inline const ImageSet kImages{QStringLiteral("make-recovery-volumes.sh"),
                              QStringLiteral("recovery"),
                              {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                               QStringLiteral("fls"), QStringLiteral("convert"), QStringLiteral("openssl")}};

inline QString imageFolder()
{
    return ::imageFolder(kImages.folder);
}
// The images are named by their cluster size, and "list" for the one with
// a file whose runlist spans several records.
inline QString imageKey(int clusterBytes)
{
    return QString::number(clusterBytes);
}
inline const QString kListImage = QStringLiteral("list");
inline QString imagePath(const QString &key)
{
    return imageFolder() + QStringLiteral("/recovery-%1.img").arg(key);
}
inline QString imagePath(int clusterBytes)
{
    return imagePath(imageKey(clusterBytes));
}

inline std::vector<ManifestEntry> manifest(const QString &key)
{
    return treeManifest(imageFolder() + QStringLiteral("/recovery-%1.manifest").arg(key));
}
inline std::vector<ManifestEntry> manifest(int clusterBytes)
{
    return manifest(imageKey(clusterBytes));
}

// Partition start sector and sectors per cluster.
struct Layout {
    uint64_t startSector = 0;
    int sectorsPerCluster = 0;
};
inline Layout layout(const QString &key)
{
    QFile file(imageFolder() + QStringLiteral("/recovery-%1.layout").arg(key));
    Layout l;
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = file.readAll().trimmed().split(' ');
        if (f.size() == 2) {
            l.startSector = f[0].toULongLong();
            l.sectorsPerCluster = f[1].toInt();
        }
    }
    return l;
}
inline Layout layout(int clusterBytes)
{
    return layout(imageKey(clusterBytes));
}

// Record number of every live file and folder, by path, as fls lists them
// (named streams left out).
inline std::map<QString, uint32_t> recordNumbers(const QString &key)
{
    std::map<QString, uint32_t> records;
    for (const FlsEntry &entry :
         flsListing(imagePath(key), {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-u")},
                    layout(key).startSector))
        if (!entry.deleted && !entry.path.contains(QLatin1Char(':')))
            records[entry.path] = uint32_t(entry.inode);
    return records;
}
inline std::map<QString, uint32_t> recordNumbers(int clusterBytes)
{
    return recordNumbers(imageKey(clusterBytes));
}

// An engine state whose drive 0 is the image, with the volume's MFT mapped
// (as the scan leaves it in its volume; the rows addVolume makes keep it).
struct VolumeSession {
    HeadlessUi ui{nullptr};
    SystemDriveTable drives;
    SystemMountServices mounts;
    EngineState state{&ui, &drives, &mounts};
    Layout where;

    explicit VolumeSession(int clusterBytes) : VolumeSession(imageKey(clusterBytes)) {}
    explicit VolumeSession(const QString &key) : drives(QStringList{imagePath(key)}), where(layout(key))
    {
        state.driveHandle.reset(drives.open(0));
        state.scannedDiskNumber = 0;
        uint8_t boot[kSectorBytes] = {};
        state.driveHandle.readSector(sectorToByte(where.startSector), boot);
        const VolumeGeometry geometry = volumeGeometry(ByteView(boot, sizeof boot), where.startSector);
        volume = volumeOn(state.driveHandle, 0);
        volume.startSector = where.startSector;
        volume.mftRelativeSector = geometry.mftRelativeSector;
        volume.sectorsPerCluster = geometry.sectorsPerCluster;
        volume.bootRecordBytes = uint32_t(bootRecordBytes(ByteView(boot, sizeof boot)));
        appendMftMap(volume.drive, volume.recordBytes(), Sector(where.startSector), Sector(geometry.mftSector),
                     geometry.sectorsPerCluster, volume.mftExtents);
        mftRelativeSector = geometry.mftRelativeSector;
    }
    int64_t mftRelativeSector = 0;
    Volume volume;
};

// A volume row as the scan makes it: checkable, tristate, "NTFS", the
// start, the MFT start, the sectors per cluster and the tag.
inline QStandardItem *addVolume(VolumeSession &session, const QString &name, const QString &tag = QStringLiteral("删"))
{
    auto *item = new QStandardItem(name);
    item->setCheckable(true);
    item->setUserTristate(true);
    QStandardItem *row = addVolumeRow(session.state.resultModel.get(), item,
                                      {{ColFileSystem, QStringLiteral("NTFS")},
                                       {ColPartitionStart, QString::number(session.where.startSector)},
                                       {ColMftStart, QString::number(session.mftRelativeSector)},
                                       {ColClusterSectors, QString::number(session.where.sectorsPerCluster)},
                                       {ColRead, tag}});
    attachVolume(session.state, row, session.volume);
    return row;
}

// A row of deleted files of kind `kind`, as the deleted-file search adds
// it after the volume's row.
inline QStandardItem *addCollection(VolumeSession &session, TopRowKind kind)
{
    QStandardItem *row =
        addVolume(session, kind == TopRowKind::DeletedFiles ? kDeletedFilesRowName : kLostPathRowName, QString());
    setTopRow(row, kind, rowVolumeKey(row));
    return row;
}

// A folder or file row under `parent` for record `recordNumber`.
inline QStandardItem *addRow(QStandardItem *parent, const QString &name, uint32_t recordNumber, bool folder)
{
    auto *item = new QStandardItem(name);
    item->setCheckable(true);
    if (folder)
        item->setUserTristate(true);
    return addChildRow(
        parent, item,
        {{ColRecordNumber, QString::number(recordNumber)}, {ColRead, folder ? QStringLiteral("N") : QString()}});
}

} // namespace recovery
