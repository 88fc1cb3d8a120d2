#pragma once
// Moving a frameless window by a band of its client area: a left press in the band hands the
// move to the window manager; where none takes it, the window follows the mouse until the
// button is released. The window forwards its mouse events; each call says whether it took
// the event.

#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

namespace controls {

class WindowDrag {
public:
    bool Press(QWidget& window, QMouseEvent& event, const QRect& band);
    bool Move(QWidget& window, QMouseEvent& event);
    bool Release(QMouseEvent& event);

private:
    bool movingByHand_ = false;
    QPoint grabOffset_;
};

} // namespace controls
