// The copy progress window: destination, current file, its size, a bar
// for the file and one for the whole copy, and the completion line.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

class CopyFileProgress : public QWidget {
    Q_OBJECT
public:
    explicit CopyFileProgress(QWidget *parent = nullptr);

    // Empties the completion line; total bar to 0..maximum at 0.
    void startTotal(int maximum);
    void setTotalValue(int value);
    // File bar to 0..maximum at 0.
    void startFile(int maximum);
    void setFileValue(int value);
    // Shows the path without one trailing "/".
    void setSavePath(const QString &path);
    void setFileName(const QString &name);
    void setFileSize(const QString &size);
    // Completion text, both bars full, a close button; then hides the
    // window (the copy command shows it once more).
    void finishCopy();

    QLabel *label_3;
    QLabel *label_FileSavePath;
    QLabel *label_4;
    QLabel *label_FileName;
    QLabel *label_5;
    QLabel *label_FileSize;
    QLabel *label;
    QProgressBar *progressBar_File;
    QLabel *label_2;
    QProgressBar *progressBar_Total;
    QLabel *label_complete;
};
