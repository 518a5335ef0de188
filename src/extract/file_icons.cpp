#include "extract/file_icons.h"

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
