#include "gui/ScreenPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// The gap left between the console's frame and a window beside it.
constexpr int kGap = 8;

// A caption and borders as the desktops draw them at scale 1, for a window whose own are not known
// yet and with nothing alike on the screen.
const QMargins kTypicalFrame(8, 32, 8, 8);

QScreen* ScreenOf(const QWidget& window, const QWidget* console)
{
    if (console && console->screen())
        return console->screen();
    if (window.screen())
        return window.screen();
    return QGuiApplication::primaryScreen();
}

QPoint ClampInto(const QPoint& at, const QSize& frame, const QRect& area)
{
    return {std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
            std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()))};
}

} // namespace

QRect PlaceFrameBeside(const QRect& anchor, const QSize& frame, const QRect& area)
{
    const int w = frame.width();
    const int h = frame.height();
    const int right = anchor.right() + 1 + kGap;
    const int left = anchor.left() - kGap - w;
    const int below = anchor.bottom() + 1 + kGap;
    const int above = anchor.top() - kGap - h;
    QPoint at;
    if (right + w <= area.right() + 1)
        at = {right, anchor.top()};
    else if (left >= area.left())
        at = {left, anchor.top()};
    else if (below + h <= area.bottom() + 1)
        at = {anchor.left(), below};
    else if (above >= area.top())
        at = {anchor.left(), above};
    else // no room beside it: as little over it as may be
        at = {anchor.center().x() < area.center().x() ? area.right() + 1 - w : area.left(), anchor.top()};
    return {ClampInto(at, frame, area), frame};
}

QMargins FrameMarginsOf(const QWidget& window, const QWidget* like)
{
    if (const QWindow* handle = window.windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    // A window already shown with no frame has none (a display without a window manager).
    if (window.windowHandle() && window.isVisible())
        return {};
    // Those of a window on the screen, which the same desktop framed (none, where nothing frames
    // windows).
    if (like && like->isVisible()) {
        const QWidget* other = like->window();
        const QRect outer = other->frameGeometry();
        const QRect inner = other->geometry();
        return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                outer.bottom() - inner.bottom()};
    }
    return kTypicalFrame;
}

void PlaceBesideConsole(QWidget& window, const QWidget* console)
{
    const QScreen* screen = ScreenOf(window, console);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins margins = FrameMarginsOf(window, console);
    const QSize room = area.size().shrunkBy(margins);
    if (window.width() > room.width() || window.height() > room.height())
        window.resize(window.size().boundedTo(room).expandedTo(window.minimumSizeHint()).expandedTo(window.minimumSize()));
    const QSize frame = window.size().grownBy(margins);
    const QRect anchor = console && console->isVisible() ? console->window()->frameGeometry() : QRect();
    const QRect place = anchor.isValid() ? PlaceFrameBeside(anchor, frame, area)
                                         : QRect(ClampInto(window.pos(), frame, area), frame);
    window.move(place.topLeft());
}

void KeepInsideScreen(QWidget& window, const QWidget* console)
{
    const QScreen* screen = ScreenOf(window, console);
    if (!screen)
        return;
    const QSize frame = window.size().grownBy(FrameMarginsOf(window, console));
    const QPoint at = ClampInto(window.pos(), frame, screen->availableGeometry());
    if (at != window.pos())
        window.move(at);
}
