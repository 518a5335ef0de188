// The preview window: the file last clicked in the result tree, drawn from
// the preview files — a picture, or a small text file decoded as GBK.
#pragma once

#include "engine/preview_files.h"

#include <QWidget>

class QLabel;
class QPaintEvent;

class Painter : public QWidget {
    Q_OBJECT
public:
    // A top-level window "预览" of 530 x 316 with one label "label" at
    // (0, 0), 530 x 310, reading "TextLabel", showing the file that
    // `preview` names (the engine's state.preview, which outlives it).
    explicit Painter(const PreviewState &preview, QWidget *parent = nullptr);

    QLabel *label() const { return label_; }

protected:
    // Decides from the preview's suffix, at every paint, what to draw: the
    // picture in data/temp, the text in data/temp3 over the picture
    // data/temp2, or data/temp2 alone.
    void paintEvent(QPaintEvent *event) override;

private:
    void paintPicture(QPainter &painter, QFont &font);
    void paintText(QPainter &painter, QFont &font);
    void paintFallback(QPainter &painter, QFont &font);

    const PreviewState &preview_;
    QLabel *label_;
};
