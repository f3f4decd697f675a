#pragma once
#include <QString>
#include <QStringList>

class QWidget;

// A look at a window as the screen shows it, for the checks of the window at each scale: what does
// not hold, one line each, named `what`; empty when everything holds.
//  - its frame (what the system adds around it included) lies inside the screen's free area;
//  - it does not cover `console` where one of the console's sides has room for it;
//  - its right and bottom edges (a band of kEdgeBand device pixels of its contents, where the list
//    frames and the buttons at its right and bottom end) are on the screen as the window draws them:
//    the screen's own pixels (a capture of the screen) match the window's picture of itself there.
// `console` may be the window itself (only the first and third look apply).
QStringList WindowOnScreenMisfits(QWidget& window, const QWidget& console, const QString& what);

// The width of the edge band compared, in device pixels.
inline constexpr int kEdgeBand = 12;
