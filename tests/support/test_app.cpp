// The application object of the tests that need one: widgets, icons and
// the offscreen platform.
#include "support/test_support.h"

#include <QApplication>

QApplication *testApp()
{
    static int argc = 1;
    static char name[] = "salvagent-tests";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *app = new QApplication(argc, argv);
    return app;
}
