// pxe-fleet-report: merges the results that the fleet playbook collected (one folder per host
// under FLEET_OUT with the host's pxe-probe and pxe-troubleshoot JSON reports and how the run
// went there) into fleet.csv, fleet.json and fleet.html in the output folder.
//
// Exit status: 0 every architecture of every probed host would boot; 1 a finding, an
// unreachable or failed host, or a host whose troubleshooting report is missing; 2 nothing
// readable (or the report could not be written); 64 wrong usage.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "FleetCsv.h"
#include "FleetHtml.h"
#include "FleetJson.h"
#include "FleetReader.h"
#include "platform/win/Printable.h"

#ifndef PXE_TOOL_VERSION
// Used when the build sets no version; it must be a string literal, since main joins it to the
// text around it at compile time.
#define PXE_TOOL_VERSION "0"
#endif

namespace {

constexpr int kNothingReadable = 2;
constexpr int kUsage = 64;

std::string usage() {
    return "usage: pxe-fleet-report [--out DIR] FLEET_OUT\n"
           "  Merges the pxe-probe and pxe-troubleshoot reports that the fleet playbook collected in\n"
           "  FLEET_OUT (one folder per host) into fleet.csv, fleet.json and fleet.html in DIR.\n"
           "  --out DIR   where to write the report (default: the current folder; made if missing)\n"
           "  --help      show this help;  --version  show the version\n"
           "  Exit status: 0 all ok, 1 any finding, unreachable or failed host, 2 nothing readable,\n"
           "  64 wrong usage.\n";
}

void fail(const std::string& message) {
    std::cerr << "pxe-fleet-report: " << message << "\n";
}

// gmtime_r gives the time in UTC, which the closing Z promises. A four-digit year makes 20
// characters, 21 with the end mark, so the 32 bytes suffice.
std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Written beside the target and renamed over it, so that a reader never sees half a report.
bool writeFile(const std::filesystem::path& target, const std::string& content) {
    // Same folder as the target, so the rename stays within one file system; the process id keeps
    // two runs apart. For fleet.csv and process 4321 the name is .fleet.csv.4321.
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closing flushes the buffer, so a full disk shows in the stream's state before it is
        // tested; the destructor would lose that error.
        out.close();
        if (!out) {
            fail(win::Printable(target.string(), 300) + ": cannot be written (" + std::strerror(errno) + ")");
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        fail(win::Printable(target.string(), 300) + ": cannot be written (" + ec.message() + ")");
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace

// Reads the options, then the fleet, then makes the output folder and writes the files; a stage
// that fails returns at once, and only a complete run reaches ExitStatus.
int main(int argc, char** argv) {
    std::filesystem::path outDir = ".";
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage();
            return 0;
        }
        if (arg == "--version") {
            std::cout << "pxe-fleet-report " PXE_TOOL_VERSION "\n";
            return 0;
        }
        if (arg == "--out") {
            // The next argument is taken as it stands, even one with a leading dash: --out --help
            // writes to a folder named --help. An empty one is refused.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                fail("--out needs a folder");
                std::cerr << usage();
                return kUsage;
            }
            outDir = argv[++i];
        } else if (arg.size() > 1 && arg.front() == '-') {
            fail("unknown option '" + win::Printable(arg) + "'");
            std::cerr << usage();
            return kUsage;
        } else {
            // A lone dash also lands here and counts as a folder name.
            inputs.emplace_back(arg);
        }
    }
    if (inputs.size() != 1) {
        fail(inputs.empty() ? "FLEET_OUT is required" : "one FLEET_OUT only");
        std::cerr << usage();
        return kUsage;
    }

    std::string error;
    // Read before the output folder is made, so a wrong FLEET_OUT leaves no new folder behind.
    const std::optional<fleet::FleetReport> report = fleet::ReadFleet(inputs.front(), &error);
    if (!report) {
        fail(error);
        return kNothingReadable;
    }
    std::error_code ec;
    // The next test alone decides whether this worked, and it also accepts a folder that was there
    // before.
    std::filesystem::create_directories(outDir, ec);
    if (!std::filesystem::is_directory(outDir, ec)) {
        fail(win::Printable(outDir.string(), 300) + ": not a folder the report can be written to");
        return kNothingReadable;
    }
    // Taken once, so fleet.json and fleet.html carry the same time.
    const std::string generatedAt = utcNow();
    // The first failure stops the chain; files already renamed into place stay.
    if (!writeFile(outDir / "fleet.csv", fleet::FleetCsv(*report)) ||
        !writeFile(outDir / "fleet.json", fleet::FleetJson(*report, generatedAt)) ||
        !writeFile(outDir / "fleet.html", fleet::FleetHtml(*report, generatedAt))) {
        return kNothingReadable;
    }

    // The map sorts by the enum, so the statuses print worst first and those without rows are left
    // out, as in 2 host(s), 5 row(s), 1 finding, 4 ok.
    std::map<fleet::RowStatus, std::size_t> counts;
    for (const fleet::FleetRow& row : report->rows) {
        ++counts[row.status];
    }
    std::string line =
        std::to_string(report->hosts.size()) + " host(s), " + std::to_string(report->rows.size()) + " row(s)";
    for (const auto& [status, count] : counts) {
        line += ", " + std::to_string(count) + " " + fleet::StatusName(status);
    }
    std::cout << "pxe-fleet-report: " << line << "; wrote fleet.csv, fleet.json and fleet.html in "
              << win::TerminalText(outDir.string()) << "\n";
    // The three files are written even then; ExitStatus returns 2 for this case.
    if (report->readable == 0) {
        fail("no host folder under " + win::Printable(inputs.front(), 300) + " holds a readable report");
    }
    return report->ExitStatus();
}
