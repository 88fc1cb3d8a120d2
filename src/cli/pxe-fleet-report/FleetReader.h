#pragma once
// Reads the results of a fleet run: one folder per host under FLEET_OUT, named by the host,
// holding what the playbook fetched and recorded there:
//   status.json        how the run went on that host (reached, the commands' exit statuses and
//                      error texts); written on the controller
//   probe.json         pxe-probe --json of the host
//   troubleshoot.json  pxe-troubleshoot --json of the host
// Each file is read whole up to a size limit and parsed on its own; a missing, oversized,
// truncated or malformed file becomes a row that says so, never a failure of the whole.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "FleetModel.h"

namespace fleet {

// Larger than any report a host writes (a probe report is tens of kB, a troubleshooting report
// with a long firewall rule list a few hundred): what passes it is not read.
inline constexpr std::size_t kMaxReportBytes = std::size_t{4} << 20;
// Deeper nesting than any report has: refused before it can cost memory.
inline constexpr std::size_t kMaxJsonDepth = 32;

// Text from a host, fit for every output: blanks and line breaks around it dropped, control
// characters and bytes that are not valid UTF-8 written as escapes (as on the terminal), cut
// at `limit` bytes with an ellipsis.
std::string Clean(std::string_view text, std::size_t limit = 500);

// The report of the results under `fleetOut`. Nothing, with the reason in `error`, when that
// folder cannot be listed.
std::optional<FleetReport> ReadFleet(const std::filesystem::path& fleetOut, std::string* error);

} // namespace fleet
