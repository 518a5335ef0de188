// The engine's only way to the user: the status line, the two progress
// windows, the event pump, the dialogs and the desktop's icons. The main
// window implements it with widgets; the command-line tool and the tests
// implement it headless.
// Every method has a do-nothing default so a headless twin overrides only
// what it needs.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // Status line at the bottom of the main window.
    virtual void setStatus(const QString &text) { status_ = text; }
    virtual QString status() const { return status_; }

    // Lets the toolkit process pending events once.
    virtual void processEvents() {}

    // Whether the person asked the running command to stop (the progress
    // window's "取消" button or its close; an interrupt for the command-line
    // tool). The engine asks after its event pumps; every command starts
    // with the request forgotten.
    virtual bool stopRequested() const { return stopRequested_; }
    virtual void requestStop() { stopRequested_ = true; }
    virtual void clearStopRequest() { stopRequested_ = false; }

    // The disk list on the first page: one text per row, in order.
    virtual void setDiskList(const QStringList &rows) { (void)rows; }
    // Switches the main window to the result-tree page.
    virtual void showResultPage() {}
    // The result model was cleared and got its headers again: attach it to
    // the tree view and apply the column widths.
    virtual void resultTreeReset() {}

    // The scan progress window.
    virtual void showScanProgress() {}
    virtual void closeScanProgress() {}
    virtual void setScanRange(int minimum, int maximum)
    {
        (void)minimum;
        (void)maximum;
    }
    virtual void setScanValue(int value) { (void)value; }

    // The copy progress window.
    virtual void showCopyProgress() {}
    virtual void startTotal(int maximum) { (void)maximum; }
    virtual void setTotalValue(int value) { (void)value; }
    virtual void startFile(int maximum) { (void)maximum; }
    virtual void setFileValue(int value) { (void)value; }
    virtual void setSavePath(const QString &path) { (void)path; }
    virtual void setFileName(const QString &name) { (void)name; }
    virtual void setFileSize(const QString &size) { (void)size; }
    // The copy's count of files, speed and time left, as one line.
    virtual void setCopyFigures(const QString &text) { (void)text; }
    virtual void finishCopy() {}

    // Icons of the disk list and the result tree, as the desktop draws
    // drives, folders and the file at `path` (an existing file; its type
    // decides the icon). Without a desktop they are empty.
    virtual QIcon driveIcon() const { return QIcon(); }
    virtual QIcon folderIcon() const { return QIcon(); }
    virtual QIcon fileIcon(const QString &path) const
    {
        (void)path;
        return QIcon();
    }

    // The preview window of a clicked picture or text file.
    virtual void showPreview() {}
    virtual void hidePreview() {}

    // A remark about the command that ran, such as folders a damaged volume
    // names more than once; the window does not show it, the command-line
    // tool writes it on standard error.
    virtual void notice(const QString &text) { (void)text; }

    // Information box with an OK button.
    virtual void information(const QString &title, const QString &text)
    {
        (void)title;
        (void)text;
    }
    // Dialogs; an empty text means the user cancelled.
    virtual QString existingDirectory(const QString &caption)
    {
        (void)caption;
        return {};
    }
    virtual QString openFileName(const QString &caption, const QString &filter)
    {
        (void)caption;
        (void)filter;
        return {};
    }
    virtual QString saveFileName(const QString &caption, const QString &filter)
    {
        (void)caption;
        (void)filter;
        return {};
    }

private:
    QString status_;
    bool stopRequested_ = false;
};
