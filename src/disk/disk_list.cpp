// The disk list: partition rows with fixed columns, then physical-disk rows.
#include "disk/disk_list.h"

#include "disk/size_text.h"

namespace {

// Spaces between the size text and "-COUNT": they push the count, which the
// scan reads back, far to the right, out of view in the list.
constexpr int kRowPaddingSpaces = 151;

} // namespace

QString partitionRowText(int diskNumber, const QString &letterText, const QString &labelText, uint64_t sectorCount,
                         uint32_t sectorBytes)
{
    const uint64_t classicSectors = sectorCount * (sectorBytes / 512);
    // One pass over the template, so a label holding "%1" stays as it is.
    const QString layout =
        QStringLiteral("disk%1:%2%3 %4") + QString(kRowPaddingSpaces, QLatin1Char(' ')) + QStringLiteral("-%5");
    return layout.arg(QString::number(diskNumber), letterText, labelText, formatSectors(classicSectors),
                      QString::number(sectorCount));
}
