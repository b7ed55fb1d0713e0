/*
 * Converts dialog units to pixels: DialogBaseUnitsOf measures the font, and MapDialogRect scales
 * positions and sizes by the result.
 */
#include "dialog_units.h"

#include <QFontMetrics>

namespace {

// number * numerator / denominator, rounded half away from zero (for non-negative values).
int MulDiv(int number, int numerator, int denominator) {
    return static_cast<int>((static_cast<long long>(number) * numerator + denominator / 2) /
                            denominator);
}

}  // namespace

DialogBaseUnits DialogBaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabetWidth =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Width / 26 is twice the average of the 52 letters, then halved with rounding: 390 gives 15,
    // then 8.
    return {(alphabetWidth / 26 + 1) / 2, metrics.height()};
}

QRect MapDialogRect(const DialogBaseUnits& base, int x, int y, int cx, int cy) {
    return {MulDiv(x, base.x, 4), MulDiv(y, base.y, 8), MulDiv(cx, base.x, 4),
            MulDiv(cy, base.y, 8)};
}
