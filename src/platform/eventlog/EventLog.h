#pragma once
// The Application event log calls the program uses (RegisterEventSourceW, ReportEventW,
// DeregisterEventSource), written to the system log through syslog(3).
//
// An entry becomes one syslog message: ident = the event source name (UTF-8), facility
// LOG_USER, priority from the event type (error LOG_ERR, warning and audit failure LOG_WARNING,
// information and success LOG_INFO, audit success LOG_NOTICE), text = the entry's strings in
// order joined by "; ". Category, event id, user SID and raw data are not carried.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

namespace win {

using WORD = std::uint16_t;
using HANDLE = void*;

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
inline constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
inline constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// A handle for `sourceName` on the local machine, or null with the last error set
// (ERROR_INVALID_PARAMETER for a missing name, RPC_S_SERVER_UNAVAILABLE for a remote server).
HANDLE RegisterEventSourceW(const wchar_t* uncServerName, const wchar_t* sourceName);

// Writes one entry. FALSE with the last error set for an unknown handle
// (ERROR_INVALID_HANDLE) or strings missing (ERROR_INVALID_PARAMETER).
BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, const void* userSid,
                  WORD numStrings, DWORD dataSize, const wchar_t* const* strings, const void* rawData);

BOOL DeregisterEventSource(HANDLE eventLog);

} // namespace win

namespace eventlog {

// One entry as it is handed to the system log.
struct EventRecord {
    std::wstring source;
    win::WORD type = 0;
    win::WORD category = 0;
    win::DWORD eventId = 0;
    std::vector<std::wstring> strings;
    std::string ident;   // the syslog ident
    int priority = 0;    // the syslog priority (facility | level)
    std::string message; // the syslog text
};

using EventSink = std::function<void(const EventRecord&)>;

// Sends entries to `sink` instead of the system log while it lives (tests).
class EventSinkOverride {
public:
    explicit EventSinkOverride(EventSink sink);
    ~EventSinkOverride();
    EventSinkOverride(const EventSinkOverride&) = delete;
    EventSinkOverride& operator=(const EventSinkOverride&) = delete;

private:
    EventSink previous_;
};

} // namespace eventlog
