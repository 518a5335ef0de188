// The preview window: the file last clicked in the result tree, read from
// the preview files — a picture, scaled down to fit the window, or the text
// of a text file in a scrolling view (the first part of a long one) — or
// why that file is not shown.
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
    // A top-level window "预览" of 530 x 316 (the size it takes for small
    // files) that shows the file that `preview` names (the engine's
    // state.preview, which outlives it). Closing the main window does not
    // wait for it.
    explicit Painter(const PreviewState &preview, QWidget *parent = nullptr);

    // Reads the preview files once for the file `preview` now names, as its
    // suffix says: the picture in data/temp (data/temp2 when it is no
    // picture), the text in data/temp3, or data/temp2 for any other file;
    // or shows the preview's note, when it has one, instead. The window's
    // title becomes the file's name.
    void loadPreview();

    // A click on a previewed file: loads it, opens the window beside
    // `anchor` (the main window) when it was closed — on its right or left
    // when there is room on the screen, else over it — and sizes it to what
    // it shows (a picture whole where the screen allows, a short text in a
    // small window), growing or shrinking; the window stays on screen and
    // off `keepClear` (the main window's buttons, in screen coordinates) and
    // is raised and activated.
    void showPreview(const QWidget *anchor, const QRect &keepClear = QRect());

    // The size the window takes for what it shows now, before the screen
    // bounds it.
    QSize fittingSize() const;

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
    void showNote(const QString &note);
    void fitPicture();

    const PreviewState &preview_;
    QLabel *label_;
    QPlainTextEdit *text_;
    QPixmap picture_;
    QString note_;
};

// The window title for a file name: the name itself, with Qt's
// "modified" placeholder "[*]" kept as written; "预览" for no name.
QString previewWindowTitle(const QString &name);
