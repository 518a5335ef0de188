#include "scan/root_sweep.h"

#include "disk/size_text.h"
#include "engine/result_tree.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/attributes.h"
#include "ntfs/bytes.h"
#include "ntfs/file_name.h"
#include "ntfs/mft_record.h"

#include <cstring>

namespace {

// The progress bar and the event pump move once every 1000 records.
constexpr int64_t kPumpEvery = 1000;
constexpr int64_t kPumpPhase = 847;

// The sweep's name: exactly n units, with the update-sequence entries in
// place of the sector ends; not cut at U+0000.
QString sweepName(ByteView record, uint64_t valueStart)
{
    const unsigned n = record.u8(valueStart + kNameLengthOffset);
    QString name;
    if (n == 0)
        return QString(QChar(0));
    name.reserve(int(n));
    for (unsigned i = 0; i < n; ++i)
        name.append(QChar(fixedWord(record, valueStart + kNameOffset + 2 * uint64_t(i))));
    return name;
}

// Size of a file record's $DATA (kDataAmongFirstTenWalk); 0 without one.
uint64_t sweepSize(ByteView record)
{
    const std::optional<uint64_t> data = findAttribute(record, kDataType, kDataAmongFirstTenWalk);
    if (!data)
        return 0;
    return isResident(record, *data) ? valueLength16(record, *data) : dataSize48(record, *data);
}

} // namespace

void rootSweep(EngineState &state, Volume &volume, QStandardItem *volumeRow)
{
    // Room for the largest record; the volume's size is read.
    uint8_t bytes[kMaxRecordBytes];
    const size_t recordBytes = volume.recordBytes();
    const MftExtentList &extents = volume.mftExtents;
    // Sectors of the MFT stream before the current extent. Where an extent
    // holds an odd number of sectors, the record it ends with continues in
    // the next one, and that extent's own records start one sector in.
    int64_t streamSector = 0;
    for (size_t e = 0; e < extents.size(); ++e) {
        const MftExtent &extent = extents[e];
        const int64_t sectors = extent.sectors();
        const int64_t skew = streamSector % 2;
        // Records whose first half lies in this extent.
        const int64_t count = (sectors - skew + 1) / 2;
        const bool straddles = (streamSector + sectors) % 2 != 0;
        streamSector += sectors;
        state.ui->setScanRange(0, int(count));
        for (int64_t i = 0; i < count; ++i) {
            if (i % kPumpEvery == kPumpPhase) {
                state.ui->setScanValue(int(i));
                // A stop keeps the rows found so far.
                if (!pumpEvents(state))
                    return;
            }
            RecordLocation location;
            location.firstHalf = uint64_t(extent.firstSector) + uint64_t(skew) + 2 * uint64_t(i);
            location.secondHalf = location.firstHalf + 1;
            if (straddles && i == count - 1) {
                // The map ends inside this record: nothing to read.
                if (e + 1 >= extents.size())
                    continue;
                location.secondHalf = uint64_t(extents[e + 1].firstSector);
            }
            std::memset(bytes, 0, sizeof bytes);
            readRecordBytes(volume.drive, location, bytes, recordBytes);
            const ByteView record(bytes, recordBytes);
            if (!hasRecordSignature(record))
                continue;

            const std::optional<uint64_t> fileName = findAttribute(record, kFileNameType, kNameWalkEndingAtZeroLength);
            if (!fileName)
                continue;
            if (parentRecordNumber(record, valueStart(record, *fileName)) != kRootRecord)
                continue;
            const uint64_t value = valueStart(record, shownFileNameAttribute(record, *fileName, LengthField::Low16));
            const QString name = sweepName(record, value);
            const uint32_t number = record.u32(kRecordNumberOffset);
            const uint16_t flags = record.u16(kRecordFlagsOffset);

            if (isFileFlags(flags)) {
                const uint64_t size = sweepSize(record);
                addFileRow(
                    state, volumeRow, name,
                    {{ColSize, size ? formatBytes(size) : QString()}, {ColRecordNumber, QString::number(number)}});
            } else if (flags == kFlagsDirectory) {
                if (number == kRootRecord) {
                    volumeRow->setCheckable(true);
                    volumeRow->setUserTristate(true);
                    continue;
                }
                addFolderRow(state, volumeRow, name,
                             {{ColRecordNumber, QString::number(number)}, {ColRead, QStringLiteral("N")}});
            }
        }
    }
}
