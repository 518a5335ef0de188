// The result tree's tick boxes, drawn by the program rather than by the
// style: on the tree's gradient the style's own boxes come out solid black.
#pragma once

#include <QImage>
#include <QString>

enum class TickBoxState { Unticked, Ticked, Partial };

// A tick box `pixels` wide and high: a white box with a dark border, with a
// dark tick (ticked) or a dark bar (partly ticked: some of the folder's
// contents).
QImage tickBoxImage(TickBoxState state, int pixels);

// Style sheet for a tree view whose tick boxes are those pictures (written
// once per run, at one and two device pixels per point, to a private
// temporary folder); empty text when they cannot be written, which leaves
// the style's own boxes.
QString tickBoxStyleSheet();
