#pragma once
// Not part of the Windows interface: why a DHCP management call failed, in one line that a
// Windows error code cannot carry (what the server answered, which request ran out of time).
// A backend reports the line; the program's front ends log it (the sink) and a caller that
// shows its own failures reads the calling thread's last line. Never a secret.

#include <functional>
#include <string>

namespace dhcpsapi {

using DiagnosticSink = std::function<void(const std::string& line)>;

// Where every reported line goes as well (none by default): set once at start-up.
void SetDiagnosticSink(DiagnosticSink sink);

// For a backend: one line on why the call it answers failed.
void ReportDiagnostic(const std::string& line);

// The last line reported on the calling thread, and forgetting it (empty after a run of
// successes).
std::string LastDiagnostic();
void ClearLastDiagnostic();

} // namespace dhcpsapi
