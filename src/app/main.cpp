// Salvagent [IMAGE|DEVICE]...
// The arguments name the drives, in order, as disks 0, 1, ...; without
// any, the machine's whole disks are used.
#include "app/main_window.h"
#include "app/qt_translation.h"
#include "platform/drives.h"
#include "platform/mounts.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    installQtChineseTranslation(app);
    QStringList named = QCoreApplication::arguments();
    named.removeFirst();
    SystemDriveTable drives(named);
    SystemMountServices mounts;
    MainWindow window(&drives, &mounts);
    window.show();
    return app.exec();
}
