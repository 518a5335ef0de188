// The steps of salvagent-cli. Each step is one command of the window.
#include "cli/cli.h"
#include "engine/safe_names.h"

#include "carve/type_search.h"

#include "cli/record_steps.h"
#include "cli/recovery_steps.h"
#include "cli/tree_path.h"
#include "engine/result_tree.h"
#include "filter/tree_filter.h"
#include "ntfs/mft_record.h"
#include "preview/tree_clicks.h"
#include "scan/scan_driver.h"

#include <QStandardItem>
#include <QStandardItemModel>
#include <functional>
#include <set>
#include <vector>

namespace {

// The disk list as the window shows it after start-up, one row per line
// (labels come from the disks: shown through visibleText, as every outside
// text this program prints).
int stepDisks(CliSession &session, const QStringList &)
{
    for (const QString &row : session.state.diskRows)
        session.out << visibleText(row) << '\n';
    return kExitOk;
}

// The status line.
int stepStatus(CliSession &session, const QStringList &)
{
    session.out << visibleText(session.ui.status()) << '\n';
    return kExitOk;
}

// The scan command on a row of the disk list (0-based), as a double click.
// A scan that finds nothing to list has said why in a box (on standard
// error) and did not do what it was asked.
int stepScan(CliSession &session, const QStringList &arguments)
{
    bool ok = false;
    const int row = arguments.at(0).toInt(&ok);
    if (!ok || row < 0 || row >= session.state.diskRows.size()) {
        std::fprintf(session.err, "salvagent-cli: scan: no disk-list row \"%s\" (%d rows)\n",
                     visibleText(arguments.at(0)).toUtf8().constData(), int(session.state.diskRows.size()));
        return kExitUsage;
    }
    return exitCodeOf(commandOutcomeOf(on_listWidget_doubleClicked(session.state, row)));
}

// The search by file type on a row of the disk list (0-based).
int stepCarve(CliSession &session, const QStringList &arguments)
{
    bool ok = false;
    const int row = arguments.at(0).toInt(&ok);
    if (!ok || row < 0 || row >= session.state.diskRows.size()) {
        std::fprintf(session.err, "salvagent-cli: carve: no disk-list row \"%s\" (%d rows)\n",
                     visibleText(arguments.at(0)).toUtf8().constData(), int(session.state.diskRows.size()));
        return kExitUsage;
    }
    return exitCodeOf(carveDiskRow(session.state, row));
}

// A double click on one row of the result tree.
int stepOpen(CliSession &session, const QStringList &arguments)
{
    QStandardItem *row = namedRow(session, "open", arguments.at(0));
    if (!row)
        return kExitUsage;
    on_treeView_doubleClicked(session.state, row->index());
    return kExitOk;
}

// Double clicks every unread folder row ("N" in column 8), depth first in
// row order, again and again until none is left. Each folder record is
// listed once per volume: a row that names a folder listed already
// (elsewhere, or above it: a damaged index) keeps its "N" and is passed
// over, so the tree grows with the distinct folders, not with the paths
// that reach them.
int stepOpenAll(CliSession &session, const QStringList &)
{
    QStandardItemModel *model = session.state.resultModel.get();
    FolderRowVisits visits(*model);
    std::set<QStandardItem *> passedOver;
    for (;;) {
        int opened = 0;
        std::function<void(QStandardItem *)> visit = [&](QStandardItem *row) {
            if (rowText(row, ColRead) == QLatin1String("N")) {
                if (passedOver.count(row) == 0) {
                    if (visits.firstOpening(row)) {
                        on_treeView_doubleClicked(session.state, row->index());
                        if (session.state.stopping)
                            return;
                        ++opened;
                    } else {
                        passedOver.insert(row);
                    }
                }
            }
            for (int i = 0; i < row->rowCount() && !session.state.stopping; ++i)
                if (QStandardItem *child = row->child(i, ColName))
                    visit(child);
        };
        for (int i = 0; i < model->rowCount() && !session.state.stopping; ++i)
            if (QStandardItem *top = model->item(i, ColName))
                visit(top);
        if (opened == 0 || session.state.stopping)
            break;
    }
    if (!passedOver.empty())
        session.ui.notice(QStringLiteral("open-all: %1 folder rows name a folder listed above them or elsewhere in "
                                         "their volume (a damaged index); each folder is listed once")
                              .arg(passedOver.size()));
    return kExitOk;
}

// The result tree, depth first in row order: path, check state (0, 1, 2)
// and the ten column texts, separated by tabs. The path of each row is
// built in one string, a name appended before its rows and cut off after.
// Under a filter, only the rows it shows: matching files and the rows
// above them.
int stepTree(CliSession &session, const QStringList &)
{
    QStandardItemModel *model = session.state.resultModel.get();
    QTextStream &out = session.out;
    std::set<const QStandardItem *> hidden;
    if (!session.filter.isEmpty())
        forEachFilteredRow(model, RowMatcher(session.filter), [&hidden](QStandardItem *row, bool shown) {
            if (!shown)
                hidden.insert(row);
        });
    QString path;
    std::function<void(const QStandardItem *)> print = [&](const QStandardItem *row) {
        if (hidden.count(row) != 0)
            return;
        out << path << '\t';
        const int check = int(row->checkState());
        if (check >= 0 && check <= 9)
            out << char('0' + check);
        else
            out << check;
        for (int column = 0; column < ResultColumnCount; ++column)
            out << '\t' << escapeColumnText(rowText(row, ResultColumn(column)));
        out << '\n';
        const int parentLength = path.size();
        for (int i = 0; i < row->rowCount(); ++i)
            if (const QStandardItem *child = row->child(i, ColName)) {
                path += QLatin1Char('/');
                path += escapeTreeName(child->text());
                print(child);
                path.truncate(parentLength);
            }
    };
    for (int i = 0; i < model->rowCount(); ++i)
        if (const QStandardItem *top = model->item(i, ColName)) {
            path = escapeTreeName(top->text());
            print(top);
        }
    return kExitOk;
}

// The filter bar: a name pattern or a type group's name. Every folder not
// opened yet is listed (so `tree` shows the matches of the whole volume);
// the number of matching files goes to the status line.
int stepFilter(CliSession &session, const QStringList &arguments)
{
    session.filter = filterFromPattern(arguments.at(0));
    return exitCodeOf(runRowFilter(session.state, session.filter).outcome);
}

// "勾选全部匹配项": ticks the files the filter matches.
int stepTickMatches(CliSession &session, const QStringList &)
{
    if (session.filter.isEmpty()) {
        std::fprintf(session.err, "salvagent-cli: tick-matches: no filter set (step \"filter PATTERN\" first)\n");
        return kExitUsage;
    }
    return exitCodeOf(tickMatchingFiles(session.state, session.filter).outcome);
}

} // namespace

QStandardItem *namedRow(CliSession &session, const char *step, const QString &path)
{
    QStandardItem *row = resolveTreePath(session.state.resultModel.get(), path);
    if (!row)
        std::fprintf(session.err, "salvagent-cli: %s: no row \"%s\" in the result tree\n", step,
                     visibleText(path).toUtf8().constData());
    return row;
}

const std::vector<CliStep> &cliSteps()
{
    static const std::vector<CliStep> steps = {
        {"disks", 0, "", "print the disk list, one row per line", stepDisks},
        {"status", 0, "", "print the status line", stepStatus},
        {"scan", 1, "ROW", "scan disk-list row ROW (0-based), as a double click on it", stepScan},
        {"carve", 1, "ROW", "search disk-list row ROW (0-based) for files by their type (\"按文件类型搜索\")",
         stepCarve},
        {"open", 1, "TREEPATH",
         "double-click a result-tree row (TREEPATH: column-0 texts joined by \"/\", the first may be #N)", stepOpen},
        {"open-all", 0, "", "double-click every unread folder row until none is left", stepOpenAll},
        {"tree", 0, "",
         "print the result tree: path, tick state 0/1/2, the ten columns (tabs); under a filter only the rows it shows",
         stepTree},
        {"filter", 1, "PATTERN",
         "filter the tree by name (* and ?, case ignored) or type group (图片 文档 视频 音频 压缩包), several joined by \";\", listing every unopened folder; \"\" clears",
         stepFilter},
        {"tick-matches", 0, "", "tick every file the filter matches (\"勾选全部匹配项\")", stepTickMatches},
        {"deleted", 1, "TREEPATH", "find the deleted files of a volume row (the action \"查找已删除的文件\")",
         stepDeleted},
        {"tick", 1, "TREEPATH", "tick a result-tree row, as a click on its check box", stepTick},
        {"untick", 1, "TREEPATH", "untick a result-tree row", stepUntick},
        {"size", 0, "", "total the ticked rows (the size command) and print the status line", stepSize},
        {"copy", 1, "DIR", "copy the ticked rows into DIR (the copy command; message boxes go to standard error)",
         stepCopy},
        {"preview", 1, "TREEPATH", "click a result-tree row; print the preview file written, if any", stepPreview},
        {"save-record", 1, "FILE",
         "save the result tree as scan record FILE (never over an existing file; \"\" cancels)", stepSaveRecord},
        {"open-record", 1, "FILE", "open scan record FILE and rebuild its volumes (\"\" cancels)", stepOpenRecord},
    };
    return steps;
}
