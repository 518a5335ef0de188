// Hand-made disks for the disk-list tests: a sparse in-memory disk of any
// size with byte-level writers, a drive table over such disks, and mount
// services that report what a test tells them.
#pragma once

#include "engine/engine_state.h"
#include "engine/headless_ui.h"
#include "platform/block_source.h"
#include "platform/disk_reader.h"
#include "platform/drives.h"
#include "platform/mounts.h"

#include <QByteArray>

class QApplication;
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// A disk of `sectorCount` sectors that stores only the sectors written.
// Reads past the end are short; sectors marked unreadable fail as a bad
// sector does. Every read is counted. Copies share the same sectors.
class CraftedDisk {
public:
    explicit CraftedDisk(uint64_t sectorCount) : data_(std::make_shared<Data>()) { data_->sectorCount = sectorCount; }

    void put8(uint64_t byteOffset, uint8_t value) { byteAt(byteOffset) = value; }
    void putLe(uint64_t byteOffset, uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            put8(byteOffset + i, uint8_t(value >> (8 * i)));
    }
    void put16(uint64_t byteOffset, uint16_t value) { putLe(byteOffset, value, 2); }
    void put32(uint64_t byteOffset, uint32_t value) { putLe(byteOffset, value, 4); }
    void put64(uint64_t byteOffset, uint64_t value) { putLe(byteOffset, value, 8); }
    void putBytes(uint64_t byteOffset, const QByteArray &bytes)
    {
        for (int i = 0; i < bytes.size(); ++i)
            put8(byteOffset + i, uint8_t(bytes.at(i)));
    }

    // 0x55 0xAA at the end of a boot or extended boot record.
    void bootSignature(uint64_t sector) { put16(sector * 512 + 510, 0xAA55); }
    // Entry k (0..3) of the table in `recordSector`.
    void tableEntry(uint64_t recordSector, int k, uint8_t type, uint32_t firstSector, uint32_t sectorCount)
    {
        const uint64_t entry = recordSector * 512 + 446 + 16 * uint64_t(k);
        put8(entry + 4, type);
        put32(entry + 8, firstSector);
        put32(entry + 12, sectorCount);
    }
    // Entry i of a GUID partition entry array of `entryBytes`-byte entries
    // from `arraySector` (the default layout: sector 2, 128 bytes), with
    // the basic-data type GUID, or none (an unused entry's zeros) when
    // `typed` is false.
    void gptEntry(int i, uint64_t firstSector, uint64_t lastSector, bool typed = true, uint64_t arraySector = 2,
                  uint32_t entryBytes = 128)
    {
        const uint64_t entry = arraySector * 512 + entryBytes * uint64_t(i);
        if (typed)
            putBytes(entry, QByteArray::fromHex("a2a0d0ebe5b9334487c068b6b72699c7"));
        put64(entry + 32, firstSector);
        put64(entry + 40, lastSector);
    }
    // The GUID partition table header at sector 1: where the entry array
    // lies, its entry count and entry size.
    void gptHeader(uint64_t arraySector, uint32_t entryCount, uint32_t entryBytes)
    {
        putBytes(512, QByteArray("EFI PART"));
        put64(512 + 0x48, arraySector);
        put32(512 + 0x50, entryCount);
        put32(512 + 0x54, entryBytes);
    }
    void markUnreadable(uint64_t sector) { data_->unreadable.insert(sector); }

    uint64_t sectorCount() const { return data_->sectorCount; }
    int readCount() const { return data_->reads; }
    void resetReadCount() { data_->reads = 0; }

    // A read-only view of the disk; later writes show through it.
    std::unique_ptr<BlockSource> source() const { return std::make_unique<Source>(data_); }

private:
    struct Data {
        uint64_t sectorCount = 0;
        std::map<uint64_t, std::array<uint8_t, 512>> sectors;
        std::set<uint64_t> unreadable;
        int reads = 0;
    };

    class Source : public BlockSource {
    public:
        explicit Source(std::shared_ptr<Data> data) : data_(std::move(data)) {}
        size_t readAt(uint64_t byteOffset, void *buffer, size_t size) override
        {
            ++data_->reads;
            auto *out = static_cast<uint8_t *>(buffer);
            size_t done = 0;
            while (done < size) {
                const uint64_t at = byteOffset + done;
                if (at < byteOffset || at >= byteSize())
                    break;
                const uint64_t sector = at / 512;
                if (data_->unreadable.count(sector))
                    break;
                const size_t inSector = size_t(at % 512);
                const size_t n = std::min<size_t>(512 - inSector, size - done);
                const auto found = data_->sectors.find(sector);
                if (found == data_->sectors.end())
                    std::memset(out + done, 0, n);
                else
                    std::memcpy(out + done, found->second.data() + inSector, n);
                done += n;
            }
            return done;
        }
        uint64_t byteSize() const override { return data_->sectorCount * 512; }

    private:
        std::shared_ptr<Data> data_;
    };

    uint8_t &byteAt(uint64_t byteOffset)
    {
        auto inserted = data_->sectors.try_emplace(byteOffset / 512);
        if (inserted.second)
            inserted.first->second.fill(0);
        return inserted.first->second[byteOffset % 512];
    }

    std::shared_ptr<Data> data_;
};

// Drives 0..n-1 over crafted disks; a missing disk does not open.
class CraftedDriveTable : public DriveTable {
public:
    std::vector<std::optional<CraftedDisk>> disks;

    std::unique_ptr<BlockSource> open(int diskNumber) override
    {
        if (diskNumber < 0 || size_t(diskNumber) >= disks.size() || !disks[size_t(diskNumber)])
            return nullptr;
        return disks[size_t(diskNumber)]->source();
    }
    QString path(int diskNumber) const override { return QStringLiteral("crafted:%1").arg(diskNumber); }
};

// Mounted devices and logical drives as a test sets them.
class FakeMounts : public MountServices {
public:
    std::vector<std::optional<MountedDeviceValue>> values;
    bool keyOpens = true;
    std::vector<LogicalDrive> drives;
    int keyOpenCount = 0;
    int logicalDriveQueries = 0;

    int mountedDeviceCount() override { return int(values.size()); }
    bool openMountedDevices() override
    {
        ++keyOpenCount;
        return keyOpens;
    }
    std::optional<MountedDeviceValue> mountedDevice(int index) override
    {
        return index >= 0 && size_t(index) < values.size() ? values[size_t(index)] : std::nullopt;
    }
    std::vector<LogicalDrive> logicalDrives() override
    {
        ++logicalDriveQueries;
        return drives;
    }

    // "\DosDevices\X:" with disk signature and starting byte offset.
    void addDosDevice(char letter, uint32_t diskSignature, uint64_t startByte)
    {
        QByteArray data(12, '\0');
        for (int i = 0; i < 4; ++i)
            data[i] = char(diskSignature >> (8 * i));
        for (int i = 0; i < 8; ++i)
            data[4 + i] = char(startByte >> (8 * i));
        values.push_back(MountedDeviceValue{QStringLiteral("\\DosDevices\\%1:").arg(QLatin1Char(letter)), data});
    }
    // A fixed drive "X:\" of `sectors` sectors.
    void addFixedDrive(char letter, uint64_t sectors, LogicalDrive::Type type = LogicalDrive::Type::Fixed)
    {
        LogicalDrive drive;
        drive.rootPath = QStringLiteral("%1:\\").arg(QLatin1Char(letter));
        drive.type = type;
        drive.totalBytes = sectors * 512;
        drives.push_back(drive);
    }
};

// An engine state over crafted drives and mounts a test fills in, with the
// test process's application object.
QApplication *testApp();
struct CraftedRig {
    CraftedRig() { testApp(); }
    HeadlessUi ui{nullptr};
    CraftedDriveTable drives;
    FakeMounts mounts;
    EngineState state{&ui, &drives, &mounts};
};
