#include "platform/dhcpsapi/DhcpOperation.h"

#include <atomic>

namespace dhcpsapi {

namespace {

// The start of the running operation in clock ticks, 0 outside one. One operation runs at a
// time, possibly on two threads in turn (a connection attempt's worker, then the UI thread).
std::atomic<OperationClock::rep> operationStart{0};

thread_local std::optional<ChangeOutcome> lastOutcome;

} // namespace

void BeginOperation() {
    const OperationClock::rep now = OperationClock::now().time_since_epoch().count();
    operationStart = now != 0 ? now : 1;
}

void EndOperation() {
    operationStart = 0;
}

std::optional<OperationClock::time_point> OperationStart() {
    const OperationClock::rep start = operationStart;
    if (start == 0) {
        return std::nullopt;
    }
    return OperationClock::time_point(OperationClock::duration(start));
}

void ReportChangeOutcome(ChangeOutcome outcome) {
    lastOutcome = outcome;
}

ChangeOutcome LastChangeOutcome() {
    return lastOutcome.value_or(ChangeOutcome::Made);
}

namespace detail {

void ForgetChangeOutcome() {
    lastOutcome.reset();
}

void SettleChangeOutcome(unsigned long code) {
    if (!lastOutcome) {
        lastOutcome = code == 0 ? ChangeOutcome::Made : ChangeOutcome::NotMade;
    }
}

} // namespace detail

} // namespace dhcpsapi
