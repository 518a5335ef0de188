// The copy progress window: destination, current file, its size, the
// count of files with the speed and the time left, a bar for the file and
// one for the whole copy, the completion line, and "取消" while the copy
// runs. Closing the window while the copy runs asks it to stop as the
// button does; the window goes when the copy has stopped. On a screen too
// narrow for it the window is made narrower and its lines shorter.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class CopyFileProgress : public QWidget {
    Q_OBJECT
public:
    explicit CopyFileProgress(QWidget *parent = nullptr);

    // A copy starts: empties the file's texts and the completion line,
    // offers "取消" again; total bar to 0..maximum at 0.
    void startTotal(int maximum);
    void setTotalValue(int value);
    // File bar to 0..maximum at 0.
    void startFile(int maximum);
    void setFileValue(int value);
    // Shows the path without one trailing "/".
    void setSavePath(const QString &path);
    void setFileName(const QString &name);
    void setFileSize(const QString &size);
    void setCopyFigures(const QString &text);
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
    QLabel *label_Figures;
    QPushButton *pushButton_Cancel;

Q_SIGNALS:
    // The person asked the copy to stop.
    void stopRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void askToStop();
    // Places the texts, bars and button that reach the right edge.
    void layOut(int width);
    bool running_ = false;
};
