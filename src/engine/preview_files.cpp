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
    static const QStringList pictures = {QStringLiteral("jpg"),  QStringLiteral("bmp"), QStringLiteral("gif"),
                                         QStringLiteral("jpeg"), QStringLiteral("ico"), QStringLiteral("tiff"),
                                         QStringLiteral("png")};
    static const QStringList texts = {QStringLiteral("txt"),  QStringLiteral("c"),   QStringLiteral("h"),
                                      QStringLiteral("cpp"),  QStringLiteral("htm"), QStringLiteral("html"),
                                      QStringLiteral("log"),  QStringLiteral("csv"), QStringLiteral("xml"),
                                      QStringLiteral("json"), QStringLiteral("md"),  QStringLiteral("ini")};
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

QString previewPicturePath()
{
    return previewFile("temp");
}
QString previewFallbackPath()
{
    return previewFile("temp2");
}
QString previewTextPath()
{
    return previewFile("temp3");
}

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

QString previewTooLargeNote(const QString &name)
{
    return QStringLiteral("文件太大（超过256MB），不预览：%1").arg(name);
}

QString previewUnsupportedNote(const QString &name)
{
    return QStringLiteral("这种类型的文件不能预览：%1\n只能预览图片（jpg、png、gif、bmp、ico、tiff）和文本文件"
                          "（txt、log、csv、xml、json、md、ini、htm、c、cpp、h）")
        .arg(name);
}

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF");
const QByteArray kUtf16LeMark("\xFF\xFE");
const QByteArray kUtf16BeMark("\xFE\xFF");
// UTF-32 marks; the little-endian one begins like UTF-16's.
const QByteArray kUtf32LeMark("\xFF\xFE\x00\x00", 4);
const QByteArray kUtf32BeMark("\x00\x00\xFE\xFF", 4);

bool isPlainAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether every surrogate of `text` is one of a pair; a high one at the
// very end is allowed when `cutShort` (the pair's other half was cut off),
// and is dropped.
bool pairedSurrogates(QString &text, bool cutShort)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            if (i + 1 == text.size() && cutShort) {
                text.chop(1);
                return true;
            }
            return false;
        }
        if (c.isLowSurrogate())
            return false;
    }
    return true;
}

// The text when `bytes` are in `codec` throughout: no invalid sequence, and
// no character cut off at the end unless the bytes were cut short. (The
// UTF-16 decoder passes a half of a surrogate pair through as it is.)
std::optional<QString> strictly(const char *codec, const QByteArray &bytes, bool cutShort)
{
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName(codec)->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars != 0 || (state.remainingChars != 0 && !cutShort) || !pairedSurrogates(text, cutShort))
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> decodePreviewText(const QByteArray &bytes, bool cutShort)
{
    if (bytes.startsWith(kUtf32LeMark) || bytes.startsWith(kUtf32BeMark))
        return std::nullopt;
    if (bytes.startsWith(kUtf8Mark))
        return strictly("UTF-8", bytes.mid(kUtf8Mark.size()), cutShort);
    for (const auto &[mark, codec] : {std::pair{kUtf16LeMark, "UTF-16LE"}, std::pair{kUtf16BeMark, "UTF-16BE"}}) {
        if (!bytes.startsWith(mark))
            continue;
        QByteArray units = bytes.mid(mark.size());
        if (units.size() % 2 != 0) {
            if (!cutShort)
                return std::nullopt;
            units.chop(1);
        }
        return strictly(codec, units, cutShort);
    }
    if (!isPlainAscii(bytes)) {
        if (std::optional<QString> utf8 = strictly("UTF-8", bytes, cutShort))
            return utf8;
    }
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    return gbk ? gbk->toUnicode(bytes) : QString::fromLatin1(bytes);
}
