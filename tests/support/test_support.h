// Helpers shared by the tests: a GUI application for widget and icon
// code, paths of the source and build trees, and running shell tools.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QApplication;

// The one application object of a test process (offscreen platform).
QApplication *testApp();

QString sourcePath(const QString &relative);
QString buildPath(const QString &relative);

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program with arguments and waits for it (at most `seconds`).
ToolResult runTool(const QString &program, const QStringList &arguments, int seconds = 600);
// Runs a bash command line.
ToolResult runShell(const QString &command, int seconds = 600);
// Whether a program is on the PATH.
bool haveTool(const QString &program);
// Whether the process runs as root (needed for ntfs-3g and loop mounts).
bool runningAsRoot();
