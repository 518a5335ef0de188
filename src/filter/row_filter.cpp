#include "filter/row_filter.h"

#include "engine/result_tree.h"
#include "selection/ticks.h"

#include <QStandardItem>

#include <array>
#include <cmath>
#include <iterator>

namespace {

struct TypeGroupEntry {
    TypeGroup group;
    const char *name;
    // Lower-case extensions, without the dot.
    std::vector<const char *> extensions;
};

// What Windows and its common programs name each kind of file.
const std::array<TypeGroupEntry, 5> &typeGroupTable()
{
    static const std::array<TypeGroupEntry, 5> table = {{
        {TypeGroup::Pictures, "图片", {"jpg", "jpeg", "jpe", "jfif", "png",  "gif",  "bmp", "dib",
                                       "tif", "tiff", "ico", "webp", "heic", "heif", "psd", "svg",
                                       "raw", "cr2",  "cr3", "nef",  "arw",  "dng",  "orf", "rw2"}},
        {TypeGroup::Documents, "文档", {"doc",  "docx", "docm", "dot",  "dotx", "xls",  "xlsx", "xlsm", "xlsb",
                                        "ppt",  "pptx", "pps",  "ppsx", "pdf",  "txt",  "rtf",  "odt",  "ods",
                                        "odp",  "wps",  "et",   "dps",  "csv",  "md",   "xml",  "json", "htm",
                                        "html", "epub", "chm",  "ofd",  "vsd",  "vsdx", "pub"}},
        {TypeGroup::Videos, "视频", {"mp4",  "m4v", "avi",  "mkv",  "mov", "wmv", "asf", "flv", "f4v",  "rm",
                                     "rmvb", "mpg", "mpeg", "m2ts", "mts", "ts",  "vob", "3gp", "webm", "ogv"}},
        {TypeGroup::Audio,
         "音频",
         {"mp3", "wav", "wma", "flac", "aac", "m4a", "ogg", "oga", "opus", "ape", "amr", "mid", "midi", "aiff", "aif",
          "ac3"}},
        {TypeGroup::Archives,
         "压缩包",
         {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "tbz2", "xz", "txz", "zst", "lz", "lzma", "cab", "iso", "arj",
          "z"}},
    }};
    return table;
}

const TypeGroupEntry &entryOf(TypeGroup group)
{
    return typeGroupTable()[size_t(group)];
}

// A wildcard pattern as an anchored expression: `*` any run, `?` one
// character, everything else literal.
QRegularExpression wildcardExpression(const QString &pattern)
{
    QString expression;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            expression += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption
                                  | QRegularExpression::UseUnicodePropertiesOption);
}

// The first three numbers of a date text of the tree ("2014年3月6日",
// "2014/03/05 09:02:02") as a date; none when there are fewer or they
// make no date.
std::optional<QDate> dateOfText(const QString &text)
{
    int fields[3] = {};
    int count = 0;
    for (int at = 0; at < text.size() && count < 3;) {
        if (!text[at].isDigit()) {
            ++at;
            continue;
        }
        int value = 0;
        int digits = 0;
        for (; at < text.size() && text[at].isDigit() && digits < 6; ++at, ++digits)
            value = value * 10 + text[at].digitValue();
        fields[count++] = value;
    }
    if (count < 3)
        return std::nullopt;
    const QDate date(fields[0], fields[1], fields[2]);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// The date a row is filtered by: its last-access date, else its creation
// date.
std::optional<QDate> rowDate(const QStandardItem *row)
{
    if (const std::optional<QDate> accessed = dateOfText(rowText(row, ColAccessed)))
        return accessed;
    return dateOfText(rowText(row, ColCreated));
}

} // namespace

const std::vector<TypeGroup> &allTypeGroups()
{
    static const std::vector<TypeGroup> groups = [] {
        std::vector<TypeGroup> all;
        for (const TypeGroupEntry &entry : typeGroupTable())
            all.push_back(entry.group);
        return all;
    }();
    return groups;
}

QString typeGroupName(TypeGroup group)
{
    return QString::fromUtf8(entryOf(group).name);
}

std::optional<TypeGroup> typeGroupNamed(const QString &name)
{
    for (const TypeGroupEntry &entry : typeGroupTable())
        if (name == QString::fromUtf8(entry.name))
            return entry.group;
    return std::nullopt;
}

bool inTypeGroup(TypeGroup group, const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot + 1 == fileName.size())
        return false;
    const QString extension = fileName.mid(dot + 1).toLower();
    for (const char *known : entryOf(group).extensions)
        if (extension == QLatin1String(known))
            return true;
    return false;
}

bool RowFilter::isEmpty() const
{
    return namePatterns.isEmpty() && patternGroups.empty() && groups.empty() && !minimumBytes && !maximumBytes
        && !firstDate && !lastDate && !deletedOnly;
}

RowFilter filterFromPattern(const QString &pattern)
{
    RowFilter filter;
    for (const QString &part : pattern.split(QLatin1Char(';'))) {
        const QString text = part.trimmed();
        if (text.isEmpty())
            continue;
        if (const std::optional<TypeGroup> group = typeGroupNamed(text))
            filter.patternGroups.push_back(*group);
        else
            filter.namePatterns.append(text);
    }
    return filter;
}

std::optional<uint64_t> parseByteCount(const QString &text)
{
    static const char *const kUnits[] = {"", "k", "m", "g", "t"};
    const QString trimmed = text.trimmed().toLower();
    int at = 0;
    while (at < trimmed.size() && (trimmed[at].isDigit() || trimmed[at] == QLatin1Char('.')))
        ++at;
    bool ok = false;
    const double number = trimmed.left(at).toDouble(&ok);
    if (!ok || number < 0)
        return std::nullopt;
    QString unit = trimmed.mid(at).trimmed();
    if (unit.endsWith(QLatin1Char('b')))
        unit.chop(1);
    for (int power = 0; power < int(std::size(kUnits)); ++power)
        if (unit == QLatin1String(kUnits[power])) {
            const double bytes = number * double(uint64_t(1) << (10 * power));
            // The largest size a volume can hold is far below 2^63.
            if (bytes >= 9.2e18)
                return std::nullopt;
            return uint64_t(std::llround(bytes));
        }
    return std::nullopt;
}

RowMatcher::RowMatcher(const RowFilter &filter) : filter_(filter)
{
    for (const QString &pattern : filter.namePatterns) {
        if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?')))
            wildcards_.push_back(wildcardExpression(pattern));
        else
            fragments_.append(pattern);
    }
}

bool RowMatcher::nameMatches(const QString &name) const
{
    if (filter_.namePatterns.isEmpty() && filter_.patternGroups.empty())
        return true;
    for (const TypeGroup group : filter_.patternGroups)
        if (inTypeGroup(group, name))
            return true;
    for (const QRegularExpression &wildcard : wildcards_)
        if (wildcard.match(name).hasMatch())
            return true;
    for (const QString &fragment : fragments_)
        if (name.contains(fragment, Qt::CaseInsensitive))
            return true;
    return false;
}

bool RowMatcher::matches(const QStandardItem *row) const
{
    const QString name = row->text();
    if (!nameMatches(name))
        return false;
    if (!filter_.groups.empty()) {
        bool inGroup = false;
        for (const TypeGroup group : filter_.groups)
            inGroup = inGroup || inTypeGroup(group, name);
        if (!inGroup)
            return false;
    }
    if (filter_.minimumBytes || filter_.maximumBytes) {
        // A file of no bytes shows no size text.
        const QString sizeText = rowText(row, ColSize);
        const uint64_t bytes = sizeText.isEmpty() ? 0 : parseByteCount(sizeText).value_or(0);
        if ((filter_.minimumBytes && bytes < *filter_.minimumBytes)
            || (filter_.maximumBytes && bytes > *filter_.maximumBytes))
            return false;
    }
    if (filter_.firstDate || filter_.lastDate) {
        const std::optional<QDate> date = rowDate(row);
        if (!date || (filter_.firstDate && *date < *filter_.firstDate)
            || (filter_.lastDate && *date > *filter_.lastDate))
            return false;
    }
    return !filter_.deletedOnly || isDeletedRow(row);
}

bool isFileRow(const QStandardItem *row)
{
    return row && row->parent() && row->isCheckable() && !isTristateItem(row);
}

bool isDeletedRow(const QStandardItem *row)
{
    const QStandardItem *top = row;
    while (top && top->parent())
        top = top->parent();
    if (!top || top == row)
        return false;
    const TopRowKind kind = topRowKind(top);
    return kind == TopRowKind::DeletedFiles || kind == TopRowKind::LostPath;
}
