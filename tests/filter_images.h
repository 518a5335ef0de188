// The disk image of tests/images/make-filter-volume.sh, built once per
// build tree under test-images/filter, and what The Sleuth Kit lists on it.
#pragma once

#include "support/image_sets.h"
#include "support/sleuthkit.h"
#include "support/test_support.h"

#include <QMap>
#include <QString>

inline const ImageSet kFilterImage{QStringLiteral("make-filter-volume.sh"),
                                   QStringLiteral("filter"),
                                   {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                                    QStringLiteral("openssl"), QStringLiteral("flock"), QStringLiteral("fls"),
                                    QStringLiteral("icat")}};
inline QString filterImagePath()
{
    return imageIn(kFilterImage, QStringLiteral("filter.img"));
}
constexpr int kFilterPartitionStart = 2048;

// The live files of the volume as `fls -r -p -u -F` lists them: path
// below the root and MFT record number.
inline QMap<QString, QString> flsLiveFiles()
{
    QMap<QString, QString> files;
    const QStringList options{QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-u"), QStringLiteral("-F")};
    for (const FlsEntry &entry : flsListing(filterImagePath(), options, kFilterPartitionStart))
        // The volume's own files ($MFT, ...) are not in the tree.
        if (entry.type == QLatin1Char('r') && !entry.path.startsWith(QLatin1Char('$')))
            files.insert(entry.path, QString::number(entry.inode));
    return files;
}
