/*
 * Looks up controls in a window's table and turns their dialog units into pixel rectangles, which
 * placeControl applies to widgets together with an object name.
 */
#include "ui/DialogTemplate.h"

#include <QWidget>

#include "controls/DialogUnits.h"

namespace ui {

const ControlTemplate* DialogTemplate::find(int controlId) const {
    for (const auto& control : controls) {
        if (control.id == controlId) {
            return &control;
        }
    }
    return nullptr;
}

QSize DialogTemplate::pixelSize() const {
    return {controls::DialogUnits::X(cx), controls::DialogUnits::Y(cy)};
}

QRect dialogUnitsToPixels(int x, int y, int cx, int cy) {
    return controls::DialogUnits::ToPixels(x, y, cx, cy);
}

QRect dialogUnitsToPixels(const ControlTemplate& control) {
    return dialogUnitsToPixels(control.x, control.y, control.cx, control.cy);
}

void placeControl(QWidget* widget, const ControlTemplate& control, QPoint origin) {
    // The shift comes after the conversion, so origin is in pixels: x = 4 units becomes 6, and an
    // origin of 1 makes it 7.
    widget->setGeometry(dialogUnitsToPixels(control).translated(origin));
    widget->setObjectName(controlName(control.id));
}

QString controlName(int id) {
    return QStringLiteral("ctl_%1").arg(id);
}

} // namespace ui
