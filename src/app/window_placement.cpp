#include "app/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

const QString kSettingsOrganisation = QStringLiteral("Salvagent");
const QString kSettingsApplication = QStringLiteral("Salvagent");

namespace {

// A usual window-manager frame in device pixels (title bar above, thin
// borders elsewhere), for windows framed by nobody yet: generous, so that a
// window placed with it is on screen under the frames seen in practice.
constexpr int kGuessedBorderPixels = 2;
constexpr int kGuessedTitlePixels = 30;
constexpr int kGuessedBottomPixels = 6;

const QString kGeometryKey = QStringLiteral("MainWindow/geometry");
const QString kFrameKey = QStringLiteral("MainWindow/frame");
const QString kMaximizedKey = QStringLiteral("MainWindow/maximized");

bool hasFixedSize(const QWidget &window)
{
    return window.minimumSize() == window.maximumSize();
}

QScreen *screenOrPrimary(QScreen *screen)
{
    return screen ? screen : QGuiApplication::primaryScreen();
}

QMargins guessedFrameMargins()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const auto logical = [ratio](int pixels) { return int(std::ceil(pixels / ratio)); };
    return QMargins(logical(kGuessedBorderPixels), logical(kGuessedTitlePixels), logical(kGuessedBorderPixels),
                    logical(kGuessedBottomPixels));
}

// The margins between a saved client rectangle and its saved frame.
QMargins marginsBetween(const QRect &frame, const QRect &client)
{
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// Corrects a window's place once the window manager has framed it after a
// show: the frame placed before was a guess.
class OnScreenKeeper : public QObject {
public:
    explicit OnScreenKeeper(QWidget *window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            waitingForFrame_ = true;
            break;
        case QEvent::Hide:
            waitingForFrame_ = false;
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (waitingForFrame_)
                keepOnScreen();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void keepOnScreen()
    {
        const QWindow *handle = window_->windowHandle();
        const QMargins margins = handle ? handle->frameMargins() : QMargins();
        if (margins.isNull())
            return; // not framed yet
        waitingForFrame_ = false;
        if (window_->isMaximized() || window_->isFullScreen())
            return;
        const QRect frame = window_->frameGeometry();
        const QRect kept = keptOnScreen(frame, availableAreaOf(window_));
        if (kept != frame)
            applyFrame(window_, kept, margins);
    }

    QWidget *window_;
    bool waitingForFrame_ = false;
};

// Puts the widgets of `window` into a scroll area when they need more room
// than a client area of `client` leaves them (a small screen, a large scale
// factor): the window can then be as small as the screen and every widget
// of it still be scrolled into view, at its own size. A window with room
// enough keeps its widgets as they are; one already scrolled stays so.
void scrollWhenTooSmall(QMainWindow *window, const QSize &client)
{
    QWidget *content = window->centralWidget();
    if (!content || qobject_cast<QScrollArea *>(content))
        return;
    const QSize room = hasFixedSize(*window) ? window->size().boundedTo(client) : client;
    const QSize needed = window->minimumSizeHint();
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return;
    auto *scrollArea = new QScrollArea;
    scrollArea->setObjectName(QStringLiteral("centralScrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    // The widgets fill the window when it is larger than they need.
    scrollArea->setWidgetResizable(true);
    window->takeCentralWidget();
    scrollArea->setWidget(content);
    window->setCentralWidget(scrollArea);
    // The window's smallest size is that of the scroll area from now on; a
    // window laid out before would otherwise keep its old one a while. (The
    // smallest size of a window of fixed size is its own.)
    QLayout *layout = window->layout();
    if (layout && !hasFixedSize(*window) && (window->isVisible() || !window->minimumSize().isNull()))
        layout->activate();
}

} // namespace

QRect keptOnScreen(const QRect &frame, const QRect &available)
{
    if (available.isEmpty())
        return frame;
    QRect kept(frame.topLeft(), frame.size().boundedTo(available.size()));
    if (kept.right() > available.right())
        kept.moveRight(available.right());
    if (kept.bottom() > available.bottom())
        kept.moveBottom(available.bottom());
    if (kept.left() < available.left())
        kept.moveLeft(available.left());
    if (kept.top() < available.top())
        kept.moveTop(available.top());
    return kept;
}

QRect centredOver(const QSize &frameSize, const QRect &anchor, const QRect &available)
{
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveCenter(anchor.center());
    return keptOnScreen(frame, available);
}

QRect besideOrOver(const QSize &frameSize, const QRect &anchor, const QRect &available)
{
    QRect frame(QPoint(anchor.right() + 1, anchor.top()), frameSize);
    if (frame.right() > available.right()) {
        frame.moveTopRight(QPoint(anchor.left() - 1, anchor.top()));
        if (frame.left() < available.left())
            frame.moveTopRight(anchor.topRight());
    }
    return keptOnScreen(frame, available);
}

QRect clearOf(const QRect &frame, const QRect &keepClear, const QRect &available)
{
    if (keepClear.isEmpty() || !frame.intersects(keepClear))
        return frame;
    const int room = keepClear.left() - available.left();
    if (room <= 0)
        return frame;
    QRect moved = frame;
    moved.setWidth(std::min(frame.width(), room));
    moved.moveRight(keepClear.left() - 1);
    return moved;
}

QMargins frameMarginsOf(const QWidget *window, const QWidget *reference)
{
    // A shown window's frame is the window manager's word, none included
    // (a window manager may draw no frames).
    for (const QWidget *shown : {window, reference}) {
        if (shown && shown->isVisible() && shown->windowHandle())
            return shown->windowHandle()->frameMargins();
    }
    return guessedFrameMargins();
}

QRect availableAreaOf(const QWidget *window)
{
    const QScreen *screen = screenOrPrimary(window ? window->screen() : nullptr);
    return screen ? screen->availableGeometry() : QRect();
}

void applyFrame(QWidget *window, const QRect &frame, const QMargins &margins)
{
    const QSize client = frame.marginsRemoved(margins).size();
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window))
        scrollWhenTooSmall(mainWindow, client);
    if (hasFixedSize(*window)) {
        if (window->width() > client.width() || window->height() > client.height())
            window->setFixedSize(window->size().boundedTo(client));
    } else {
        window->resize(client);
    }
    // The position of a top-level window is that of its frame.
    window->move(frame.topLeft());
}

void placeCentredOver(QWidget *window, const QWidget *anchor)
{
    const QMargins margins = frameMarginsOf(window, anchor);
    const QRect available = availableAreaOf(anchor);
    const QRect anchorFrame = anchor && anchor->isVisible() ? anchor->frameGeometry() : available;
    applyFrame(window, centredOver(window->size().grownBy(margins), anchorFrame, available), margins);
}

void keepOnScreenWhenShown(QWidget *window)
{
    window->installEventFilter(new OnScreenKeeper(window));
}

void saveWindowPlacement(QSettings &settings, const QWidget &window)
{
    const bool maximized = window.isMaximized() || window.isFullScreen();
    const QRect geometry = maximized ? window.normalGeometry() : window.geometry();
    settings.setValue(kGeometryKey, geometry);
    settings.setValue(kFrameKey, geometry.marginsAdded(frameMarginsOf(&window)));
    settings.setValue(kMaximizedKey, window.isMaximized());
}

void restoreWindowPlacement(QSettings &settings, QWidget &window)
{
    const QRect geometry = settings.value(kGeometryKey).toRect();
    const QRect savedFrame = settings.value(kFrameKey).toRect();
    QMargins margins = frameMarginsOf(&window);
    QRect frame;
    QRect available;
    if (geometry.isValid() && savedFrame.contains(geometry)) {
        margins = marginsBetween(savedFrame, geometry);
        // The screen that held the window; the primary one when that
        // screen is gone.
        const QScreen *screen = screenOrPrimary(QGuiApplication::screenAt(savedFrame.center()));
        available = screen ? screen->availableGeometry() : QRect();
        const QSize client = hasFixedSize(window) ? window.size() : geometry.size();
        frame = QRect(savedFrame.topLeft(), client.grownBy(margins));
    } else {
        available = availableAreaOf(nullptr);
        frame = centredOver(window.size().grownBy(margins), available, available);
    }
    applyFrame(&window, keptOnScreen(frame, available), margins);
    if (settings.value(kMaximizedKey).toBool() && !hasFixedSize(window))
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}
