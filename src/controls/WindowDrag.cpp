/*
 * Press chooses between a move by the window system and one by hand; Move and Release act only on
 * the latter, which movingByHand_ marks.
 */
#include "controls/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace controls {

bool WindowDrag::Press(QWidget& window, QMouseEvent& event, const QRect& band) {
    if (event.button() != Qt::LeftButton || !band.contains(event.position().toPoint())) {
        return false;
    }
    event.accept();
    QWindow* handle = window.windowHandle();
    if (handle != nullptr && handle->startSystemMove()) {
        return true;
    }
    // No window manager takes the move: follow the mouse until the button is released.
    movingByHand_ = true;
    // Grabbed at (150, 120) with the frame at (100, 100), the offset is (50, 20); a mouse at (200,
    // 130) then puts the window at (150, 110).
    grabOffset_ = event.globalPosition().toPoint() - window.frameGeometry().topLeft();
    return true;
}

bool WindowDrag::Move(QWidget& window, QMouseEvent& event) {
    if (!movingByHand_ || !(event.buttons() & Qt::LeftButton)) {
        return false;
    }
    window.move(event.globalPosition().toPoint() - grabOffset_);
    event.accept();
    return true;
}

bool WindowDrag::Release(QMouseEvent& event) {
    if (!movingByHand_ || event.button() != Qt::LeftButton) {
        return false;
    }
    movingByHand_ = false;
    event.accept();
    return true;
}

} // namespace controls
