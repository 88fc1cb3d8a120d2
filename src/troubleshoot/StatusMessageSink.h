#pragma once
// Where the troubleshooting core sends its one-line status messages (a kind and a text). A
// sink handles each message before sendStatusMessage returns.

#include <cstdint>
#include <string>

#include "troubleshoot/CheckResult.h"

// The kinds of a status message; the visible ones are the values of CheckSeverity.
struct StatusMessageKind {
    enum : std::int32_t {
        Success = CheckSeverity::Success,
        Error = CheckSeverity::Failure,
        Warning = CheckSeverity::Warning,
        Hide = 6,
    };
};

class StatusMessageSink {
public:
    virtual ~StatusMessageSink() = default;
    // Takes one message; synchronous.
    virtual void sendStatusMessage(std::int32_t kind, const std::wstring& text) = 0;
};
