/*
 * Wraps a message in a MessageEvent and hands it to Qt, either at once or through the receiver's
 * event queue.
 */
#include "controls/WindowMessage.h"

#include <QCoreApplication>

namespace winmsg {

QEvent::Type messageEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

LRESULT SendMessage(QObject* receiver, UINT message, WPARAM wParam, LPARAM lParam) {
    if (receiver == nullptr) {
        return 0;
    }
    // sendEvent does not take ownership, so the event can live on the stack and its result be read
    // afterwards.
    MessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(receiver, &event);
    return event.result;
}

bool PostMessage(QObject* receiver, UINT message, WPARAM wParam, LPARAM lParam) {
    if (receiver == nullptr) {
        return false;
    }
    // The queue takes ownership and deletes the event after delivery, so it must come from the
    // heap.
    QCoreApplication::postEvent(receiver, new MessageEvent(message, wParam, lParam));
    return true;
}

}  // namespace winmsg
