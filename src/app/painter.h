// The preview window: the file last clicked in the result tree, read from
// the preview files — a picture, scaled down to fit the window, or the text
// of a small text file in a scrolling view.
#pragma once

#include "engine/preview_files.h"

#include <QPixmap>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QResizeEvent;

class Painter : public QWidget {
    Q_OBJECT
public:
    // A top-level window "预览" of 530 x 316 (also its smallest size) that
    // shows the file that `preview` names (the engine's state.preview,
    // which outlives it). Closing the main window does not wait for it.
    explicit Painter(const PreviewState &preview, QWidget *parent = nullptr);

    // Reads the preview files once for the file `preview` now names, as its
    // suffix says: the picture in data/temp (data/temp2 when it is no
    // picture), the text in data/temp3, or data/temp2 for any other file.
    // The window's title becomes the file's name.
    void loadPreview();

    // A click on a previewed file: loads it, opens the window beside
    // `anchor` (the main window) when it was closed — on its right when
    // there is room on the screen, else over it — grows it to show a larger
    // picture whole where the screen allows, keeps it on screen, and raises
    // and activates it.
    void showPreview(const QWidget *anchor);

    // The picture, centred in the window.
    QLabel *label() const { return label_; }
    // The text, filling the window.
    QPlainTextEdit *textView() const { return text_; }
    // The picture at its own size (null while a text is shown).
    const QPixmap &picture() const { return picture_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPicture(const QPixmap &picture);
    void showText(const QString &text);
    void fitPicture();

    const PreviewState &preview_;
    QLabel *label_;
    QPlainTextEdit *text_;
    QPixmap picture_;
};

// The window title for a file name: the name itself, with Qt's
// "modified" placeholder "[*]" kept as written; "预览" for no name.
QString previewWindowTitle(const QString &name);
