#include "engine/preview_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kDataFolderName = QStringLiteral("data");
const QString kFallbackResource = QStringLiteral(":/preview/temp2.png");

} // namespace

// The resource lives in a static library: its registration is not linked
// in unless something names it. (The macro must be used outside any
// namespace.)
static void initPreviewResources()
{
    Q_INIT_RESOURCE(preview);
}

PreviewKind previewKind(const QString &suffix)
{
    static const QStringList pictures = {QStringLiteral("jpg"), QStringLiteral("bmp"), QStringLiteral("gif"),
                                         QStringLiteral("jpeg"), QStringLiteral("ico"), QStringLiteral("tiff"),
                                         QStringLiteral("png")};
    static const QStringList texts = {QStringLiteral("txt"), QStringLiteral("c"), QStringLiteral("h"),
                                      QStringLiteral("cpp"), QStringLiteral("htm"), QStringLiteral("html")};
    if (pictures.contains(suffix))
        return PreviewKind::Picture;
    if (texts.contains(suffix))
        return PreviewKind::Text;
    return PreviewKind::None;
}

QString previewDataFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.salvagent");
    const QString folder = base + QLatin1Char('/') + kDataFolderName;
    QDir().mkpath(folder);
    // A link (or anything but a folder) in the folder's place is not ours
    // to follow: its target would be made private and written to. No
    // preview then.
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        return QString();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString fallback = folder + QStringLiteral("/temp2");
    if (!QFile::exists(fallback)) {
        initPreviewResources();
        if (QFile::copy(kFallbackResource, fallback))
            QFile::setPermissions(fallback, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return folder;
}

namespace {

// `name` in the preview folder; empty when there is no usable folder.
QString previewFile(const char *name)
{
    const QString folder = previewDataFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

QString previewPicturePath() { return previewFile("temp"); }
QString previewFallbackPath() { return previewFile("temp2"); }
QString previewTextPath() { return previewFile("temp3"); }

QString previewFileFor(const QString &suffix)
{
    switch (previewKind(suffix)) {
    case PreviewKind::Picture:
        return previewPicturePath();
    case PreviewKind::Text:
        return previewTextPath();
    case PreviewKind::None:
        break;
    }
    return QString();
}
