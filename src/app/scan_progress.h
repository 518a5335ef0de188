// The scan progress window: one bar that scans, searches, record loading
// and tree rebuilding drive while they run.
#pragma once

#include <QWidget>

class QProgressBar;

class ScanProgress : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgress(QWidget *parent = nullptr);

    // Range minimum..maximum with the bar at its minimum.
    void setScanRange(int minimum, int maximum);
    void setScanValue(int value);

    QProgressBar *progressBar_Scan;
};
