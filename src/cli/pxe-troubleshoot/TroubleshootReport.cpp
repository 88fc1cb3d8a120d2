/*
 * Renders one TroubleshootState, with its status messages and office text, as JSON or as tables
 * for the terminal, and derives an exit status from it. Both reports only read the state. They
 * differ in their treatment of text: the JSON takes it through u8 and leaves escaping to the
 * serializer, while the tables take it through shown. The four checks are reached by index through
 * results(), which the JSON, the table and the exit status share.
 */
#include "TroubleshootReport.h"

#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/win/Printable.h"
#include "platform/win/TextConvert.h"

namespace {

using ordered = nlohmann::ordered_json;

// For JSON only: the text is not escaped here because dump escapes control characters itself, and
// doing it twice would alter the values.
std::string u8(const std::wstring& text) {
    return win::Narrow(text);
}

// Text from the machine (names, paths, rules, products) as the terminal shows it: control
// characters and invalid UTF-8 escaped, so that nothing in it can repaint the screen.
std::string shown(const std::wstring& text) {
    return win::TerminalText(win::Narrow(text));
}

// `i` must be 0 to 3. The order here is the order of "results" in the JSON. The pointer leads into
// `state` and is valid no longer than that. A fifth check also needs the loops that stop at 4 to
// be changed.
const CheckResult* results(const TroubleshootState& state, std::size_t i) {
    const CheckResult* all[] = {&state.pxeServerResult, &state.antivirusResult, &state.firewallResult,
                                &state.pxeMediaResult};
    return all[i];
}

// Without rules the result is [], not null, because it starts as an array.
ordered ruleRows(const std::vector<FirewallRuleRow>& rows) {
    ordered out = ordered::array();
    for (const auto& r : rows) {
        out.push_back({{"ruleName", u8(r.ruleName)},
                       {"protocol", u8(r.protocol)},
                       {"profiles", u8(r.profiles)},
                       {"localPorts", u8(r.localPorts)},
                       {"remotePorts", u8(r.remotePorts)},
                       {"direction", u8(r.direction)}});
    }
    return out;
}

// Words for the table; the JSON carries the number itself. Any number outside 1 to 3 reads
// "Status".
const char* kindName(std::int32_t kind) {
    switch (kind) {
    case 1:
        return "Success";
    case 2:
        return "Error";
    case 3:
        return "Warning";
    default:
        return "Status";
    }
}

// "-" covers every value that is none of the three, so a row without a verdict still fills its
// column.
const char* severityName(std::int32_t severity) {
    switch (severity) {
    case CheckSeverity::Success:
        return "success";
    case CheckSeverity::Failure:
        return "failure";
    case CheckSeverity::Warning:
        return "warning";
    default:
        return "-";
    }
}

// Columns padded to their widest cell, counted in characters. A cell wider than kWidest is
// printed whole but widens its column no further: one rule name of thousands of characters
// would otherwise pad every line of a long table to its width.
class Table {
public:
    // The headings become row 0. That keeps rows_ from being empty, which print relies on, and
    // fixes the number of columns.
    explicit Table(std::vector<std::string> headings) { rows_.push_back(std::move(headings)); }
    // A row may have fewer cells than there are headings but must not have more, since print looks
    // up a width for its cells. Cells are printed as given, so escape them first.
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

    // Takes two passes, because no line can be padded before the widest cell of each column is
    // known.
    void print(std::ostream& out, const std::string& indent = "  ") const {
        std::vector<std::size_t> widths(rows_.front().size(), 0);
        for (const auto& row : rows_) {
            for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
                widths[i] = std::max(widths[i], std::min(characters(row[i]), kWidest));
            }
        }
        for (const auto& row : rows_) {
            std::string line = indent;
            for (std::size_t i = 0; i < row.size(); ++i) {
                line += row[i];
                if (i + 1 < row.size()) {
                    // Two spaces separate columns. In a column 10 wide, a cell of 4 characters
                    // gets 10 - 4 + 2 = 8 spaces. A cell of 100 in a column capped at 80 gets 80 -
                    // 80 + 2 = 2; without the inner min the unsigned subtraction would wrap to a
                    // huge count. The last cell gets no padding.
                    line.append(widths[i] - std::min(characters(row[i]), widths[i]) + 2, ' ');
                }
            }
            out << line << "\n";
        }
    }

private:
    static constexpr std::size_t kWidest = 80;
    // Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx), so a two-byte letter such
    // as é counts as 1. Counting bytes would misalign columns with such names.
    static std::size_t characters(const std::string& utf8) {
        return static_cast<std::size_t>(std::count_if(
            utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    }
    std::vector<std::vector<std::string>> rows_;
};

// Cells are escaped before they enter the table, so the widths are measured on the text that is
// really printed.
void ruleTable(std::ostream& out, const char* title, const std::vector<FirewallRuleRow>& rows) {
    out << title << ":";
    if (rows.empty()) {
        out << " none\n";
        return;
    }
    out << "\n";
    Table t({"Name", "Protocol", "Profiles", "Local Ports", "Remote Ports", "Direction"});
    for (const auto& r : rows) {
        t.add({shown(r.ruleName), shown(r.protocol), shown(r.profiles), shown(r.localPorts),
               shown(r.remotePorts), shown(r.direction)});
    }
    t.print(out);
}

} // namespace

// Kinds and severities stay numbers here, whereas the table spells them out.
std::string jsonReport(const TroubleshootState& state, const std::vector<StatusMessage>& messages,
                       const std::wstring& officeText) {
    ordered report;
    report["serverKind"] = state.serverKind;
    report["runningFlags"] = {{"bootwright", state.bootwrightServerRunning},
                              {"hubward", state.hubwardServerRunning},
                              {"distribution", state.distributionServerRunning}};
    // Each list is created as an array before its loop; otherwise an empty one would have no key
    // at all.
    report["statusMessages"] = ordered::array();
    for (const auto& m : messages) {
        report["statusMessages"].push_back({{"kind", m.kind}, {"text", u8(m.text)}});
    }
    report["officeText"] = u8(officeText);
    report["localAdapters"] = ordered::array();
    for (const auto& [key, a] : state.localAdapters) {
        report["localAdapters"].push_back({{"key", u8(key)},
                                           {"isStatic", a.isStatic},
                                           {"dhcpServer", u8(a.dhcpServer)},
                                           {"address", u8(a.address)},
                                           {"mask", u8(a.mask)}});
    }
    report["results"] = ordered::array();
    // Writes all four checks straight from their result fields, whatever resultRows holds.
    for (std::size_t i = 0; i < 4; ++i) {
        const CheckResult& r = *results(state, i);
        report["results"].push_back({{"name", u8(r.name)},
                                     {"code", r.code},
                                     {"severity", r.severity},
                                     {"status", u8(r.status)},
                                     {"remarks", u8(r.remarks)},
                                     {"action", u8(r.action)}});
    }
    report["portOwnerDetails"] = ordered::array();
    for (const auto& d : state.portOwnerDetails) {
        report["portOwnerDetails"].push_back({{"label", u8(d.label)}, {"value", u8(d.value)}});
    }
    report["antivirusProducts"] = ordered::array();
    for (const auto& p : state.antivirusProducts) {
        report["antivirusProducts"].push_back(
            {{"displayName", u8(p.displayName)}, {"instanceGuid", u8(p.instanceGuid)}});
    }
    report["blockingRules"] = ruleRows(state.blockingRules);
    report["allowingRules"] = ruleRows(state.allowingRules);
    report["mediaName"] = u8(state.mediaName);
    report["officeKind"] = u8(state.officeKind);
    // Replaces invalid UTF-8 with U+FFFD; the default handler would throw and no report would come
    // out.
    return report.dump(2, ' ', false, ordered::error_handler_t::replace) + "\n";
}

std::string tableReport(const TroubleshootState& state, const std::vector<StatusMessage>& messages,
                        const std::wstring& officeText) {
    std::ostringstream out;
    out << "Server kind: " << state.serverKind << " (running: Bootwright " << state.bootwrightServerRunning
        << ", Hubward " << state.hubwardServerRunning << ", Distribution " << state.distributionServerRunning
        << ")\n";
    out << "Office: " << shown(officeText) << "\n";
    for (const auto& m : messages) {
        out << kindName(m.kind) << ": " << shown(m.text) << "\n";
    }
    out << "Local adapters:";
    if (state.localAdapters.empty()) {
        out << " none\n";
    } else {
        out << "\n";
        Table t({"DHCP server", "Static", "Address", "Mask"});
        // The adapter's key is left out here; the JSON has it.
        for (const auto& [key, a] : state.localAdapters) {
            t.add({shown(a.dhcpServer), std::to_string(a.isStatic), shown(a.address), shown(a.mask)});
        }
        t.print(out);
    }
    out << "\nResults:\n";
    // This local name hides the function results(), hence the :: in the loop below.
    Table results({"Check", "Severity", "Code", "Status", "Remarks"});
    // resultRows decides which checks are listed and in what order. The code comes from the check
    // with the same name; a row that matches none gets an empty cell, and if names were equal the
    // last match would count.
    for (const auto& row : state.resultRows) {
        const CheckResult* r = nullptr;
        for (std::size_t i = 0; i < 4; ++i) {
            if (::results(state, i)->name == row.name) {
                r = ::results(state, i);
            }
        }
        results.add({shown(row.name), severityName(row.severity), r != nullptr ? std::to_string(r->code) : "",
                     shown(row.status), shown(row.remarks)});
    }
    results.print(out);

    out << "\nPXE Server:";
    if (state.portOwnerDetails.empty()) {
        out << " no port 69 owner details\n";
    } else {
        out << "\n";
        for (const auto& d : state.portOwnerDetails) {
            out << "  " << shown(d.label) << ": " << shown(d.value) << "\n";
        }
    }
    out << "Antivirus:";
    if (state.antivirusProducts.empty()) {
        out << " none\n";
    } else {
        out << "\n";
        Table t({"Name", "GUID"});
        for (const auto& p : state.antivirusProducts) {
            t.add({shown(p.displayName), shown(p.instanceGuid)});
        }
        t.print(out);
    }
    ruleTable(out, "Firewall blocking rules", state.blockingRules);
    ruleTable(out, "Firewall allowing rules", state.allowingRules);
    // "-" marks an empty name or kind, so that the line keeps its shape.
    out << "PXE Media: " << (state.mediaName.empty() ? std::string("-") : shown(state.mediaName)) << " ("
        << (state.officeKind.empty() ? std::string("-") : shown(state.officeKind)) << ")\n";
    return out.str();
}

// 0 needs Success from all four checks. One Failure gives 2 at once, as nothing ranks higher; a
// warning or any other value gives 1. Success, Warning, Success, Failure thus ends as 2.
int exitStatusFor(const TroubleshootState& state) {
    int status = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::int32_t s = results(state, i)->severity;
        if (s == CheckSeverity::Failure) {
            return 2;
        }
        if (s != CheckSeverity::Success) {
            status = 1;
        }
    }
    return status;
}
