/*
 * Builds the CSV text of a fleet report in memory: a fixed header, then one line per row in the
 * order the report already holds them. Every value is first turned into a string and then passed
 * through CsvCell, so quoting is decided in one place. Header names and cells are matched by
 * position alone, so a column has to be added, moved or removed in both lists.
 */
#include "FleetCsv.h"

#include <cstdio>

namespace fleet {

namespace {

// An absent value gives an empty cell, which keeps it apart from a measured zero, written as
// 0.000.
std::string seconds(const std::optional<double>& value) {
    if (!value) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}

} // namespace

std::string CsvCell(std::string_view text) {
    std::string cell;
    if (!text.empty() &&
        (text.front() == '=' || text.front() == '+' || text.front() == '-' || text.front() == '@')) {
        // Added before the search for special characters, so that it ends up inside the quotes:
        // -a"b becomes '-a"b and then "'-a""b".
        cell = "'";
    }
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        return cell;
    }
    std::string quoted = "\"";
    for (char c : cell) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string FleetCsv(const FleetReport& report) {
    std::string out =
        "host,office,architecture,status,pxe_code,finding,boot_server,boot_file,bytes,seconds,detail,"
        "checks\r\n";
    for (const FleetRow& r : report.rows) {
        const std::string cells[] = {r.host,
                                     r.office,
                                     r.architecture,
                                     StatusName(r.status),
                                     r.pxeCode,
                                     r.finding,
                                     r.bootServer,
                                     r.bootFile,
                                     r.bytes ? std::to_string(*r.bytes) : std::string(),
                                     seconds(r.seconds),
                                     r.detail,
                                     r.checks};
        bool first = true;
        for (const std::string& cell : cells) {
            out += (first ? "" : ",") + CsvCell(cell);
            first = false;
        }
        out += "\r\n";
    }
    return out;
}

} // namespace fleet
