#pragma once
// fleet.json: the rows of fleet.csv (same names and order), each host with its troubleshooting
// results, and the findings counted across the fleet with their cause and fix.

#include <string>

#include "FleetModel.h"

namespace fleet {

std::string FleetJson(const FleetReport& report, const std::string& generatedAt);

} // namespace fleet
