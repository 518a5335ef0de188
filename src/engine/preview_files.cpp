#include "engine/preview_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextCodec>

#include <algorithm>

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

namespace {

// Byte-order marks of UTF-16 (both orders) and UTF-8.
bool startsWithByteOrderMark(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xEF\xBB\xBF");
}

bool isPlainAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text when `bytes` are UTF-8 throughout: no invalid sequence and no
// character cut off at the end.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> decodePreviewText(const QByteArray &bytes)
{
    if (startsWithByteOrderMark(bytes))
        return std::nullopt;
    if (!isPlainAscii(bytes)) {
        if (std::optional<QString> utf8 = strictUtf8(bytes))
            return utf8;
    }
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    return gbk ? gbk->toUnicode(bytes) : QString::fromLatin1(bytes);
}
