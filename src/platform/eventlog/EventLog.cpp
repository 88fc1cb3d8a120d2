/*
 * Keeps the set of open event source handles and turns each reported entry into an EventRecord,
 * which goes to the installed sink or, without one, to syslog. A handle is the address of a
 * heap-allocated EventSource and counts as valid while that address is in gSources. ReportEventW
 * copies what it needs under gMutex and delivers after releasing it, so a sink may call back into
 * these functions without deadlock.
 */
#include "platform/eventlog/EventLog.h"

#include <syslog.h>

#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/win/LastError.h"
#include "platform/win/TextConvert.h"

namespace {

struct EventSource {
    std::wstring name;
    std::string ident; // openlog keeps the pointer, so the text lives with the handle
};

// Guards the handle set, the sink and syslog's process-wide ident.
std::mutex gMutex;
std::set<EventSource*> gSources;
eventlog::EventSink gSink;

int priorityOf(win::WORD type) {
    switch (type) {
    case win::EVENTLOG_ERROR_TYPE:
        return LOG_USER | LOG_ERR;
    case win::EVENTLOG_WARNING_TYPE:
    case win::EVENTLOG_AUDIT_FAILURE:
        return LOG_USER | LOG_WARNING;
    case win::EVENTLOG_AUDIT_SUCCESS:
        return LOG_USER | LOG_NOTICE;
    // EVENTLOG_SUCCESS (0), the information type and unknown values end here.
    default:
        return LOG_USER | LOG_INFO;
    }
}

} // namespace

namespace win {

HANDLE RegisterEventSourceW(const wchar_t* uncServerName, const wchar_t* sourceName) {
    if (uncServerName != nullptr && *uncServerName != L'\0') {
        SetLastError(RPC_S_SERVER_UNAVAILABLE); // only the local log is reachable
        return nullptr;
    }
    if (sourceName == nullptr || *sourceName == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto source = std::make_unique<EventSource>();
    source->name = sourceName;
    source->ident = Narrow(source->name);
    std::lock_guard lock(gMutex);
    EventSource* handle = source.release();
    gSources.insert(handle);
    return handle;
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, const void* /*userSid*/,
                  WORD numStrings, DWORD /*dataSize*/, const wchar_t* const* strings,
                  const void* /*rawData*/) {
    if (numStrings > 0 && strings == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    eventlog::EventRecord record;
    eventlog::EventSink sink;
    {
        std::lock_guard lock(gMutex);
        auto* source = static_cast<EventSource*>(eventLog);
        // The handle is only looked up, not dereferenced, until it is found in the set; null or an
        // unregistered pointer is refused.
        if (gSources.count(source) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE_;
        }
        // Copied because another thread may deregister and delete the source once the lock is
        // released.
        record.source = source->name;
        record.ident = source->ident;
        sink = gSink;
    }
    record.type = type;
    record.category = category;
    record.eventId = eventId;
    record.priority = priorityOf(type);
    for (WORD i = 0; i < numStrings; ++i) {
        // A null string keeps its place as an empty one: "a", null, "b" gives "a; ; b".
        record.strings.emplace_back(strings[i] != nullptr ? strings[i] : L"");
        if (i > 0) {
            record.message += "; ";
        }
        record.message += Narrow(record.strings.back());
    }
    if (sink) {
        sink(record);
        return TRUE_;
    }
    // syslog's ident is process-wide and kept by pointer: one entry at a time.
    static std::mutex syslogMutex;
    std::lock_guard lock(syslogMutex);
    openlog(record.ident.c_str(), LOG_PID, LOG_USER);
    // The fixed "%s" keeps percent signs in an entry's text from being read as format directives.
    syslog(record.priority, "%s", record.message.c_str());
    closelog();
    return TRUE_;
}

BOOL DeregisterEventSource(HANDLE eventLog) {
    std::lock_guard lock(gMutex);
    auto* source = static_cast<EventSource*>(eventLog);
    // Erasing first makes a second call with the same handle fail instead of deleting twice.
    if (gSources.erase(source) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE_;
    }
    delete source;
    return TRUE_;
}

} // namespace win

namespace eventlog {

EventSinkOverride::EventSinkOverride(EventSink sink) {
    std::lock_guard lock(gMutex);
    // Overrides nest: each holds the sink it replaced, so they must end in reverse order of
    // creation.
    previous_ = std::exchange(gSink, std::move(sink));
}

EventSinkOverride::~EventSinkOverride() {
    std::lock_guard lock(gMutex);
    gSink = std::move(previous_);
}

} // namespace eventlog
