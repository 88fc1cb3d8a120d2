/*
 * Turns dialog-unit edges into pixels through one integer rounding helper.
 */
#include "controls/DialogUnits.h"

namespace controls {

namespace {

// round(value · base / divisor), halves away from zero, in integers.
int Scale(int value, int base, int divisor) {
    // Doubling makes the half a whole number: X(3) is 36 / 8, and (36 + 4) / 8 gives 5.
    const long long n = static_cast<long long>(value) * base * 2;
    const long long d = static_cast<long long>(divisor) * 2;
    return static_cast<int>(n >= 0 ? (n + divisor) / d : -((-n + divisor) / d));
}

} // namespace

int DialogUnits::X(int x) {
    return Scale(x, kBaseX, 4);
}

int DialogUnits::Y(int y) {
    return Scale(y, kBaseY, 8);
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) {
    const int left = X(x);
    const int top = Y(y);
    // QRect's second corner is inclusive, hence the - 1.
    return QRect(QPoint(left, top), QPoint(X(x + cx) - 1, Y(y + cy) - 1));
}

} // namespace controls
