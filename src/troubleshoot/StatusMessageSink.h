#pragma once
// Where the troubleshooting core sends its one-line status messages: the main window, which
// shows them in its status bar (UWM_STATUS_MESSAGE, WM_USER+121) before the call returns.

#include <cstdint>
#include <string>

// The kinds of a status message; the same values as CheckSeverity.
struct StatusMessageKind {
    enum : std::int32_t {
        Success = 1,
        Error = 2,
        Warning = 3,
        Hide = 6,
    };
};

class StatusMessageSink {
public:
    virtual ~StatusMessageSink() = default;
    // Shows `text` with the colours of `kind`; synchronous.
    virtual void sendStatusMessage(std::int32_t kind, const std::wstring& text) = 0;
};
