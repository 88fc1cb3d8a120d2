#pragma once
// What the fleet report holds: one row per host and architecture (the probe's verdict), the
// four troubleshooting results per host, and the findings counted across the fleet. Every
// text here came from a host or the wire and is already cleaned (valid UTF-8, no control
// characters, bounded); the writers still escape it for their format.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fleet {

// In order from worst to best: the rows are sorted by it.
enum class RowStatus { Unreachable, Failed, Finding, NotProbed, Ok };

// "unreachable", "failed", "finding", "not-probed", "ok".
const char* StatusName(RowStatus status);

struct FleetRow {
    std::string host;
    std::string office;
    std::string architecture; // empty for a host that gave no per-architecture result
    RowStatus status = RowStatus::Failed;
    std::string pxeCode;    // the first finding's, empty when it has none
    std::string finding;    // the first finding's id
    std::string bootServer; // where the boot file comes from (TFTP server, or the HTTP host)
    std::string bootFile;
    std::optional<std::uint64_t> bytes;
    std::optional<double> seconds;
    std::string detail;                // the error text, or the first finding's detail
    std::vector<std::string> findings; // every finding id of this architecture, in the probe's order
    std::string checks;                // the host's worst troubleshooting severity (see HostResult)
    std::size_t archOrder = 0;         // the architecture's place among the known ones
};

struct CheckRow {
    std::string check;
    std::string severity; // "success", "failure", "warning", "-"
    std::string status;
    std::string remarks;
};

struct HostResult {
    std::string host;
    std::string office;
    RowStatus status = RowStatus::Failed; // the worst of its rows
    std::string error;                    // unreachable or failed: why
    std::vector<CheckRow> checks;         // the troubleshooting results, in run order
    std::string checksError;              // why there are none (empty when they were read)
    // The worst severity of the checks ("failure", "warning", "-", "success"), "missing" when
    // the troubleshooting report could not be had, empty for an unreachable host.
    std::string ChecksSummary() const;
};

// A finding as the report explains it: the cause and fix of the shared findings table, or,
// for an id this build does not know, the texts the host's own report carried.
struct FindingCount {
    std::string id;
    std::string code;
    std::string cause;
    std::string fix;
    std::size_t count = 0; // host-architecture pairs that have it
};

struct FleetReport {
    std::vector<HostResult> hosts;          // by name
    std::vector<FleetRow> rows;             // worst first, then by host and architecture
    std::vector<std::string> architectures; // every architecture seen, known ones in the probe's order
    std::vector<FindingCount> findings;     // most frequent first
    std::size_t readable = 0;               // hosts of which at least one file could be read

    // 0 every row ok (or not probed); 1 any finding, unreachable or failed host, or a host
    // whose troubleshooting report could not be had; 2 nothing readable.
    int ExitStatus() const;
};

} // namespace fleet
