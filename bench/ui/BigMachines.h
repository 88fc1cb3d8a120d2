#pragma once
// Machine descriptions at the limits a description may hold, built from the demo machine
// (examples/machines/demo.json) so that the window shows every page with them:
//
//   most-adapters       the most adapters, each an Ethernet adapter with a DHCP server of its
//                       own (every one a DHCP server candidate) and names of the longest length
//   antivirus-names     the most antivirus products, each with the longest product name
//   firewall-rules      the most firewall rules, every one blocking both PXE ports; the first
//                       ones with the longest rule name, the rest with short names so that the
//                       file stays below the description's size limit
//
// Nothing is kept in the source tree: the files are written where the caller asks.

#include <filesystem>
#include <string>
#include <vector>

namespace bigmachines {

struct Machine {
    std::string name;      // as listed above
    std::string startPage; // the page that shows what the file is about (BWR_START_PAGE)
    std::filesystem::path file;
};

// Writes every description into `folder`; `sourceDir` is the source tree (for the demo machine
// and the folders its drives name).
std::vector<Machine> WriteAll(const std::filesystem::path& sourceDir, const std::filesystem::path& folder);

} // namespace bigmachines
