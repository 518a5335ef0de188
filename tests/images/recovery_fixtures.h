// The recovery volumes of make-recovery-volumes.sh for the copy, size and
// preview tests: building them, their manifests, the record number of each
// path (The Sleuth Kit's fls as the oracle), an engine state that reads
// one of them, and result-tree rows made by hand for a volume.
#pragma once

#include "platform/disk_reader.h"
#include "engine/engine_state.h"
#include "engine/headless_ui.h"
#include "ntfs/boot_sector.h"
#include "platform/drives.h"
#include "engine/extent_map.h"
#include "engine/result_tree.h"
#include "support/test_support.h"

#include <QCryptographicHash>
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

inline QString imageFolder() { return buildPath(QStringLiteral("test-images/recovery")); }
// The images are named by their cluster size, and "list" for the one with
// a file whose runlist spans several records.
inline QString imageKey(int clusterBytes) { return QString::number(clusterBytes); }
inline const QString kListImage = QStringLiteral("list");
inline QString imagePath(const QString &key) { return imageFolder() + QStringLiteral("/recovery-%1.img").arg(key); }
inline QString imagePath(int clusterBytes) { return imagePath(imageKey(clusterBytes)); }

// Builds the images once (the script reuses them); empty text when they
// are there, else why they cannot be built.
inline QString ensureImages()
{
    if (!runningAsRoot())
        return QStringLiteral("the images need root for their ntfs-3g mount");
    for (const char *tool : {"mkntfs", "ntfs-3g", "sfdisk", "fls", "convert", "openssl"})
        if (!haveTool(QString::fromLatin1(tool)))
            return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
    const ToolResult built = runTool(QStringLiteral("bash"),
                                     {sourcePath(QStringLiteral("tests/images/make-recovery-volumes.sh")), imageFolder()});
    if (built.exitCode != 0)
        return QStringLiteral("make-recovery-volumes.sh failed: ") + QString::fromUtf8(built.err);
    return QString();
}

struct ManifestEntry {
    bool folder = false;
    uint64_t size = 0;
    QByteArray sha256; // hex
    QString path;      // relative to the volume root
};

inline std::vector<ManifestEntry> manifest(const QString &key)
{
    std::vector<ManifestEntry> entries;
    QFile file(imageFolder() + QStringLiteral("/recovery-%1.manifest").arg(key));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 2 && f[0] == "d")
            entries.push_back({true, 0, {}, QString::fromUtf8(f[1])});
        else if (f.size() == 4 && f[0] == "f")
            entries.push_back({false, f[1].toULongLong(), f[2], QString::fromUtf8(f[3])});
    }
    return entries;
}
inline std::vector<ManifestEntry> manifest(int clusterBytes) { return manifest(imageKey(clusterBytes)); }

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
inline Layout layout(int clusterBytes) { return layout(imageKey(clusterBytes)); }

// Record number of every live file and folder, by path, as fls lists them.
inline std::map<QString, uint32_t> recordNumbers(const QString &key)
{
    std::map<QString, uint32_t> records;
    const Layout l = layout(key);
    const ToolResult listed = runTool(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-u"),
                                                              QStringLiteral("-o"), QString::number(l.startSector),
                                                              imagePath(key)});
    for (const QByteArray &line : listed.out.split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab < 0 || line.contains(" * "))
            continue;
        const QList<QByteArray> head = line.left(tab).split(' ');
        const QString path = QString::fromUtf8(line.mid(tab + 1));
        if (head.size() < 2 || path.contains(QLatin1Char(':')))
            continue;
        records[path] = head.last().split('-').first().toUInt();
    }
    return records;
}
inline std::map<QString, uint32_t> recordNumbers(int clusterBytes) { return recordNumbers(imageKey(clusterBytes)); }

inline QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// An engine state whose drive 0 is the image, with the volume's MFT mapped
// (as the scan leaves it in mftExtents).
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
        buildExtentMap(state, where.startSector, geometry.mftSector, geometry.sectorsPerCluster);
        mftRelativeSector = geometry.mftRelativeSector;
    }
    int64_t mftRelativeSector = 0;
};

// A volume row as the scan makes it: checkable, tristate, "NTFS", the
// start, the MFT start, the sectors per cluster and the tag.
inline QStandardItem *addVolume(VolumeSession &session, const QString &name, const QString &tag = QStringLiteral("删"))
{
    auto *item = new QStandardItem(name);
    item->setCheckable(true);
    item->setUserTristate(true);
    return addVolumeRow(session.state.resultModel.get(), item,
                        {{ColFileSystem, QStringLiteral("NTFS")},
                         {ColPartitionStart, QString::number(session.where.startSector)},
                         {ColMftStart, QString::number(session.mftRelativeSector)},
                         {ColClusterSectors, QString::number(session.where.sectorsPerCluster)},
                         {ColRead, tag}});
}

// A row of deleted files of kind `kind`, as the deleted-file search adds
// it after the volume's row.
inline QStandardItem *addCollection(VolumeSession &session, TopRowKind kind)
{
    QStandardItem *row = addVolume(
        session, kind == TopRowKind::DeletedFiles ? kDeletedFilesRowName : kLostPathRowName, QString());
    setTopRow(row, kind, VolumeKey{});
    return row;
}

// A folder or file row under `parent` for record `recordNumber`.
inline QStandardItem *addRow(QStandardItem *parent, const QString &name, uint32_t recordNumber, bool folder)
{
    auto *item = new QStandardItem(name);
    item->setCheckable(true);
    if (folder)
        item->setUserTristate(true);
    return addChildRow(parent, item,
                       {{ColRecordNumber, QString::number(recordNumber)},
                        {ColRead, folder ? QStringLiteral("N") : QString()}});
}

// Every file below `folder` of the destination, by path relative to it.
inline std::map<QString, QString> filesBelow(const QString &folder)
{
    std::map<QString, QString> files;
    const QDir root(folder);
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QDir dir(pending.takeFirst());
        for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (info.isDir() && !info.isSymLink())
                pending.append(info.filePath());
            files[root.relativeFilePath(info.filePath())] = info.isDir() ? QStringLiteral("d") : info.filePath();
        }
    }
    return files;
}

} // namespace recovery
