/*
 * Writes a FleetReport as one indented JSON object: general values first, then rows, hosts and
 * findings in the order the report already holds them. FleetJson neither sorts nor counts, so it
 * needs a finished report; ordered_json keeps keys in insertion order, which makes the order of
 * the assignments the order in the output.
 */
#include "FleetJson.h"

#include <nlohmann/json.hpp>

namespace fleet {

namespace {

using ordered = nlohmann::ordered_json;

// An empty text becomes null, so a reader can tell no error or no code from a text; the rows do
// not use it and keep empty strings.
ordered orNull(const std::string& text) {
    return text.empty() ? ordered(nullptr) : ordered(text);
}

} // namespace

std::string FleetJson(const FleetReport& report, const std::string& generatedAt) {
    ordered out;
    out["generatedAt"] = generatedAt;
    out["exit"] = report.ExitStatus();
    out["architectures"] = report.architectures;
    out["rows"] = ordered::array();
    for (const FleetRow& r : report.rows) {
        // A size or time that is not set becomes null, while a measured 0 stays 0.
        out["rows"].push_back({{"host", r.host},
                               {"office", r.office},
                               {"architecture", r.architecture},
                               {"status", StatusName(r.status)},
                               {"pxe_code", r.pxeCode},
                               {"finding", r.finding},
                               {"boot_server", r.bootServer},
                               {"boot_file", r.bootFile},
                               {"bytes", r.bytes ? ordered(*r.bytes) : ordered(nullptr)},
                               {"seconds", r.seconds ? ordered(*r.seconds) : ordered(nullptr)},
                               {"detail", r.detail},
                               {"checks", r.checks},
                               {"findings", r.findings}});
    }
    out["hosts"] = ordered::array();
    for (const HostResult& h : report.hosts) {
        ordered checks = ordered::array();
        for (const CheckRow& c : h.checks) {
            checks.push_back(
                {{"check", c.check}, {"severity", c.severity}, {"status", c.status}, {"remarks", c.remarks}});
        }
        out["hosts"].push_back({{"host", h.host},
                                {"office", h.office},
                                {"status", StatusName(h.status)},
                                {"error", orNull(h.error)},
                                {"checks", std::move(checks)},
                                {"checksError", orNull(h.checksError)}});
    }
    out["findings"] = ordered::array();
    for (const FindingCount& f : report.findings) {
        out["findings"].push_back(
            {{"id", f.id}, {"code", orNull(f.code)}, {"count", f.count}, {"cause", f.cause}, {"fix", f.fix}});
    }
    // Non-ASCII text is written as it is, and replace turns invalid UTF-8 into U+FFFD where dump
    // would otherwise throw.
    return out.dump(2, ' ', false, ordered::error_handler_t::replace) + "\n";
}

} // namespace fleet
