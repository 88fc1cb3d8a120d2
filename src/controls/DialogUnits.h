#pragma once
// Dialog units of the windows' control templates, converted to pixels with the base units of
// the dialog font ("MS Shell Dlg" 8 pt: 6 × 13 pixels; one dialog unit is a quarter of the
// horizontal and an eighth of the vertical base unit). Edges are converted, not sizes, so that
// neighbouring controls meet where the template has them meet:
//     left = round(x·6/4), right = round((x+cx)·6/4), top = round(y·13/8), bottom = round((y+cy)·13/8).

#include <QRect>

namespace controls {

struct DialogUnits {
    static constexpr int kBaseX = 6;
    static constexpr int kBaseY = 13;

    // One horizontal or vertical edge in pixels (rounded half away from zero).
    static int X(int x);
    static int Y(int y);

    // The pixel rectangle of a template's x, y, cx, cy.
    static QRect ToPixels(int x, int y, int cx, int cy);
    static QRect ToPixels(const QRect& dialogUnits) {
        return ToPixels(dialogUnits.x(), dialogUnits.y(), dialogUnits.width(), dialogUnits.height());
    }
};

} // namespace controls
