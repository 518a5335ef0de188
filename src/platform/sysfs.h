// Small text files of the kernel's /sys and /proc trees.
#pragma once

#include <QFile>
#include <QString>

// The file's contents as trimmed text; empty when it cannot be read.
inline QString readSysText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}
