// The scan progress window: one bar that scans, searches, record loading
// and tree rebuilding drive while they run, the status line's text above
// it, and "取消". Closing the window asks the command to stop as the
// button does; the window goes when the command has stopped. On a screen
// too narrow for it the window is made narrower and its bar shorter.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class ScanProgress : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgress(QWidget *parent = nullptr);

    // Range minimum..maximum with the bar at its minimum.
    void setScanRange(int minimum, int maximum);
    void setScanValue(int value);
    // What the command is doing: the status line's text.
    void setStatusText(const QString &text);

    QProgressBar *progressBar_Scan;
    QLabel *label_Status;
    QPushButton *pushButton_Cancel;

Q_SIGNALS:
    // The person asked the command to stop.
    void stopRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void askToStop();
    // Places the bar, the status text and the button for the width.
    void layOut(int width);
};
