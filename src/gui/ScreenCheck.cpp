#include "gui/ScreenCheck.h"

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

QString Text(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

bool Alike(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 24;
}

// How many pixels of `band` (a part of the window's own picture) the screen shows alike when the
// picture stands at `origin` on the screen's picture; pixels off the screen count as unlike.
int AlikePixels(const QImage& own, const QRect& band, const QImage& screen, const QPoint& origin)
{
    int alike = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            const QPoint at = origin + QPoint(x, y);
            if (screen.rect().contains(at) && Alike(own.pixel(x, y), screen.pixel(at)))
                ++alike;
        }
    return alike;
}

} // namespace

QStringList WindowOnScreenMisfits(QWidget& window, const QWidget& console, const QString& what)
{
    QStringList misfits;
    QScreen* screen = window.screen();
    if (!screen || !window.isVisible())
        return {what + QStringLiteral(" is not shown")};
    const QRect area = screen->availableGeometry();
    const QRect placed = window.frameGeometry();
    if (!area.contains(placed))
        misfits << QStringLiteral("%1 (%2) is not inside the screen's free area (%3)").arg(what, Text(placed), Text(area));
    if (&window != &console) {
        // Room: a side of the console holds the window with its frame and a gap to spare.
        const QRect beside = console.frameGeometry();
        const int wide = placed.width() + 24, high = placed.height() + 24;
        const bool room = area.right() - beside.right() >= wide || beside.left() - area.left() >= wide ||
                          area.bottom() - beside.bottom() >= high || beside.top() - area.top() >= high;
        if (room && placed.intersects(beside))
            misfits << QStringLiteral("%1 (%2) opens over the console (%3), though the screen (%4) has room beside it")
                           .arg(what, Text(placed), Text(beside), Text(area));
    }

    // The right and bottom edges on the screen's own pixels, against the window's picture of itself.
    const QImage own = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPixmap shot = screen->grabWindow(0);
    const QImage shown = shot.toImage().convertToFormat(QImage::Format_RGB32);
    if (own.isNull() || shown.isNull())
        return misfits << QStringLiteral("%1: no picture of it or of the screen").arg(what);
    const qreal ratio = shot.devicePixelRatio();
    const QPoint inScreen = window.geometry().topLeft() - screen->geometry().topLeft();
    const QPoint origin(qRound(inScreen.x() * ratio), qRound(inScreen.y() * ratio));
    const int band = std::min({kEdgeBand, own.width(), own.height()});
    const QRect right(own.width() - band, 0, band, own.height());
    const QRect bottom(0, own.height() - band, own.width() - band, band);
    const int total = right.width() * right.height() + bottom.width() * bottom.height();
    // The window's place in device pixels may differ from the scaled one by a rounding: the best
    // of the places a pixel or two around it.
    int best = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint at = origin + QPoint(dx, dy);
            best = std::max(best, AlikePixels(own, right, shown, at) + AlikePixels(own, bottom, shown, at));
        }
    // A few pixels may differ (a blinking caret, a rounding in the scaled drawing); a cut edge
    // leaves a whole band or line unlike.
    if (best < total * 97 / 100)
        misfits << QStringLiteral("%1: its right and bottom edges are not on the screen as it draws them (%2 of %3 "
                                  "pixels alike; the window %4, the screen %5x%6)")
                       .arg(what)
                       .arg(best)
                       .arg(total)
                       .arg(Text(window.geometry()))
                       .arg(shown.width())
                       .arg(shown.height());
    return misfits;
}
