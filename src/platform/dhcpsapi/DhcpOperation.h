#pragma once
// Not part of the Windows interface: how long one operation with a DHCP server may take, and
// what a change left on the server.
//
// An operation is what the user waits for as one thing: a connection attempt with its logon
// and first read, a command of pxe-dhcp, an update with the read after it. Every request a
// backend sends between BeginOperation and EndOperation shares one deadline, the backend's
// time for an operation (BWR_DHCP_TIMEOUT for Kea) counted from BeginOperation, so a server
// that answers slowly, or drips its answer, cannot stretch the operation request by request.
// Outside an operation each request has that whole time on its own.

#include <chrono>
#include <optional>

namespace dhcpsapi {

using OperationClock = std::chrono::steady_clock;

void BeginOperation();
void EndOperation();

// When the running operation began; nothing outside an operation.
std::optional<OperationClock::time_point> OperationStart();

// What a change (DhcpEndChanges, or a write made as a change of its own) left on the server.
// A change is made with several requests; when the answer to one of them never comes (the
// connection was lost, the time ran out, the answer cannot be read), the server may have acted
// on it or not, and only asking the server again tells.
enum class ChangeOutcome {
    Made,            // every answer came: the server runs the change and saved it (or nothing changed)
    NotMade,         // the server answered and runs what it ran before
    AppliedAndSaved, // an answer never came; asked again, the server runs the change and saved it
    AppliedNotSaved, // the server runs the change, but it is not saved: a restart drops it
    NotApplied,      // an answer never came; asked again, the server does not run the change
    Unknown,         // an answer never came and the server could not be asked again
};

// For a backend: what the change it is making on the calling thread left.
void ReportChangeOutcome(ChangeOutcome outcome);

// What the calling thread's last change left: the backend's report, or, from a backend that
// reports none, Made for code 0 and NotMade for any other.
ChangeOutcome LastChangeOutcome();

namespace detail {
// For the API layer: before a change is made, and after it with the change's code.
void ForgetChangeOutcome();
void SettleChangeOutcome(unsigned long code);
} // namespace detail

} // namespace dhcpsapi
