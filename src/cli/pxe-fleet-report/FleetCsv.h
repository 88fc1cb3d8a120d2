#pragma once
// fleet.csv: a header row, then one row per host and architecture, worst first (RFC 4180:
// CRLF line ends; a cell with a comma, quote or line break quoted, its quotes doubled). A cell
// that starts with "=", "+", "-" or "@" gets a leading apostrophe, so that a spreadsheet shows
// it as text instead of running it as a formula.

#include <string>
#include <string_view>

#include "FleetModel.h"

namespace fleet {

std::string CsvCell(std::string_view text);
std::string FleetCsv(const FleetReport& report);

} // namespace fleet
