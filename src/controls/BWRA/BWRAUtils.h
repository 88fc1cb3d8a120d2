#pragma once
// Window scaling: a window that does not fit on the primary screen (with a 10-pixel margin) is
// shrunk, with its direct children, by the factor each dimension needs, then centred.

#include <QRect>
#include <functional>

class QWidget;

// 1 when the window fits or was scaled, 0 on failure (no window, or a size that is 0 or less).
int checkForScaling(QWidget* window);

// Scales the window's rectangle and each direct child's rectangle by fx and fy, then centres
// the window. 1 on success, 0 on failure.
int doScaling(QWidget* window, float fx, float fy);

namespace bwra {

// The primary screen: its full rectangle and its work area (without panels).
struct ScreenGeometry {
    QRect screen;
    QRect workArea;
};

// The primary screen's geometry, from the provider when one is set.
ScreenGeometry PrimaryScreenGeometry();

// Replaces where the screen geometry comes from (tests); an empty function restores the
// primary screen.
void SetScreenGeometryProvider(std::function<ScreenGeometry()> provider);

// Calls `handler` whenever the primary screen changes or its size changes, as long as `window`
// exists; the windows rescale from it as on a display change.
void ConnectDisplayChange(QWidget* window, std::function<void()> handler);

} // namespace bwra
