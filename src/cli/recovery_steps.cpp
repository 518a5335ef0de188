#include "cli/recovery_steps.h"
#include "engine/safe_names.h"

#include "copy/copy_command.h"
#include "deleted/deleted_files.h"
#include "engine/result_tree.h"
#include "preview/preview_click.h"
#include "selection/selection_size.h"

#include <QStandardItem>
#include <QStandardItemModel>

namespace {

int setTick(CliSession &session, const char *step, const QString &path, Qt::CheckState state)
{
    QStandardItem *row = namedRow(session, step, path);
    if (!row)
        return kExitUsage;
    if (!row->isCheckable()) {
        std::fprintf(session.err, "salvagent-cli: %s: row \"%s\" has no check box\n", step,
                     visibleText(path).toUtf8().constData());
        return kExitUsage;
    }
    row->setCheckState(state);
    return kExitOk;
}

} // namespace

int stepTick(CliSession &session, const QStringList &arguments)
{
    return setTick(session, "tick", arguments.at(0), Qt::Checked);
}

int stepUntick(CliSession &session, const QStringList &arguments)
{
    return setTick(session, "untick", arguments.at(0), Qt::Unchecked);
}

int stepDeleted(CliSession &session, const QStringList &arguments)
{
    QStandardItem *row = namedRow(session, "deleted", arguments.at(0));
    if (!row)
        return kExitUsage;
    if (row->parent() || !isVolumeRow(row) || isCollectionRow(row)) {
        std::fprintf(session.err, "salvagent-cli: deleted: \"%s\" is not a volume row\n",
                     visibleText(arguments.at(0)).toUtf8().constData());
        return kExitUsage;
    }
    return exitCodeOf(findDeletedFiles(session.state, row->row()));
}

int stepSize(CliSession &session, const QStringList &)
{
    const SizeResult size = SelectedFileSize(session.state);
    session.out << visibleText(session.ui.status()) << '\n';
    return exitCodeOf(size.outcome);
}

int stepCopy(CliSession &session, const QStringList &arguments)
{
    session.ui.dialogAnswers = QStringList{arguments.at(0)};
    const CopyResult copy = ergodicAllItemCopy(session.state);
    const CommandOutcome outcome = copy.outcome;
    // Nothing ticked: the dialog was never asked.
    const bool asked = session.ui.dialogAnswers.isEmpty();
    session.ui.dialogAnswers.clear();
    // A copy that wrote nothing since no row was ticked did not do what it
    // was asked: the window says to tick first, the step fails.
    if (outcome == CommandOutcome::NotRun && !asked) {
        std::fprintf(session.err,
                     "salvagent-cli: copy: no row is ticked (step \"tick TREEPATH\" or "
                     "\"tick-matches\" first); nothing was copied\n");
        return kExitFailure;
    }
    for (const CopyFailure &failure : copy.failures)
        std::fprintf(session.err, "failed: %s: %s\n", visibleText(failure.path).toUtf8().constData(),
                     visibleText(failure.reason).toUtf8().constData());
    // Items written under a numbered name, as their own output name was
    // another item's: every file is there, so no failure.
    for (const CopyRename &rename : copy.renames)
        std::fprintf(session.err, "renamed: %s -> %s\n", visibleText(rename.sourcePath).toUtf8().constData(),
                     visibleText(rename.writtenPath).toUtf8().constData());
    // Files written whole whose contents are not sound: reported, and the
    // copy did not do all it was asked.
    for (const CopyFailure &damage : copy.damage)
        std::fprintf(session.err, "damaged: %s: %s\n", visibleText(damage.path).toUtf8().constData(),
                     visibleText(damage.reason).toUtf8().constData());
    return exitCodeOf(outcome);
}

int stepPreview(CliSession &session, const QStringList &arguments)
{
    QStandardItem *row = namedRow(session, "preview", arguments.at(0));
    if (!row)
        return kExitUsage;
    session.state.preview.lastWritten.clear();
    on_treeView_clicked(session.state, row->index());
    if (!session.state.preview.lastWritten.isEmpty())
        session.out << visibleText(session.state.preview.lastWritten) << '\n';
    return kExitOk;
}
