#pragma once
// fleet.html: one self-contained page, readable without JavaScript and loading nothing from
// elsewhere (its content security policy forbids scripts and outside resources): the hosts ×
// architectures matrix coloured by status with the PXE code in each cell, the troubleshooting
// results of each host, the findings counted across the fleet with cause and fix, and the
// detail of every row that is not ok. Every text from a host is HTML-escaped.

#include <string>
#include <string_view>

#include "FleetModel.h"

namespace fleet {

std::string HtmlEscape(std::string_view text);
std::string FleetHtml(const FleetReport& report, const std::string& generatedAt);

} // namespace fleet
