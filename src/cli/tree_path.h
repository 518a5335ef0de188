// Tree paths: how salvagent-cli names a row of the result tree. A path is
// the column-0 texts from the top-level row down, joined by "/"; the
// top-level row may also be written "#N", its 0-based row number. The
// first row that carries a name is taken where several do. In a name,
// "/", "\" and control characters are written as visibleText writes them
// (\xHH, \uHHHH for the line separators) so every path fits on one line
// and splits at "/" alone.
#pragma once

#include <QString>
#include <QStringList>

class QStandardItem;
class QStandardItemModel;

// One column-0 text as written in a path.
QString escapeTreeName(const QString &name);
// The inverse of escapeTreeName (also of escapeColumnText); a "\" not
// followed by "x" and two hex digits or "u" and four stays as it is.
QString unescapeTreeName(const QString &text);
// A column text as the tree step prints it: "\" and control characters
// as \xHH, so a row stays one line of tab-separated fields.
QString escapeColumnText(const QString &text);
// The path of the row whose column-0 item is `item`.
QString treePath(const QStandardItem *item);
// The row (column-0 item) that `path` names, or null.
QStandardItem *resolveTreePath(QStandardItemModel *model, const QString &path);
