/*
 * Keeps the last reported line per thread, and one sink shared by the threads behind a mutex.
 */
#include "platform/dhcpsapi/DhcpDiagnostics.h"

#include <mutex>

namespace dhcpsapi {

namespace {

std::mutex sinkLock;
DiagnosticSink& sinkSlot() {
    static DiagnosticSink sink;
    return sink;
}
thread_local std::string lastDiagnostic;

} // namespace

void SetDiagnosticSink(DiagnosticSink sink) {
    std::lock_guard guard(sinkLock);
    sinkSlot() = std::move(sink);
}

void ReportDiagnostic(const std::string& line) {
    lastDiagnostic = line;
    // The sink is copied under the lock and called after its release, so a sink may itself call
    // SetDiagnosticSink without deadlock.
    DiagnosticSink sink;
    {
        std::lock_guard guard(sinkLock);
        sink = sinkSlot();
    }
    if (sink) {
        sink(line);
    }
}

std::string LastDiagnostic() {
    return lastDiagnostic;
}

void ClearLastDiagnostic() {
    lastDiagnostic.clear();
}

} // namespace dhcpsapi
