#pragma once
// Where the troubleshooting core sends its one-line status messages (a kind and a text). A
// sink handles each message before sendStatusMessage returns.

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
    // Takes one message; synchronous.
    virtual void sendStatusMessage(std::int32_t kind, const std::wstring& text) = 0;
};
