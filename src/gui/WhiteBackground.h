#pragma once
#include <QPalette>
#include <QWidget>

// The console's windows and their controls sit on white.
inline void PaintWhite(QWidget& widget)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}
