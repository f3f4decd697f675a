/*
 * Walks every child widget of a window, works out the room each visible button, combo box, group
 * box or non-wrapping, non-empty label needs, and lists each one laid out narrower or lower than
 * that.
 */
#include "gui/LayoutCheck.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include "gui/ElidedLabel.h"

QStringList TextsThatDoNotFit(const QWidget& window)
{
    QStringList misfits;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QSize need;
        // Buttons, combo boxes and group boxes are judged by their full size hint; plain labels by
        // their minimum hint, and elided labels not at all.
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QGroupBox*>(w))
            need = w->sizeHint();
        else if (auto* label = qobject_cast<QLabel*>(w);
                 label && !label->wordWrap() && !label->text().isEmpty() && !dynamic_cast<CElidedLabel*>(w))
            need = label->minimumSizeHint(); // a shortened name is meant to be shorter
        // A widget of any other kind keeps an invalid size here and is never listed.
        if (need.isValid() && (w->width() < need.width() || w->height() < need.height()))
            misfits << QStringLiteral("%1 \"%2\": %3x%4 for %5x%6")
                           .arg(w->objectName(), w->property("text").toString())
                           .arg(w->width())
                           .arg(w->height())
                           .arg(need.width())
                           .arg(need.height());
    }
    return misfits;
}
