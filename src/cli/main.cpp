#include "cli/cli.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    // The engine needs no window system: rows carry no icons here and no
    // picture is decoded.
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    watchInterrupts();
    // Unbuffered below the stream: the stream gathers its text and writes
    // it out as it goes, so a step that prints a large tree holds no copy
    // of all it printed for the file to write at the next flush.
    QTextStream out(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    out.setCodec("UTF-8");
    return runCli(arguments, out, stderr);
}
