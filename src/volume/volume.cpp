/*
 * Converts positions on a volume to sectors and drive bytes, reads its checked MFT records, and
 * keeps the volumes of a tree under keys. A record read tries the read-ahead runs first and goes
 * to the drive when they do not hold it. The table shares each volume by pointer, so one handed
 * out by find outlives its removal from the table.
 */
#include "volume/volume.h"

#include <utility>

std::optional<Sector> Volume::sectorOfCluster(Cluster cluster) const
{
    uint64_t sectors = 0;
    uint64_t sector = 0;
    // The sign is tested before the cast, which would turn a negative size into a huge one. With
    // startSector 2048 and 8 sectors per cluster, cluster 100 begins at sector 2848.
    if (sectorsPerCluster <= 0 || __builtin_mul_overflow(cluster.value(), uint64_t(sectorsPerCluster), &sectors)
        || __builtin_add_overflow(startSector, sectors, &sector))
        return std::nullopt;
    return Sector(sector);
}

std::optional<ByteOffset> Volume::byteOfSector(Sector sector) const
{
    uint64_t byte = 0;
    if (__builtin_mul_overflow(sector.value(), uint64_t(bytesPerSector), &byte))
        return std::nullopt;
    return ByteOffset(byte);
}

RecordRead Volume::readRecordChecked(RecordNumber recordNumber)
{
    // A record the listing read ahead: the bytes a lone read gives, under
    // the same check.
    if (!readAhead.isEmpty()) {
        const std::optional<RecordLocation> location = locateRecord(mftExtents, recordNumber, sectorsPerRecord());
        RecordRead read;
        // Made before the copy, which needs its bytes to write into; if no run holds the record,
        // this one is dropped.
        read.record.emplace();
        if (location && readAhead.copy(*location, read.record->bytes.data())) {
            if (const StructureCheck check = checkRecord(read.record->view(), recordNumber);
                check != StructureCheck::Intact) {
                // A record that fails its check is reported as such, without a second read from
                // the drive.
                read.problem = check == StructureCheck::Damaged ? RecordProblem::Damaged : RecordProblem::NotThis;
                read.record.reset();
            }
            return read;
        }
    }
    return ::readRecordChecked(drive, mftExtents, recordNumber, recordBytes());
}

Volume volumeOn(const DiskReader &drive, int diskNumber)
{
    Volume volume;
    volume.drive = drive;
    volume.diskNumber = diskNumber;
    volume.bytesPerSector = drive.sectorBytes();
    return volume;
}

VolumeKey VolumeTable::add(Volume volume)
{
    // Counts from 1, so the default key 0 is not the first one given.
    const VolumeKey key{++lastKey_};
    volumes_.emplace(key, std::make_shared<Volume>(std::move(volume)));
    return key;
}

std::shared_ptr<Volume> VolumeTable::find(VolumeKey key) const
{
    const auto found = volumes_.find(key);
    return found == volumes_.end() ? nullptr : found->second;
}

void VolumeTable::dropClusterBitmaps(const Volume *keep)
{
    // Holders of a shared volume lose its bitmap too, unless it is `keep`.
    for (auto &kept : volumes_)
        if (kept.second.get() != keep)
            kept.second->clusterBitmap.reset();
}

std::optional<DiskReader> VolumeTable::driveOf(int diskNumber) const
{
    for (const auto &kept : volumes_)
        if (kept.second->diskNumber == diskNumber && kept.second->drive.isOpen())
            return kept.second->drive;
    return std::nullopt;
}
