#pragma once
#include <QMargins>
#include <QRect>

class QWidget;

// Where the console's other windows (the upload history, the questions and message boxes, the
// upload window) open: whole inside the screen's free area, frame included, at every scale, and
// beside the console where the screen has room on one of its sides.

// Where a window whose frame is `frame` big opens beside `anchor` (the console's frame) within
// `area`: the frame's place. To the console's right, else its left, else under or over it, when
// that side holds the whole frame with a small gap; otherwise over the console, on the side of the
// screen farther from it, still inside the area. A frame larger than the area is placed at the
// area's edge (the caller shrinks what can shrink first).
QRect PlaceFrameBeside(const QRect& anchor, const QSize& frame, const QRect& area);

// What the desktop adds around `window` (caption and borders): the system's own margins once the
// window has them; before that those of `like` (a window of the same kind already on the screen),
// else a typical caption and border.
QMargins FrameMarginsOf(const QWidget& window, const QWidget* like);

// Places a top-level window by PlaceFrameBeside next to `console` (a window that is not shown, or
// none, leaves only the screen to fit), on the console's screen. A window larger than the free area
// is first made as small as its layout lets it, and no larger than the area.
void PlaceBesideConsole(QWidget& window, const QWidget* console);

// Moves a window that has grown past the edge of its screen's free area back inside it (its
// top-left corner first, should it be larger than the area).
void KeepInsideScreen(QWidget& window, const QWidget* console);
