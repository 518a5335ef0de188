#include "engine/file_icons.h"

#include "engine/safe_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <optional>

namespace {

// The icon of files with type suffix `suffix`, or nothing when the
// temporary file cannot be made.
std::optional<QIcon> typeIcon(EngineState &state, const QString &suffix)
{
    // The six X become a unique part; the suffix stays at the end so the
    // file is of the listed file's type.
    const QString nameTemplate =
        QDir::tempPath() + QDir::separator() + QCoreApplication::applicationName() + QStringLiteral("_XXXXXX") + suffix;
    QTemporaryFile file(nameTemplate);
    file.setAutoRemove(false);
    if (!file.open()) {
        qCritical("%s", qPrintable(QStringLiteral("failed to write temporary file%1").arg(file.fileName())));
        return std::nullopt;
    }
    const QString path = file.fileName();
    file.write(QByteArray());
    file.close();
    const QIcon icon = state.ui->fileIcon(path);
    QFile::remove(path);
    return icon;
}

} // namespace

QIcon iconForFileName(EngineState &state, const QString &name)
{
    return typeIcon(state, safeName(name, NameUse::TypeSuffix)).value_or(QIcon());
}

QIcon fileRowIcon(EngineState &state, const QString &name)
{
    const QString key = safeName(name, NameUse::TypeSuffix);
    const auto cached = state.fileIconCache.constFind(key);
    if (cached != state.fileIconCache.constEnd())
        return cached.value();
    const std::optional<QIcon> icon = typeIcon(state, key);
    if (!icon)
        return QIcon();
    state.fileIconCache.insert(key, *icon);
    return *icon;
}
