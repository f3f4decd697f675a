#pragma once
#include <QStringList>

class QWidget;

// The texts of a window that do not fit inside their controls at the present scale and font: each
// visible button, check box, combo box, group box and one-line label smaller than it needs to show
// its text inside its frame, as "name "text": WxH for WxH". Empty when everything fits.
QStringList TextsThatDoNotFit(const QWidget& window);
