/*
 * A one-line label that keeps its whole text in text() and its tooltip, asks for a width capped at
 * a number of 'x' widths, and paints a copy elided in the middle to fit the room it was given.
 */
#include "gui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

CElidedLabel::CElidedLabel(int widestChars, QWidget* parent) : QLabel(parent), m_widestChars(widestChars)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CElidedLabel::SetWholeText(const QString& text)
{
    setText(text);
    setToolTip(text);
    updateGeometry();
}

QString CElidedLabel::ShownText() const
{
    // The eliding is redone on each call against the present contents width, so a resize changes
    // what is drawn while text() stays whole.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize CElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int widest = metrics.horizontalAdvance(QLatin1Char('x')) * m_widestChars;
    const QMargins margins = contentsMargins();
    // With widestChars 40 and an 'x' 7 px wide, a long text asks for 280 px plus margins plus 2 px
    // to spare; a shorter text asks only for its own width.
    return {std::min(metrics.horizontalAdvance(text()), widest) + margins.left() + margins.right() + 2,
            metrics.height() + margins.top() + margins.bottom()};
}

QSize CElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    // The least width still shows one character on each side of the ellipsis.
    return {metrics.horizontalAdvance(QStringLiteral("x\u2026x")) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

void CElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          ShownText(), foregroundRole());
}
