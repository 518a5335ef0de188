#include "engine/file_icons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

QIcon iconForFileName(EngineState &state, const QString &name)
{
    // The six X become a unique part; the name stays at the end so the file
    // carries the listed file's suffix.
    const QString nameTemplate = QDir::tempPath() + QDir::separator() + QCoreApplication::applicationName()
        + QStringLiteral("_XXXXXX") + name;
    QTemporaryFile file(nameTemplate);
    file.setAutoRemove(false);
    if (!file.open()) {
        qCritical("%s", qPrintable(QStringLiteral("failed to write temporary file%1").arg(file.fileName())));
        return QIcon();
    }
    const QString path = file.fileName();
    file.write(QByteArray());
    file.close();
    const QIcon icon = state.iconProvider.icon(QFileInfo(path));
    QFile::remove(path);
    return icon;
}

QIcon fileRowIcon(EngineState &state, const QString &name)
{
    // The key: the suffix with its dot, or for a name without a dot the
    // whole name behind a NUL (which no suffix key starts with).
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString key = dot >= 0 ? name.mid(dot) : QString(QChar(0)) + name;
    const auto cached = state.fileIconCache.constFind(key);
    if (cached != state.fileIconCache.constEnd())
        return cached.value();
    const QIcon icon = iconForFileName(state, name);
    if (!icon.isNull())
        state.fileIconCache.insert(key, icon);
    return icon;
}
