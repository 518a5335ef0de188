#include "support/test_support.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

QString sourcePath(const QString &relative)
{
    return QDir(QStringLiteral(SALVAGENT_SOURCE_DIR)).filePath(relative);
}

QString buildPath(const QString &relative)
{
    return QDir(QStringLiteral(SALVAGENT_BINARY_DIR)).filePath(relative);
}

ToolResult runTool(const QString &program, const QStringList &arguments, int seconds)
{
    ToolResult result;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(seconds * 1000)) {
        process.kill();
        process.waitForFinished();
        result.err = "timed out";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

ToolResult runShell(const QString &command, int seconds)
{
    return runTool(QStringLiteral("bash"), {QStringLiteral("-c"), command}, seconds);
}

bool haveTool(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty()
        || !QStandardPaths::findExecutable(program, {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")}).isEmpty();
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}
