#include "cli/cli.h"
#include "engine/safe_names.h"

#include "disk/disk_list.h"
#include "engine/result_tree.h"
#include "scan/disk_list_reload.h"
#include "selection/ticks.h"

#include <QCoreApplication>

#include <csignal>

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

extern "C" void onInterrupt(int)
{
    interruptSeen = 1;
}

} // namespace

void watchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Reads and writes go on where they were; the step looks at the flag
    // at its next event pump.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

CliSession::CliSession(const QStringList &drivePaths, QTextStream &output, FILE *errors)
    : ui(errors), drives(drivePaths), state(&ui, &drives, &mounts), out(output), err(errors)
{
    ui.interrupted = &interruptSeen;
    // What the main window does when it opens: an empty result tree, the
    // disk list, and the first hint on the status line.
    resetResultTree(state);
    // Ticks propagate as in the window: every change of an item reaches the
    // tick handler.
    QObject::connect(state.resultModel.get(), &QStandardItemModel::itemChanged,
                     [this](QStandardItem *item) { onResultItemChanged(state, item); });
    on_ReloadButton_released(state);
    ui.setStatus(QStringLiteral("双击需要恢复的盘,开始扫描恢复数据"));
}

QString cliUsage()
{
    QString text = QStringLiteral("usage: salvagent-cli [--drive PATH]... STEP...\n"
                                  "\n"
                                  "Runs the recovery window's commands without a window, one step after\n"
                                  "another on one state. --drive names disk images or devices as disks\n"
                                  "0, 1, ... in order; without it the machine's whole disks are used.\n"
                                  "Nothing is ever written to a drive.\n"
                                  "\n"
                                  "steps:\n");
    for (const CliStep &step : cliSteps()) {
        QString head = QStringLiteral("  ") + QString::fromUtf8(step.name);
        if (*step.synopsis)
            head += QLatin1Char(' ') + QString::fromUtf8(step.synopsis);
        text += head.leftJustified(24) + QLatin1Char(' ') + QString::fromUtf8(step.help) + QLatin1Char('\n');
    }
    return text;
}

namespace {

int usageError(FILE *err, const QString &why)
{
    std::fprintf(err, "salvagent-cli: %s\n\n%s", visibleText(why).toUtf8().constData(),
                 cliUsage().toUtf8().constData());
    return kExitUsage;
}

const CliStep *findStep(const QString &name)
{
    for (const CliStep &step : cliSteps())
        if (name == QString::fromUtf8(step.name))
            return &step;
    return nullptr;
}

struct PlannedStep {
    const CliStep *step;
    QStringList arguments;
};

} // namespace

int runCli(const QStringList &arguments, QTextStream &out, FILE *err)
{
    QStringList drivePaths;
    std::vector<PlannedStep> plan;
    // Check the whole command line before anything runs.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            out << cliUsage();
            out.flush();
            return kExitOk;
        }
        if (word == QLatin1String("--drive")) {
            if (i + 1 >= arguments.size())
                return usageError(err, QStringLiteral("--drive needs a path"));
            drivePaths.append(arguments.at(++i));
            continue;
        }
        if (word.startsWith(QLatin1String("--drive="))) {
            drivePaths.append(word.mid(8));
            continue;
        }
        const CliStep *step = findStep(word);
        if (!step)
            return usageError(err, QStringLiteral("unknown step \"%1\"").arg(word));
        if (i + step->argumentCount >= arguments.size())
            return usageError(err, QStringLiteral("step \"%1\" needs %2").arg(word, QString::fromUtf8(step->synopsis)));
        plan.push_back({step, arguments.mid(i + 1, step->argumentCount)});
        i += step->argumentCount;
    }
    if (plan.empty())
        return usageError(err, QStringLiteral("no step given"));

    CliSession session(drivePaths, out, err);
    for (const PlannedStep &planned : plan) {
        const int code = planned.step->run(session, planned.arguments);
        out.flush();
        // A step that was stopped did not do all it was asked.
        if (interruptSeen != 0 || session.state.stopping) {
            std::fprintf(err, "salvagent-cli: %s: %s: %s\n", planned.step->name,
                         interruptSeen != 0 ? "interrupted" : "stopped",
                         visibleText(session.ui.status()).toUtf8().constData());
            return interruptSeen != 0 ? kExitInterrupted : kExitFailure;
        }
        if (code != kExitOk)
            return code;
    }
    return kExitOk;
}
