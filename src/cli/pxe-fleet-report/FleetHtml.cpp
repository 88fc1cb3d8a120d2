/*
 * Builds the whole fleet page as one HTML string. FleetHtml writes the head with its embedded
 * style sheet, then summary, matrix, findings and details each append their section to the same
 * string, in that order. Host names, details and other cell texts pass through HtmlEscape on the
 * way. Status names serve both as visible text and as CSS classes, which ties the style sheet to
 * what StatusName returns.
 */
#include "FleetHtml.h"

#include <algorithm>
#include <map>

namespace fleet {

namespace {

// Cells take their classes from StatusName and severityClass, so a renamed status or severity
// needs its rule renamed here too. One without a rule still shows its text, only without a colour
// of its own. Fonts and images by URL would not load under the policy set in the page head.
constexpr const char* kStyle = R"(
body { font-family: "Lato", "Liberation Sans", Arial, sans-serif; margin: 1.5em; color: #1d2329; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
h2 { font-size: 1.15em; margin-top: 1.6em; }
p.summary { color: #4a5560; margin-top: 0; }
table { border-collapse: collapse; margin-top: 0.5em; }
th, td { border: 1px solid #c5ccd3; padding: 0.3em 0.55em; text-align: left; vertical-align: top; }
thead th { background: #eef1f4; }
th.host { white-space: nowrap; }
td.cell { text-align: center; white-space: nowrap; font-weight: bold; }
td small { display: block; font-weight: normal; color: #39424b; max-width: 22em; white-space: normal; }
.ok { background: #cfeed6; }
.finding { background: #f6c9cc; }
.failed { background: #ffd9a8; }
.unreachable { background: #c9ced4; }
.not-probed { background: #f3f4f6; color: #5a6570; }
.none { background: #ffffff; color: #8a949e; }
.sev-success { background: #cfeed6; }
.sev-warning { background: #fff0b8; }
.sev-failure { background: #f6c9cc; }
.sev-none, .missing { background: #f3f4f6; }
td.detail { max-width: 40em; word-break: break-word; }
td.id { white-space: nowrap; }
.legend span { display: inline-block; padding: 0.15em 0.6em; margin-right: 0.4em; border: 1px solid #c5ccd3; }
)";

// A finding is shown by its PXE code, or by the finding itself when it has no code. matrix relies
// on this choice when it decides whether to add the finding in small print.
std::string cellText(const FleetRow& row) {
    switch (row.status) {
    case RowStatus::Ok:
        return "ok";
    case RowStatus::Finding:
        return row.pxeCode.empty() ? row.finding : row.pxeCode;
    default:
        return StatusName(row.status);
    }
}

// A severity of "-" means there is none and gets a class name of its own; any other is used as it
// stands, so "warning" gives "sev-warning".
std::string severityClass(const std::string& severity) {
    return severity == "-" ? "sev-none" : "sev-" + severity;
}

// The check names in the order the hosts report them.
std::vector<std::string> checkNames(const FleetReport& report) {
    // A name is kept where it first appears: a host reporting A, B followed by one reporting A, C
    // gives A, B, C. The linear search preserves that order, which a sorted set would lose.
    std::vector<std::string> names;
    for (const HostResult& h : report.hosts) {
        for (const CheckRow& c : h.checks) {
            if (std::find(names.begin(), names.end(), c.check) == names.end()) {
                names.push_back(c.check);
            }
        }
    }
    return names;
}

// Counts hosts by their own status, not by their rows, so a host probed for three architectures
// counts once. The map lists the statuses in the order of their enum values, and a status that no
// host has is left out.
void summary(const FleetReport& report, const std::string& generatedAt, std::string& out) {
    std::map<RowStatus, std::size_t> hosts;
    for (const HostResult& h : report.hosts) {
        ++hosts[h.status];
    }
    out += "<p class=\"summary\">Generated " + HtmlEscape(generatedAt) + " &middot; " +
           std::to_string(report.hosts.size()) + (report.hosts.size() == 1 ? " host" : " hosts");
    for (const auto& [status, count] : hosts) {
        out += " &middot; " + std::to_string(count) + " " + StatusName(status);
    }
    out += " &middot; exit status " + std::to_string(report.ExitStatus()) + "</p>\n";
    out += "<p class=\"legend\">Cells: "
           "<span class=\"ok\">ok</span><span class=\"finding\">finding (PXE code)</span>"
           "<span class=\"failed\">failed</span><span class=\"unreachable\">unreachable</span>"
           "<span class=\"not-probed\">not probed</span><span class=\"none\">&ndash; not asked</span></p>\n";
}

// Writes one table row per host: boot cells from the report's rows, check cells from the host
// itself. Each branch has to fill as many columns as the header has, by single cells or by
// colspan: with 3 architectures and 4 checks that is 2 + 3 + 4 = 9.
void matrix(const FleetReport& report, std::string& out) {
    const std::vector<std::string> checks = checkNames(report);
    // At least 1, because without architectures the header still has the single "Boot path"
    // column.
    const std::size_t archColumns = std::max<std::size_t>(report.architectures.size(), 1);
    // The pointers refer to elements of report.rows, which stays unchanged for the whole call.
    std::map<std::string, std::vector<const FleetRow*>> byHost;
    for (const FleetRow& r : report.rows) {
        byHost[r.host].push_back(&r);
    }
    out += "<h2>Boot path per architecture, and the troubleshooting checks</h2>\n<table class=\"matrix\">\n"
           "<thead><tr><th>Host</th><th>Office</th>";
    if (report.architectures.empty()) {
        out += "<th>Boot path</th>";
    }
    for (const std::string& arch : report.architectures) {
        out += "<th>" + HtmlEscape(arch) + "</th>";
    }
    for (const std::string& check : checks) {
        out += "<th>" + HtmlEscape(check) + "</th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    for (const HostResult& h : report.hosts) {
        out += "<tr><th class=\"host\">" + HtmlEscape(h.host) + "</th><td>" + HtmlEscape(h.office) + "</td>";
        // A host without rows gets an empty list here, so its architecture cells become dashes.
        const auto& rows = byHost[h.host];
        // A lone row without an architecture speaks for the whole host, so its status and detail
        // span all the architecture columns.
        if (rows.size() == 1 && rows.front()->architecture.empty()) {
            const FleetRow& r = *rows.front();
            out += "<td class=\"cell " + std::string(StatusName(r.status)) + "\" colspan=\"" +
                   std::to_string(archColumns) + "\">" + StatusName(r.status) + "<small>" +
                   HtmlEscape(r.detail) + "</small></td>";
        } else {
            if (report.architectures.empty()) {
                out += "<td class=\"cell none\">&ndash;</td>";
            }
            for (const std::string& arch : report.architectures) {
                // The first row with this architecture is the one shown; the columns follow
                // report.architectures, whatever the order of the host's rows.
                const auto it = std::find_if(rows.begin(), rows.end(),
                                             [&](const FleetRow* r) { return r->architecture == arch; });
                if (it == rows.end()) {
                    out += "<td class=\"cell none\" title=\"not asked on this host\">&ndash;</td>";
                    continue;
                }
                const FleetRow& r = **it;
                std::string title = r.findings.empty() ? std::string() : r.finding + ": ";
                // The tooltip prefers the detail; a row without one names its boot file instead.
                title += r.detail.empty() ? r.bootFile : r.detail;
                out += "<td class=\"cell " + std::string(StatusName(r.status)) + "\" title=\"" +
                       HtmlEscape(title) + "\">" + HtmlEscape(cellText(r));
                // Only when the code has taken the main text of the cell; without a code cellText
                // already shows the finding, and it would appear twice.
                if (r.status == RowStatus::Finding && !r.pxeCode.empty()) {
                    out += "<small>" + HtmlEscape(r.finding) + "</small>";
                }
                out += "</td>";
            }
        }
        if (checks.empty()) {
            // nothing to show: no host gave its checks
        } else if (h.status == RowStatus::Unreachable) {
            // Tested before the missing checks, so an unreachable host gets a plain dash;
            // "missing" is kept for hosts of another status whose checks did not come or came with
            // an error.
            out += "<td class=\"none\" colspan=\"" + std::to_string(checks.size()) + "\">&ndash;</td>";
        } else if (!h.checksError.empty() || h.checks.empty()) {
            out += "<td class=\"missing\" colspan=\"" + std::to_string(checks.size()) + "\">missing<small>" +
                   HtmlEscape(h.checksError) + "</small></td>";
        } else {
            for (const std::string& name : checks) {
                // The columns are the union of the checks of all hosts, so this host may lack one
                // that another reported; it then gets a dash, and the later cells stay under their
                // headings.
                const auto c = std::find_if(h.checks.begin(), h.checks.end(),
                                            [&](const CheckRow& row) { return row.check == name; });
                if (c == h.checks.end()) {
                    out += "<td class=\"none\">&ndash;</td>";
                } else {
                    out += "<td class=\"" + severityClass(c->severity) + "\">" + HtmlEscape(c->status) +
                           "<small>" + HtmlEscape(c->remarks) + "</small></td>";
                }
            }
        }
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

// The counts, causes and fixes come ready from the report and are listed in its order; nothing is
// tallied here.
void findings(const FleetReport& report, std::string& out) {
    out += "<h2>Findings across the fleet</h2>\n";
    if (report.findings.empty()) {
        out += "<p>None.</p>\n";
        return;
    }
    out +=
        "<table class=\"findings\">\n<thead><tr><th>Finding</th><th>PXE code</th><th>Count</th><th>Cause</th>"
        "<th>Fix</th></tr></thead>\n<tbody>\n";
    for (const FindingCount& f : report.findings) {
        // The dash for an absent code is an HTML entity and has to bypass HtmlEscape, which would
        // turn its ampersand into visible text.
        out += "<tr><td class=\"id\">" + HtmlEscape(f.id) + "</td><td class=\"id\">" +
               (f.code.empty() ? "&ndash;" : HtmlEscape(f.code)) + "</td><td>" + std::to_string(f.count) +
               "</td><td>" + HtmlEscape(f.cause) + "</td><td>" + HtmlEscape(f.fix) + "</td></tr>\n";
    }
    out += "</tbody></table>\n";
}

// Lists rows, not hosts: a host that is not ok for two architectures appears twice, once with
// each.
void details(const FleetReport& report, std::string& out) {
    out += "<h2>What is not ok</h2>\n";
    // Looked up before the table is opened, so that a report with nothing to list gets a sentence
    // instead of a bare header.
    const bool any = std::any_of(report.rows.begin(), report.rows.end(),
                                 [](const FleetRow& r) { return r.status != RowStatus::Ok; });
    if (!any) {
        out += "<p>Every architecture of every host would boot.</p>\n";
        return;
    }
    out += "<table class=\"details\">\n<thead><tr><th>Host</th><th>Architecture</th><th>Status</th>"
           "<th>PXE code</th><th>Finding</th><th>Boot server</th><th>Boot "
           "file</th><th>Detail</th></tr></thead>\n"
           "<tbody>\n";
    for (const FleetRow& r : report.rows) {
        if (r.status == RowStatus::Ok) {
            continue;
        }
        out += "<tr><td class=\"id\">" + HtmlEscape(r.host) + "</td><td>" + HtmlEscape(r.architecture) +
               "</td><td class=\"" + StatusName(r.status) + "\">" + StatusName(r.status) +
               "</td><td class=\"id\">" + HtmlEscape(r.pxeCode) + "</td><td class=\"id\">" +
               HtmlEscape(r.finding) + "</td><td>" + HtmlEscape(r.bootServer) + "</td><td>" +
               HtmlEscape(r.bootFile) + "</td><td class=\"detail\">" + HtmlEscape(r.detail) + "</td></tr>\n";
    }
    out += "</tbody></table>\n";
}

} // namespace

// Covers element text as well as attribute values in either kind of quote, which the title
// attributes in matrix need. Each input character is looked at once, so the ampersands added here
// are not escaped again, but a second call on the result would do so. Bytes of multi-byte UTF-8
// characters pass unchanged, in line with the charset the page declares.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The time is passed in as text and shown as given; no clock is read here.
std::string FleetHtml(const FleetReport& report, const std::string& generatedAt) {
    // The policy lets the page load nothing and run no script; inline style is the one exception,
    // without which the embedded style sheet would be ignored.
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                      "style-src 'unsafe-inline'\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                      "<title>PXE fleet report</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n<h1>PXE fleet report</h1>\n";
    summary(report, generatedAt, out);
    matrix(report, out);
    findings(report, out);
    details(report, out);
    out += "</body>\n</html>\n";
    return out;
}

} // namespace fleet
