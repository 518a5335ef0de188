// Where the program's windows open: the preview beside the main window,
// the progress windows centred over it, the main window where it was last
// closed; every one of them wholly on the screen's available area, frame
// included.
#pragma once

#include <QMargins>
#include <QRect>
#include <QString>

class QSettings;
class QWidget;

// ---- Rectangles (frame rectangles: the window with its title bar) ----------

// `frame` moved into `available`; a frame larger than the area is first
// cut to its size.
QRect keptOnScreen(const QRect &frame, const QRect &available);

// A frame of `frameSize` centred over `anchor`, kept on screen.
QRect centredOver(const QSize &frameSize, const QRect &anchor, const QRect &available);

// A frame of `frameSize` to the right of `anchor`, top edges level, when it
// fits there on the screen; else to its left when it fits there; otherwise
// over the right part of `anchor`. Kept on screen either way.
QRect besideOrOver(const QSize &frameSize, const QRect &anchor, const QRect &available);

// `frame` moved left of `keepClear` (the main window's buttons) when it
// covers any of it, and made narrower when the room there is narrower; kept
// as it is when there is no room at all left of it.
QRect clearOf(const QRect &frame, const QRect &keepClear, const QRect &available);

// ---- Windows -----------------------------------------------------------------

// The frame the window manager puts around `window`: its own once it has
// been shown, else that of `reference` (a window already shown), else a
// guess of a usual title bar and border.
QMargins frameMarginsOf(const QWidget *window, const QWidget *reference = nullptr);

// The available area (the screen less panels and docks) of the screen that
// shows `window`, or of the primary screen.
QRect availableAreaOf(const QWidget *window);

// Gives the top-level `window` the frame rectangle `frame`, its frame being
// `margins`. A window of fixed size gets that fixed size only when its own
// would not fit. A main window whose widgets would not fit in it shows them
// in a scroll area, each at its own size.
void applyFrame(QWidget *window, const QRect &frame, const QMargins &margins);

// Places the top-level `window` (before it is shown) centred over `anchor`.
void placeCentredOver(QWidget *window, const QWidget *anchor);

// Keeps `window` wholly on its screen after each time it is shown, once the
// window manager has framed it (the frame is not known before).
void keepOnScreenWhenShown(QWidget *window);

// ---- The main window's place between runs ------------------------------------

// Where the settings live: QSettings(kSettingsOrganisation, kSettingsApplication).
extern const QString kSettingsOrganisation;
extern const QString kSettingsApplication;

// Saves the window's normal (not maximised) place and size, its frame and
// whether it is maximised.
void saveWindowPlacement(QSettings &settings, const QWidget &window);

// Puts the window back where it was saved, on the screen that held it (or
// the primary screen when that one is gone), kept on that screen; centred
// on the primary screen when nothing was saved. A window of fixed size keeps
// its size unless that would not fit.
void restoreWindowPlacement(QSettings &settings, QWidget &window);
