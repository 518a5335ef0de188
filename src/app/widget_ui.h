// The engine's user interface drawn with the main window's widgets: the
// status label, the disk list, the result tree, the progress windows, the
// standard dialogs and the desktop's icons.
#pragma once

#include "engine/user_interface.h"

#include <QFileIconProvider>

class MainWindow;

class WidgetUi : public UserInterface {
public:
    explicit WidgetUi(MainWindow *window) : window_(window) {}

    void setStatus(const QString &text) override;
    QString status() const override;
    void processEvents() override;

    void setDiskList(const QStringList &rows) override;
    void showResultPage() override;
    void resultTreeReset() override;

    void showScanProgress() override;
    void closeScanProgress() override;
    void setScanRange(int minimum, int maximum) override;
    void setScanValue(int value) override;

    void showCopyProgress() override;
    void startTotal(int maximum) override;
    void setTotalValue(int value) override;
    void startFile(int maximum) override;
    void setFileValue(int value) override;
    void setSavePath(const QString &path) override;
    void setFileName(const QString &name) override;
    void setFileSize(const QString &size) override;
    void setCopyFigures(const QString &text) override;
    void finishCopy() override;

    QIcon driveIcon() const override;
    QIcon folderIcon() const override;
    QIcon fileIcon(const QString &path) const override;

    void showPreview() override;
    void hidePreview() override;

    void information(const QString &title, const QString &text) override;
    QString existingDirectory(const QString &caption) override;
    QString openFileName(const QString &caption, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &filter) override;

private:
    MainWindow *window_;
    QFileIconProvider iconProvider_;
};
