// The disk images of tests/images/make-scan-volumes.sh, built once per
// build tree under test-images/scan (a lock keeps parallel test programs
// from building them twice), and the Sleuth Kit listings used as oracle.
#pragma once

#include "support/test_support.h"

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <utility>

inline QString scanImagePath(const QString &name)
{
    return buildPath(QStringLiteral("test-images/scan/") + name);
}

// Empty text once the images exist; otherwise why they cannot be built.
inline QString scanImagesUnavailable()
{
    static const QString reason = [] {
        if (QFile::exists(scanImagePath(QStringLiteral("done"))))
            return QString();
        if (!runningAsRoot())
            return QStringLiteral("building NTFS images needs root (ntfs-3g mounts)");
        for (const char *tool : {"mkntfs", "ntfs-3g", "sfdisk", "python3", "flock"})
            if (!haveTool(QString::fromLatin1(tool)))
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
        const QString dir = buildPath(QStringLiteral("test-images/scan"));
        const ToolResult built = runShell(
            QStringLiteral("mkdir -p '%1' && flock '%1.lock' -c \"test -f '%1/done' || bash '%2' '%1'\"")
                .arg(dir, sourcePath(QStringLiteral("tests/images/make-scan-volumes.sh"))));
        if (built.exitCode != 0 || !QFile::exists(scanImagePath(QStringLiteral("done"))))
            return QStringLiteral("image script failed: %1").arg(QString::fromUtf8(built.err));
        return QString();
    }();
    return reason;
}

// First sector of the one partition of every scan image.
constexpr int kScanPartitionStart = 2048;

// One name of the Sleuth Kit's listing (fls -r -p -l): path, inode, type
// ("d" or "r") and size.
struct FlsEntry {
    QString path;
    quint64 inode = 0;
    QChar type;
    quint64 size = 0;
};

// fls of the image's partition (at sector `start`) with the given options
// (for example "-u" for names in use, "-d" for deleted ones), recursive
// (-r) when asked.
inline QList<FlsEntry> flsListing(const QString &image, const QString &options, bool recursive = true,
                                  quint64 start = kScanPartitionStart)
{
    QStringList arguments = {QStringLiteral("-p"), QStringLiteral("-l"), options, QStringLiteral("-o"),
                             QString::number(start)};
    if (recursive)
        arguments.prepend(QStringLiteral("-r"));
    arguments << image;
    const ToolResult result = runTool(QStringLiteral("fls"), arguments);
    QList<FlsEntry> entries;
    for (const QString &line : QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int colon = line.indexOf(QStringLiteral(":\t"));
        if (colon < 0)
            continue;
        const QStringList meta = line.left(colon).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList fields = line.mid(colon + 2).split(QLatin1Char('\t'));
        if (meta.size() < 2 || fields.size() < 6)
            continue;
        FlsEntry entry;
        entry.path = fields.at(0);
        entry.inode = meta.last().section(QLatin1Char('-'), 0, 0).toULongLong();
        entry.type = meta.first().at(meta.first().size() - 1);
        entry.size = fields.at(5).toULongLong();
        entries.append(entry);
    }
    return entries;
}
