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
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    return runCli(arguments, out, stderr);
}
