#include "cli/record_steps.h"
#include "engine/safe_names.h"

#include "saved_scan/scan_record.h"

#include <QFileInfo>

int stepSaveRecord(CliSession &session, const QStringList &arguments)
{
    const QString path = arguments.at(0);
    const QFileInfo target(path);
    if (!path.isEmpty() && (target.exists() || target.isSymLink())) {
        std::fprintf(session.err, "salvagent-cli: save-record: \"%s\" exists; a record never replaces a file\n",
                     visibleText(path).toUtf8().constData());
        return kExitUsage;
    }
    session.ui.dialogAnswers = QStringList{path};
    const RecordResult result = on_ButtonRecord_clicked(session.state, QStringLiteral("保存记录"));
    session.ui.dialogAnswers.clear();
    if (exitCodeOf(result.outcome) != kExitOk)
        std::fprintf(session.err, "salvagent-cli: save-record: nothing was saved to \"%s\"\n",
                     visibleText(path).toUtf8().constData());
    return exitCodeOf(result.outcome);
}

int stepOpenRecord(CliSession &session, const QStringList &arguments)
{
    session.ui.dialogAnswers = QStringList{arguments.at(0)};
    const RecordResult result = on_ButtonRecord_clicked(session.state, QStringLiteral("打开记录"));
    session.ui.dialogAnswers.clear();
    return exitCodeOf(result.outcome);
}
