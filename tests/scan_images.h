// The disk images of tests/images/make-scan-volumes.sh, built once per
// build tree under test-images/scan, and the Sleuth Kit listings used as
// oracle.
#pragma once

#include "support/image_sets.h"
#include "support/sleuthkit.h"
#include "support/test_support.h"

#include <QString>
#include <QStringList>

inline const ImageSet kScanImages{QStringLiteral("make-scan-volumes.sh"),
                                  QStringLiteral("scan"),
                                  {QStringLiteral("mkntfs"), QStringLiteral("ntfs-3g"), QStringLiteral("sfdisk"),
                                   QStringLiteral("python3"), QStringLiteral("flock")}};

inline QString scanImagePath(const QString &name)
{
    return imageIn(kScanImages, name);
}

// First sector of the one partition of every scan image.
constexpr int kScanPartitionStart = 2048;

// fls -p -l `option` (for example "-u" for names in use, "-d" for deleted
// ones) of the image's partition (at sector `start`), recursive (-r) when
// asked.
inline QList<FlsEntry> scanListing(const QString &image, const QString &option, bool recursive = true,
                                   quint64 start = kScanPartitionStart)
{
    QStringList options{QStringLiteral("-p"), QStringLiteral("-l"), option};
    if (recursive)
        options.prepend(QStringLiteral("-r"));
    return flsListing(image, options, start);
}
