// salvagent-cli: the window's commands run headless, one step after
// another on one state, with dialog answers given as arguments.
#pragma once

#include "cli/exit_codes.h"
#include "engine/engine_state.h"
#include "engine/headless_ui.h"
#include "filter/row_filter.h"
#include "platform/drives.h"
#include "platform/mounts.h"

#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <memory>

class QStandardItem;

// From now on an interrupt (SIGINT, Ctrl-C) stops the running step at its
// next event pump instead of ending the process: runCli then prints the
// status line and returns kExitInterrupted.
void watchInterrupts();

struct CliSession {
    CliSession(const QStringList &drivePaths, QTextStream &out, FILE *err);

    HeadlessUi ui;
    SystemDriveTable drives;
    SystemMountServices mounts;
    EngineState state;
    QTextStream &out;
    FILE *err;
    // The filter `filter` set: `tree` prints the rows it shows,
    // `tick-matches` ticks the files it matches.
    RowFilter filter;
};

// One step: its name, how many arguments it takes, its argument synopsis and
// what it does. A step returns an exit code; anything but kExitOk ends the run.
struct CliStep {
    const char *name;
    int argumentCount;
    const char *synopsis;
    const char *help;
    int (*run)(CliSession &session, const QStringList &arguments);
};

// The result-tree row that a step's TREEPATH argument names, or null after
// a message on standard error naming the step.
QStandardItem *namedRow(CliSession &session, const char *step, const QString &path);

// All steps, in the order the usage text lists them.
const std::vector<CliStep> &cliSteps();

// Runs `salvagent-cli [--drive PATH]... STEP...` (arguments without the
// program name). Writes results to `out` and messages to `err`.
int runCli(const QStringList &arguments, QTextStream &out, FILE *err);

// The usage text.
QString cliUsage();
