#pragma once
// The application's own window messages on Qt: one registered event type carries the message
// number, wParam, lParam and the handler's result. SendMessage delivers it synchronously (UI
// thread only) and returns the result; PostMessage queues a copy and is the one call another
// thread may make (the connection worker's UWM_CONNECT_DONE).
//
// A window dispatches through one small table, like a message map:
//
//     static const MessageMapEntry<CMyWnd> kMap[] = {
//         {UWM_STATUS_MESSAGE, &CMyWnd::OnStatusMessage},
//     };
//     bool CMyWnd::event(QEvent* e) {
//         if (dispatchMessage(this, e, kMap)) return true;
//         return QWidget::event(e);
//     }

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <span>

namespace winmsg {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT = std::uint32_t;

constexpr UINT WM_USER = 0x0400;

// The one event type of every window message; registered once per process.
QEvent::Type messageEventType();

class MessageEvent : public QEvent {
public:
    MessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(messageEventType()), message(message), wParam(wParam), lParam(lParam) {}

    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool handled = false;
};

// Synchronous delivery on the calling (UI) thread; the handler's result, 0 when nobody handled
// it or the receiver is null.
LRESULT SendMessage(QObject* receiver, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Queued delivery; safe from any thread. False when the receiver is null.
bool PostMessage(QObject* receiver, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

template <class Window>
struct MessageMapEntry {
    UINT message;
    LRESULT (Window::*handler)(WPARAM wParam, LPARAM lParam);
};

// Runs the table's handler for a message event. True when the event was a message event that
// the table handles (its result is stored in the event).
template <class Window, std::size_t N>
bool dispatchMessage(Window* window, QEvent* event, const MessageMapEntry<Window> (&map)[N]) {
    if (event->type() != messageEventType()) {
        return false;
    }
    auto* message = static_cast<MessageEvent*>(event);
    for (const auto& entry : map) {
        if (entry.message == message->message) {
            message->result = (window->*entry.handler)(message->wParam, message->lParam);
            message->handled = true;
            return true;
        }
    }
    return false;
}

}  // namespace winmsg
