// A user interface without widgets: remembers what it was shown, writes
// message boxes as "TITLE: TEXT" lines, answers dialogs from a queue of
// answers given in advance (an empty queue answers "cancel") and gives
// empty icons.
#pragma once

#include "engine/user_interface.h"

#include <QStringList>
#include <csignal>
#include <cstdio>

class HeadlessUi : public UserInterface {
public:
    explicit HeadlessUi(FILE *messageStream = stderr) : messages_(messageStream) {}

    void processEvents() override;
    // A stop is asked for by requestStop, by the pump numbered stopAtPump,
    // or by the flag `interrupted` points at (set from a signal handler).
    bool stopRequested() const override { return UserInterface::stopRequested() || (interrupted && *interrupted != 0); }
    void setDiskList(const QStringList &rows) override { diskList = rows; }
    void showResultPage() override { page = 1; }
    void showScanProgress() override { scanProgressVisible = true; }
    void closeScanProgress() override { scanProgressVisible = false; }
    void setScanRange(int minimum, int maximum) override
    {
        scanMinimum = minimum;
        scanMaximum = maximum;
        scanValue = minimum;
    }
    void setScanValue(int value) override { scanValue = value; }
    void showCopyProgress() override { copyProgressVisible = true; }
    void startTotal(int maximum) override
    {
        totalMaximum = maximum;
        totalValue = 0;
    }
    void setTotalValue(int value) override { totalValue = value; }
    void startFile(int maximum) override
    {
        fileMaximum = maximum;
        fileValue = 0;
    }
    void setFileValue(int value) override { fileValue = value; }
    void finishCopy() override
    {
        copyFinished = true;
        copyProgressVisible = false;
    }
    void setFileName(const QString &name) override { fileName = name; }
    void setFileSize(const QString &size) override { fileSize = size; }
    void setCopyFigures(const QString &text) override { copyFigures = text; }

    void information(const QString &title, const QString &text) override;
    void notice(const QString &text) override;
    QString existingDirectory(const QString &caption) override
    {
        (void)caption;
        return nextAnswer();
    }
    QString openFileName(const QString &caption, const QString &filter) override
    {
        (void)caption;
        (void)filter;
        return nextAnswer();
    }
    QString saveFileName(const QString &caption, const QString &filter) override
    {
        (void)caption;
        (void)filter;
        return nextAnswer();
    }

    // Answers for the next dialogs, in order.
    QStringList dialogAnswers;
    // Every message box shown, as "TITLE: TEXT".
    QStringList messages;
    // Every notice given.
    QStringList notices;

    QStringList diskList;
    int page = 0;
    bool scanProgressVisible = false;
    bool copyProgressVisible = false;
    bool copyFinished = false;
    int scanMinimum = 0, scanMaximum = 100, scanValue = 24;
    int totalMaximum = 0, totalValue = 0, fileMaximum = 100, fileValue = 100;
    QString fileName, fileSize, copyFigures;
    int eventPumps = 0;
    // The pump (counted from 1) at which a stop is asked for; 0: none.
    int stopAtPump = 0;
    const volatile std::sig_atomic_t *interrupted = nullptr;

private:
    QString nextAnswer() { return dialogAnswers.isEmpty() ? QString() : dialogAnswers.takeFirst(); }
    FILE *messages_;
};
