// The partition-table disks of make-partition-images.sh (MBR, GPT, a GPT
// of 256 entries, a FAT16 volume), written straight into test-images/.
#pragma once

#include "support/image_sets.h"

inline const ImageSet kPartitionImages{
    QStringLiteral("make-partition-images.sh"),
    QString(),
    {QStringLiteral("mkntfs"), QStringLiteral("mkfs.vfat"), QStringLiteral("mkfs.exfat"), QStringLiteral("sfdisk"),
     QStringLiteral("sgdisk"), QStringLiteral("fsstat"), QStringLiteral("mmls"), QStringLiteral("iconv")},
    false};
