/*
 * Derives status names, the checks summary of a host and the exit status from report data, so
 * ExitStatus needs rows, hosts and readable filled first.
 */
#include "FleetModel.h"

#include <algorithm>

namespace fleet {

const char* StatusName(RowStatus status) {
    switch (status) {
    case RowStatus::Unreachable:
        return "unreachable";
    case RowStatus::Failed:
        return "failed";
    case RowStatus::Finding:
        return "finding";
    case RowStatus::NotProbed:
        return "not-probed";
    case RowStatus::Ok:
        return "ok";
    }
    // Reached only by a value outside the enum, as each enumerator returns above.
    return "failed";
}

std::string HostResult::ChecksSummary() const {
    if (status == RowStatus::Unreachable) {
        return {};
    }
    // An empty list counts as missing even without an error text.
    if (!checksError.empty() || checks.empty()) {
        return "missing";
    }
    // Worst first: a result without severity counts as a warning does for pxe-troubleshoot.
    for (const char* severity : {"failure", "warning", "-"}) {
        if (std::any_of(checks.begin(), checks.end(),
                        [&](const CheckRow& c) { return c.severity == severity; })) {
            return severity;
        }
    }
    return "success";
}

int FleetReport::ExitStatus() const {
    // Comes first: a fleet folder without hosts gives 2, not 0.
    if (readable == 0) {
        return 2;
    }
    const bool rowsBad = std::any_of(rows.begin(), rows.end(), [](const FleetRow& r) {
        return r.status != RowStatus::Ok && r.status != RowStatus::NotProbed;
    });
    // A host whose rows are all ok still gives 1 when its checks are missing.
    const bool checksMissing = std::any_of(hosts.begin(), hosts.end(), [](const HostResult& h) {
        return h.status != RowStatus::Unreachable && h.ChecksSummary() == "missing";
    });
    return rowsBad || checksMissing ? 1 : 0;
}

} // namespace fleet
