// Dialog units to pixels, from the dialog's font, as Windows converts them.
#pragma once

#include <QRect>

class QFont;

struct DialogBaseUnits {
    int x;  // average width of a-z and A-Z, rounded
    int y;  // height of the font
};

DialogBaseUnits DialogBaseUnitsOf(const QFont& font);

// x and width * base.x / 4, y and height * base.y / 8, each rounded to the nearest pixel.
QRect MapDialogRect(const DialogBaseUnits& base, int x, int y, int cx, int cy);
