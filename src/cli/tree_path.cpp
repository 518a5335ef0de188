#include "cli/tree_path.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <algorithm>

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

QString escapeWhere(const QString &text, bool (*needsEscape)(QChar))
{
    // Most texts have nothing to escape: they are handed back as they are,
    // shared, not copied (the tree step escapes every column of every row).
    if (std::none_of(text.begin(), text.end(), needsEscape))
        return text;
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        if (needsEscape(c))
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            escaped.append(c);
    }
    return escaped;
}

} // namespace

QString unescapeTreeName(const QString &text)
{
    QString name;
    name.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 3 < text.size() && text.at(i + 1) == QLatin1Char('x')) {
            bool ok = false;
            const ushort code = text.mid(i + 2, 2).toUShort(&ok, 16);
            if (ok) {
                name.append(QChar(code));
                i += 3;
                continue;
            }
        }
        name.append(text.at(i));
    }
    return name;
}

QString escapeTreeName(const QString &name)
{
    return escapeWhere(name, [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\') || isControl(c); });
}

QString escapeColumnText(const QString &text)
{
    return escapeWhere(text, [](QChar c) { return c == QLatin1Char('\\') || isControl(c); });
}

QString treePath(const QStandardItem *item)
{
    QStringList parts;
    for (const QStandardItem *at = item; at; at = at->parent())
        parts.prepend(escapeTreeName(at->text()));
    return parts.join(QLatin1Char('/'));
}

QStandardItem *resolveTreePath(QStandardItemModel *model, const QString &path)
{
    if (!model || path.isEmpty())
        return nullptr;
    const QStringList parts = path.split(QLatin1Char('/'));
    QStandardItem *at = nullptr;
    for (int level = 0; level < parts.size(); ++level) {
        const QString &part = parts.at(level);
        const int rows = at ? at->rowCount() : model->rowCount();
        QStandardItem *found = nullptr;
        if (level == 0 && part.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const int row = part.mid(1).toInt(&ok);
            if (ok && row >= 0 && row < rows)
                found = model->item(row, 0);
        }
        if (!found) {
            const QString name = unescapeTreeName(part);
            for (int row = 0; row < rows && !found; ++row) {
                QStandardItem *candidate = at ? at->child(row, 0) : model->item(row, 0);
                if (candidate && candidate->text() == name)
                    found = candidate;
            }
        }
        if (!found)
            return nullptr;
        at = found;
    }
    return at;
}
