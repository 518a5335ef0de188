// The machine's physical drives, as the rest of the program sees them:
// drive n of a drive table, opened read-only.
#pragma once

#include "platform/block_source.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// Geometry as a drive reports it: whole cylinders of 255 tracks of 63 sectors.
struct DriveGeometry {
    int64_t cylinders = 0;
    uint32_t tracksPerCylinder = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 0;
};

// Drives are numbered 0..kMaxDrives-1; the disk list tries each number.
constexpr int kMaxDrives = 20;

class DriveTable {
public:
    virtual ~DriveTable() = default;
    // Opens drive `diskNumber` read-only; null when it does not exist or
    // cannot be opened.
    virtual std::unique_ptr<BlockSource> open(int diskNumber) = 0;
    // Path of drive `diskNumber`, or an empty text.
    virtual QString path(int diskNumber) const = 0;
    // Why the last open of drive `diskNumber` failed, as the system says it
    // ("No such file or directory"); empty when it opened, when no drive
    // has that number, or when the table cannot tell.
    virtual QString openFailure(int diskNumber) const
    {
        (void)diskNumber;
        return {};
    }
};

// Geometry derived from a byte size: 255 x 63 sectors per cylinder, whole
// cylinders only, 512-byte sectors.
DriveGeometry geometryFromByteSize(uint64_t byteSize);

// Drive table over the files or devices named on the command line, in
// order, or — when none is named — the machine's whole-disk block devices.
class SystemDriveTable : public DriveTable {
public:
    // `named` empty: list /sys/block. Drives named but not openable keep
    // their numbers; whoever opens them learns why through openFailure.
    explicit SystemDriveTable(const QStringList &named = {});
    std::unique_ptr<BlockSource> open(int diskNumber) override;
    QString path(int diskNumber) const override;
    QString openFailure(int diskNumber) const override;
    const QStringList &paths() const { return paths_; }

    // Whole-disk block devices under `sysBlock`, sorted, without ram/zram
    // devices and loop devices that have no backing file, at most kMaxDrives.
    static QStringList wholeDiskDevices(const QString &sysBlock = QStringLiteral("/sys/block"));

private:
    QStringList paths_;
    // The reason the last open of each drive failed; empty after a success.
    QStringList openFailures_;
    // The drives are the machine's own, not named on the command line.
    bool listedBySystem_ = false;
};

// Opens a device or file read-only; null (with errno kept) when it fails.
std::unique_ptr<BlockSource> openReadOnly(const QString &path, QString *error = nullptr);
