// One whole troubleshooting run (the four checks, their log lines and rows) on a machine with
// 10,000 firewall rules and 2,000 UDP listeners. No rule blocks the PXE ports, so both firewall
// queries walk all rules; the boot media is complete, so every file is looked at.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "logging/LogWrapper.h"
#include "platform/machine/MachineDescription.h"
#include "troubleshoot/ServerDetection.h"
#include "troubleshoot/TroubleshootRun.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRules = 10000;
constexpr int kListeners = 2000;

// Returns exactly kRules rules: 9,997 generated ones and three that allow the PXE traffic. The
// fields follow from the index, so each run measures the same list.
json firewallRules() {
    json rules = json::array();
    const char* ports[] = {"80,443", "1000-2000",       "3389",    "68", "53,5353",
                           "*",      "135,137,138,139", "500,4500"};
    for (int i = 0; i < kRules - 3; ++i) {
        // The remainders mix the cases. For i = 3 the rule is enabled, has action 0, protocol 6
        // and local port 68. Action 0 needs i % 4 to be 2 or 3, and those indexes get protocol 6,
        // so no UDP rule blocks.
        json r = {{"name", "Rule " + std::to_string(i)},
                  {"enabled", i % 5 != 0},
                  {"action", i % 4 >= 2 && i % 3 == 0 ? 0 : 1}, // blocks only TCP
                  {"protocol", i % 4 == 0 ? 17 : (i % 4 == 1 ? 256 : 6)},
                  {"localPorts", ports[i % 8]},
                  {"remotePorts", i % 2 == 0 ? "*" : "67"},
                  {"profiles", 7},
                  {"direction", i % 2 + 1}};
        if (i % 4 == 0 && std::string(ports[i % 8]) == "*") {
            r["applicationName"] = "C:\\Program Files\\App" + std::to_string(i) + "\\app.exe";
        }
        rules.push_back(r);
    }
    // Added last, so a search in list order passes the generated rules before it meets these.
    // Direction 1 goes with the "in" rules and 2 with the "out" rule.
    for (const auto& [name, direction, local, remote] :
         {std::tuple{"PXE TFTP in", 1, "69", "*"}, std::tuple{"PXE proxy in", 1, "4011", "*"},
          std::tuple{"PXE out", 2, "*", "*"}}) {
        rules.push_back({{"name", name},
                         {"enabled", true},
                         {"action", 1},
                         {"protocol", 17},
                         {"localPorts", local},
                         {"remotePorts", remote},
                         {"profiles", 7},
                         {"direction", direction}});
    }
    return rules;
}

// Writes a small disk tree and a matching machine description, then installs both for the whole
// process: the current machine, the working directory and the logger are global, so one instance
// at a time is the rule.
class BenchMachine {
public:
    BenchMachine() {
        std::string pattern = (fs::temp_directory_path() / "bwr-bench-run-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir_ = pattern;
        const fs::path c = dir_ / "C";
        // The file itself holds doubled backslashes, as each four in the source become two. The
        // directory named here has to match the Media/Office/PXE_BOOT files written next, with
        // drive C mapped to dir_/C.
        write(c / "Program Files/Corvane/Server/conf/Bootwright/tftpSettings.conf",
              "TFTP_PORT=69\nTFTP_ROOT_DIRECTORY=C:\\\\Media\\\\Office\\\\PXE_BOOT\\\\\n");
        for (const char* f : {"PXE_BOOT/EFI/Boot/bootx64.efi", "PXE_BOOT/boot/pxeboot.n12",
                              "PXE_BOOT/boot/BCD", "PXE_BOOT/boot/boot.sdi", "media/sources/boot.wim"}) {
            write(c / "Media/Office" / f, "x");
        }

        json m;
        const std::string services = "SYSTEM\\CurrentControlSet\\Services\\";
        m["registry"]["HKEY_LOCAL_MACHINE"][services + "Corvane Bootwright PXE Server"]["ImagePath"] = {
            {"type", "REG_EXPAND_SZ"},
            {"data", "\"C:\\Program Files\\Corvane\\Server\\PXE\\bin\\pxesvc.exe\""}};
        m["registry"]["HKEY_LOCAL_MACHINE"][services + "FleetdeskServer"]["ImagePath"] = {
            {"type", "REG_EXPAND_SZ"}, {"data", "\"C:\\Program Files\\Corvane\\Server\\bin\\fd.exe\""}};
        m["services"] = {{"Corvane Bootwright PXE Server", {{"state", "running"}}},
                         {"FleetdeskServer", {{"state", "running"}}}};
        m["udpListeners"] = json::array();
        m["processes"] = json::array();
        // 2,000 listeners are spread over 200 process ids. Number 1000 gets port 69 and pid 1000 +
        // 1000 % 200 = 1000; the others get ports from 20000 up.
        for (int i = 0; i < kListeners; ++i) {
            const int pid = 1000 + i % 200;
            const int port = i == kListeners / 2 ? 69 : 20000 + i;
            m["udpListeners"].push_back(
                {{"address", i % 2 ? "0.0.0.0" : "10.0.0.5"}, {"port", port}, {"pid", pid}});
        }
        // The process that owns port 69 is p = 1000 % 200 = 0, so pid 1000 carries the PXE
        // service's path. It must stay equal to the ImagePath in the registry part, or the owner
        // would no longer be the registered service.
        for (int p = 0; p < 200; ++p) {
            m["processes"].push_back(
                {{"pid", 1000 + p},
                 {"imagePath", p == (kListeners / 2) % 200
                                   ? "C:\\Program Files\\Corvane\\Server\\PXE\\bin\\pxesvc.exe"
                                   : "C:\\Windows\\System32\\svc" + std::to_string(p) + ".exe"}});
        }
        m["firewall"] = {
            {"currentProfiles", 3}, {"enabled", {{"1", true}, {"2", true}}}, {"rules", firewallRules()}};
        m["securityCenter"] = {
            {"antivirusProducts", {{{"displayName", "Shield AV"}, {"instanceGuid", "{1}"}}}}};
        m["drives"] = {{"C", c.string()}};
        auto parsed = machine::ParseMachineDescription(m.dump(), dir_, "bench machine");
        if (!parsed.machine) {
            std::fprintf(stderr, "%s\n", parsed.error.c_str());
            std::abort();
        }
        machine::SetCurrentMachine(parsed.machine);

        // The log folder is a relative name, so the working directory has to change before the
        // logger starts.
        fs::current_path(dir_);
        InitLogger(L"BWR_PXE_Tool", L"Logs");
    }
    ~BenchMachine() {
        // The machine is withdrawn before its drive C folder is deleted. The error_code form keeps
        // a failed removal from throwing out of the destructor.
        machine::SetCurrentMachine(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

private:
    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path dir_;
};

void BM_TroubleshootingRun(benchmark::State& s) {
    // The library calls this function several times, for calibration and for the ten repetitions;
    // the static machine is built once, outside the timed loop, and lasts until exit.
    static BenchMachine machine;
    TroubleshootState state;
    // Products are detected once, ahead of the timing, and the same state is used again by each
    // iteration.
    detectServerProducts(state, nullptr);
    for (auto _ : s) {
        runTroubleshooting(state);
        benchmark::DoNotOptimize(state.resultRows.data());
    }
    // Looks at the results left by the last iteration. A run that found a problem may have taken
    // another path, so its time is reported as an error instead of a measurement.
    if (state.resultRows.size() != 4 || state.firewallResult.status != L"Success" ||
        state.pxeServerResult.status != L"Success" || state.pxeMediaResult.status != L"Success") {
        std::string why = "unexpected results:";
        for (const auto& row : state.resultRows) {
            why += " [" + std::string(row.status.begin(), row.status.end()) + "]";
        }
        s.SkipWithError(why.c_str());
    }
}
BENCHMARK(BM_TroubleshootingRun)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
