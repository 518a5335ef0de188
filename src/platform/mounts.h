// What the operating system knows about mounted volumes: the registry of
// mounted devices and the logical drives. Linux has neither, so the system
// implementation reports none; tests supply their own.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct MountedDeviceValue {
    QString name;    // such as "\DosDevices\C:"
    QByteArray data; // binary data of the value
};

struct LogicalDrive {
    enum class Type { Removable, Fixed, Ram, Network, CdRom, Other };
    QString rootPath; // such as "C:\"
    Type type = Type::Other;
    uint64_t totalBytes = 0;
};

class MountServices {
public:
    virtual ~MountServices() = default;
    // Number of values under the mounted-devices key (<= 0: none).
    virtual int mountedDeviceCount() = 0;
    // Whether the mounted-devices key opens for reading.
    virtual bool openMountedDevices() = 0;
    // Value i of the key; none when it cannot be read.
    virtual std::optional<MountedDeviceValue> mountedDevice(int index) = 0;
    // The logical drives, in the platform's order.
    virtual std::vector<LogicalDrive> logicalDrives() = 0;
};

// The running system's services: no registry, no drive letters.
class SystemMountServices : public MountServices {
public:
    int mountedDeviceCount() override { return 0; }
    bool openMountedDevices() override { return true; }
    std::optional<MountedDeviceValue> mountedDevice(int) override { return std::nullopt; }
    std::vector<LogicalDrive> logicalDrives() override { return {}; }
};
