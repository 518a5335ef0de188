// The steps of salvagent-cli. Each step is one command of the window.
#include "cli/cli.h"

namespace {

// The disk list as the window shows it after start-up, one row per line.
int stepDisks(CliSession &session, const QStringList &)
{
    for (const QString &row : session.state.diskRows)
        session.out << row << '\n';
    return kExitOk;
}

// The status line.
int stepStatus(CliSession &session, const QStringList &)
{
    session.out << session.ui.status() << '\n';
    return kExitOk;
}

} // namespace

const std::vector<CliStep> &cliSteps()
{
    static const std::vector<CliStep> steps = {
        {"disks", 0, "", "print the disk list, one row per line", stepDisks},
        {"status", 0, "", "print the status line", stepStatus},
    };
    return steps;
}
