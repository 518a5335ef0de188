#include "cli/tree_path.h"

#include "engine/safe_names.h"

#include <QStandardItem>
#include <QStandardItemModel>

QString unescapeTreeName(const QString &text)
{
    return unescapeVisibleText(text);
}

QString escapeTreeName(const QString &name)
{
    return visibleText(name, QLatin1String("/\\"));
}

QString escapeColumnText(const QString &text)
{
    return visibleText(text, QLatin1String("\\"));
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
