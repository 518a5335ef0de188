// Salvagent [IMAGE|DEVICE]...
// The arguments name the drives, in order, as disks 0, 1, ...; without
// any, the machine's whole disks are used.
// Salvagent --pkexec-failed MESSAGE
// The launcher's word when pkexec could not start the window as root: a
// box saying what is missing, with pkexec's MESSAGE.
#include "app/main_window.h"
#include "app/qt_translation.h"
#include "platform/drives.h"
#include "platform/mounts.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

namespace {

const QString kPkexecFailedOption = QStringLiteral("--pkexec-failed");

// Why the window did not start as root, for a person who started it from
// the menu and sees no terminal.
int explainPkexecFailure(const QString &message)
{
    const bool noAgent = message.contains(QLatin1String("authentication agent"), Qt::CaseInsensitive);
    QString text = noAgent ? QStringLiteral("读取整个磁盘需要管理员权限，但系统中没有运行可以询问管理员密码的程序"
                                            "（polkit 认证代理），所以无法启动。\n\n"
                                            "请安装并登录一个带 polkit 认证代理的桌面（例如安装 policykit-1-gnome、"
                                            "lxpolkit 或 mate-polkit），或在终端中以管理员身份运行：sudo Salvagent")
                           : QStringLiteral("没有得到管理员权限，无法启动。读取整个磁盘需要管理员的密码。");
    if (!message.trimmed().isEmpty())
        text += QStringLiteral("\n\n系统的说明：%1").arg(message.trimmed());
    QMessageBox::warning(nullptr, QStringLiteral("无法以管理员身份启动"), text, QMessageBox::Ok);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    installQtChineseTranslation(app);
    QStringList named = QCoreApplication::arguments();
    named.removeFirst();
    if (named.size() == 2 && named.first() == kPkexecFailedOption)
        return explainPkexecFailure(named.at(1));
    SystemDriveTable drives(named);
    SystemMountServices mounts;
    MainWindow window(&drives, &mounts);
    window.show();
    return app.exec();
}
