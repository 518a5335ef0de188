#include "engine/safe_names.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

// A Linux file name holds at most this many bytes.
constexpr int kMaxNameBytes = 255;
// A suffix longer than this is not a type: it is not kept when a name must
// be shortened, and gives no type file.
constexpr int kMaxSuffixBytes = 32;

bool isSeparatorOrControl(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// Drops code units from the end of `stem` until stem + tail fits a file
// name, never splitting a surrogate pair.
QString fitStem(QString stem, const QString &tail)
{
    while (!stem.isEmpty() && (stem + tail).toUtf8().size() > kMaxNameBytes) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.at(stem.size() - 1).isHighSurrogate())
            stem.chop(1);
    }
    return stem;
}

// The type suffix of a name kept when it is shortened or numbered: from
// the last dot (not a leading one), when it is short enough to be a type.
QString keptSuffix(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    return suffix.toUtf8().size() > kMaxSuffixBytes ? QString() : suffix;
}

QString pathComponent(const QString &name, bool volumeRoot)
{
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    safe.replace(QChar(0), QLatin1Char('_'));
    if (safe == QLatin1String(".") || safe == QLatin1String("..")) {
        if (!(volumeRoot && safe == QLatin1String(".")))
            safe.prepend(QLatin1Char('_'));
        return safe;
    }
    // A name that ends in a space or a dot is one Windows cannot open and a
    // person easily mistypes (a volume row's text ends in a space): the end
    // is dropped.
    while (safe.endsWith(QLatin1Char(' ')) || safe.endsWith(QLatin1Char('.')))
        safe.chop(1);
    if (safe.isEmpty())
        return QStringLiteral("_");
    if (safe.toUtf8().size() <= kMaxNameBytes)
        return safe;
    // Too long for the file system: shorten the stem, keep the suffix.
    const QString suffix = keptSuffix(safe);
    return fitStem(safe.left(safe.size() - suffix.size()), suffix) + suffix;
}

// A UTF-16 unit never takes more than three bytes of UTF-8: a suffix this
// short fits whatever it holds, and is not converted to be measured.
constexpr int kSurelyFittingSuffixUnits = kMaxSuffixBytes / 3;

// Built in one string, dot first: the listing asks for the suffix of every
// file row it makes.
QString typeSuffix(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    QString suffix;
    suffix.reserve(name.size() - dot);
    suffix.append(QLatin1Char('.'));
    for (int i = dot + 1; i < name.size(); ++i)
        if (const QChar c = name.at(i); !isSeparatorOrControl(c))
            suffix.append(c);
    if (suffix.size() == 1)
        return QString();
    if (suffix.size() > kSurelyFittingSuffixUnits && suffix.toUtf8().size() > kMaxSuffixBytes)
        return QString();
    return suffix;
}

} // namespace

QString numberedName(const QString &name, int number, bool keepSuffix)
{
    const QString suffix = keepSuffix ? keptSuffix(name) : QString();
    const QString tail = QStringLiteral(" (%1)").arg(number) + suffix;
    return fitStem(name.left(name.size() - suffix.size()), tail) + tail;
}

QString safeName(const QString &name, NameUse use)
{
    switch (use) {
    case NameUse::PathComponent:
        return pathComponent(name, false);
    case NameUse::VolumeRootComponent:
        return pathComponent(name, true);
    case NameUse::TypeSuffix:
        return typeSuffix(name);
    }
    return QString();
}

namespace {

// Controls: C0, DEL, C1, and the two separators that break a line in
// readers that follow Unicode.
bool isShownEscaped(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The number of `digits` hex digits at text[at], or -1.
int hexAt(const QString &text, int at, int digits)
{
    if (at + digits > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hexDigit(text.at(at + i));
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

} // namespace

QString visibleText(const QString &text, QLatin1String alsoEscaped)
{
    const auto escaped = [&](QChar c) {
        return isShownEscaped(c.unicode())
            || (c.unicode() < 0x100 && alsoEscaped.size() > 0
                && std::memchr(alsoEscaped.data(), char(c.unicode()), size_t(alsoEscaped.size())) != nullptr);
    };
    // Most texts have nothing to escape: they are handed back as they are,
    // shared, not copied (the tree step escapes every column of every row).
    if (std::none_of(text.begin(), text.end(), escaped))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (QChar c : text) {
        if (!escaped(c))
            shown.append(c);
        else if (c.unicode() < 0x100)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

QString unescapeVisibleText(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar kind = text.at(i + 1);
            const int digits = kind == QLatin1Char('x') ? 2 : kind == QLatin1Char('u') ? 4 : 0;
            const int code = digits == 0 ? -1 : hexAt(text, i + 2, digits);
            if (code >= 0) {
                plain.append(QChar(char16_t(code)));
                i += 1 + digits;
                continue;
            }
        }
        plain.append(text.at(i));
    }
    return plain;
}

QString visibleLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = visibleText(line);
    return lines.join(QLatin1Char('\n'));
}
