// The disk image of tests/images/make-filter-volume.sh, built once per
// build tree under test-images/filter, and what The Sleuth Kit lists on it.
#pragma once

#include "support/test_support.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>

inline QString filterImageFolder() { return buildPath(QStringLiteral("test-images/filter")); }
inline QString filterImagePath() { return filterImageFolder() + QStringLiteral("/filter.img"); }
constexpr int kFilterPartitionStart = 2048;

// Empty text once the image exists; otherwise why it cannot be built.
inline QString filterImageUnavailable()
{
    static const QString reason = [] {
        if (!runningAsRoot())
            return QStringLiteral("building the filter volume needs root (ntfs-3g mounts)");
        for (const char *tool : {"mkntfs", "ntfs-3g", "sfdisk", "openssl", "flock", "fls", "icat"})
            if (!haveTool(QString::fromLatin1(tool)))
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
        const ToolResult built = runTool(QStringLiteral("bash"), {sourcePath(QStringLiteral("tests/images/make-filter-volume.sh")),
                                                                  filterImageFolder()});
        if (built.exitCode != 0)
            return QStringLiteral("make-filter-volume.sh failed: ") + QString::fromUtf8(built.err);
        return QString();
    }();
    return reason;
}

// The live files of the volume as `fls -r -p -u -F` lists them: path
// below the root and MFT record number.
inline QMap<QString, QString> flsLiveFiles()
{
    const ToolResult listed = runTool(QStringLiteral("fls"),
                                      {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-u"), QStringLiteral("-F"),
                                       QStringLiteral("-o"), QString::number(kFilterPartitionStart), filterImagePath()});
    QMap<QString, QString> files;
    static const QRegularExpression line(QStringLiteral("^r/r (\\d+)-\\d+-\\d+:\\t(.*)$"));
    for (const QString &text : QString::fromUtf8(listed.out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        // The volume's own files ($MFT, ...) are not in the tree.
        if (match.hasMatch() && !match.captured(2).startsWith(QLatin1Char('$')))
            files.insert(match.captured(2), match.captured(1));
    }
    return files;
}
