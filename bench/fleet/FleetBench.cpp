// pxe-fleet-report over generated results of 1,000 hosts with 6 architectures each, as the
// fleet playbook leaves them (status.json, probe.json and troubleshoot.json per host; one host
// in ten unreachable, one architecture in three with a finding). Targets: under 1 s and under
// 100 MB for the whole program.
//
//   bench_fleet [--benchmark_...]
//
// BM_Merge reads, merges and renders in this process; BM_Program runs pxe-fleet-report and
// reports its wall time, its processor time (cpu_ms) and peak resident memory (maxrss_mb). The generated
// folder is removed at the end.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "FleetCsv.h"
#include "FleetHtml.h"
#include "FleetJson.h"
#include "FleetReader.h"

// Builds a synthetic result tree in a temporary folder and measures how long it takes to turn that
// tree into a report, once through the library calls and once by spawning the report program. The
// JSON builders feed the constructor of one shared fixture, which writes the tree on first use;
// both benchmarks then read the same files. Contents depend only on host and architecture indexes,
// so every run sees the same input. The spawned program writes its report inside the fixture's
// folder, so removing that folder at process exit clears input and output together.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kHosts = 1000;
// Paired by index with kCodes: entry 3 is "uefi-x64-alt" with code 9. A new architecture needs an
// entry in both arrays and a higher bound in the loop that fills probe.json, which is a literal 6.
const char* const kArchs[] = {"bios", "uefi-x86", "uefi-x64", "uefi-x64-alt", "arm64", "http-x64"};
const int kCodes[] = {0, 6, 7, 9, 11, 16};

json offer(int host) {
    return {{"kind", "dhcp"},
            {"type", "offer"},
            {"from", "10.0.0.1"},
            {"serverId", "10.0.0.1"},
            {"yiaddr", "10.0.0." + std::to_string(100 + host % 100)},
            {"siaddr", "10.0.0.5"},
            {"sname", ""},
            {"file", ""},
            {"option66", "10.0.0.5"},
            {"option67", "boot\\x64\\wdsmgfw.efi"},
            {"option60", nullptr},
            {"pxe", nullptr},
            {"ms", 4.2}};
}

json arch(int host, int a) {
    // With six consecutive values of a, exactly two per host satisfy this: host 0 has findings for
    // a = 0 and 3, host 1 for a = 2 and 5. The 900 reachable hosts thus give 1,800 findings in
    // 5,400 architecture records.
    const bool finding = (host + a) % 3 == 0;
    // Starts as an explicit array so that an architecture without findings is written as [] and
    // not as null.
    json findings = json::array();
    if (finding) {
        findings.push_back(
            {{"id", "file-not-found"},
             {"code", "PXE-E3B"},
             {"cause", "The TFTP server does not have the boot file."},
             {"fix", "Put the boot file under the TFTP root, or make option 67 name the file the "
                     "server has."},
             {"detail", "'boot\\x64\\wdsmgfw.efi' from 10.0.0.5: TFTP error 1 \"File not found\""}});
    }
    // The fetch status, the byte count and wouldBoot all follow the same flag as the findings
    // list, so a record never reports a finding next to a completed fetch.
    return {
        {"arch", kArchs[a]},
        {"code", kCodes[a]},
        {"vendorClass", "PXEClient:Arch:0000" + std::to_string(kCodes[a]) + ":UNDI:002001"},
        {"client",
         {{"mac", "a6:3c:00:00:00:01"}, {"uuid", "9a1b2c3d-0000-4000-8000-000000000000"}, {"xid", 1234567}}},
        {"offers", {offer(host)}},
        {"malformed", 0},
        {"malformedReasons", json::array()},
        {"lastOfferMs", 4.2},
        {"bootServer", nullptr},
        {"choice",
         {{"offer", 0},
          {"source", "dhcp"},
          {"from", "10.0.0.1"},
          {"tftpServer", "10.0.0.5"},
          {"bootFile", "boot\\x64\\wdsmgfw.efi"}}},
        {"fetch",
         {{"protocol", "tftp"},
          {"server", "10.0.0.5"},
          {"file", "boot\\x64\\wdsmgfw.efi"},
          {"status", finding ? "server-error" : "done"},
          {"bytes", finding ? 0 : 1081856},
          {"announcedSize", 1081856},
          {"blockSize", 1456},
          {"seconds", 0.21},
          {"bytesPerSecond", 5151695.2},
          {"firstReplyMs", 0.6},
          {"retransmits", 0},
          {"errorCode", nullptr},
          {"errorText", nullptr},
          {"sha256", "3f0c2a4b5e6d7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708"},
          {"savedTo", nullptr}}},
        {"findings", findings},
        {"wouldBoot", !finding}};
}

// Takes no host index: the result is identical for all hosts, which lets the fixture serialize it
// once and write the same text each time.
json troubleshoot() {
    json results = json::array();
    for (const char* name : {"PXE Server", "Antivirus", "Firewall", "PXE Media"}) {
        results.push_back({{"name", name},
                           {"code", 0},
                           {"severity", 1},
                           {"status", "Success"},
                           {"remarks", std::string(name) + " is fine on this server."},
                           {"action", ""}});
    }
    return {{"serverKind", 2},
            {"runningFlags", {{"bootwright", 1}, {"hubward", 0}, {"distribution", 0}}},
            {"statusMessages", json::array()},
            {"officeText", "Remote Office: Local Office"},
            {"localAdapters",
             {{{"key", "10.0.0.1"},
               {"isStatic", 0},
               {"dhcpServer", "10.0.0.1"},
               {"address", "10.0.0.5"},
               {"mask", "255.255.255.0"}}}},
            {"results", results},
            {"portOwnerDetails", {{{"label", "Application PID"}, {"value", "4242"}}}},
            {"antivirusProducts", json::array()},
            {"blockingRules", json::array()},
            {"allowingRules", json::array()},
            {"mediaName", ""},
            {"officeKind", ""}};
}

struct Fleet {
    fs::path root;
    std::uintmax_t bytes = 0;

    Fleet() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/bwr-fleet-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        const std::string troubleshootText = troubleshoot().dump(2);
        for (int h = 0; h < kHosts; ++h) {
            const fs::path host = root / "fleet_out" / ("office-" + std::to_string(h));
            fs::create_directories(host);
            json status = {{"host", host.filename().string()},
                           {"unreachable", h % 10 == 9},
                           {"error", h % 10 == 9
                                         ? json("Failed to connect to the host via ssh: connect to host "
                                                "10.1.0.9 port 22: No route to host")
                                         : json(nullptr)},
                           {"probe", {{"skipped", false}, {"reason", ""}, {"rc", 1}, {"stderr", ""}}},
                           {"troubleshoot", {{"rc", 0}, {"stderr", ""}}}};
            // The temporary stream is closed at the end of the statement, so the file is complete
            // on disk before its size is added up below.
            std::ofstream(host / "status.json") << status.dump(2);
            // Hosts 9, 19, 29 and so on, 100 in total, get status.json alone. The tree therefore
            // holds 1,000 + 2 * 900 = 2,800 files.
            if (h % 10 == 9) {
                continue;
            }
            json archs = json::array();
            for (int a = 0; a < 6; ++a) {
                archs.push_back(arch(h, a));
            }
            std::ofstream(host / "probe.json") << json{{"interface", "eth1"},    {"address", "10.0.0.20"},
                                                       {"window", 3.0},          {"fetch", true},
                                                       {"error", nullptr},       {"archs", archs},
                                                       {"notes", json::array()}, {"exit", 1}}
                                                      .dump(2);
            std::ofstream(host / "troubleshoot.json") << troubleshootText;
        }
        // Runs after the last write and before any benchmark adds a report under the same root, so
        // the total covers the input files only.
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            bytes += e.is_regular_file() ? e.file_size() : 0;
        }
    }
    ~Fleet() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Fleet& fleetOnce() {
    // Built on the first call and kept until normal process exit. Both benchmarks call this before
    // their timed loop, so generating the files is not measured.
    static Fleet fleet;
    return fleet;
}

void BM_Merge(benchmark::State& state) {
    Fleet& fleet = fleetOnce();
    std::size_t rows = 0;
    for (auto _ : state) {
        (void)_;
        std::string error;
        const auto report = fleet::ReadFleet(fleet.root / "fleet_out", &error);
        const std::string csv = fleet::FleetCsv(*report);
        const std::string json = fleet::FleetJson(*report, "t");
        const std::string html = fleet::FleetHtml(*report, "t");
        // Using the sizes of all three texts keeps the optimizer from dropping any of the
        // rendering.
        benchmark::DoNotOptimize(csv.size() + json.size() + html.size());
        rows = report->rows.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["input_mb"] = static_cast<double>(fleet.bytes) / 1e6;
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Program(benchmark::State& state) {
    Fleet& fleet = fleetOnce();
    // Placed beside fleet_out, not in it, so that a report from one iteration does not become
    // input for the next.
    const std::string out = (fleet.root / "report").string();
    const std::string in = (fleet.root / "fleet_out").string();
    long maxrssKb = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        (void)_;
        char* argv[] = {const_cast<char*>(PXE_FLEET_REPORT_PATH), const_cast<char*>("--out"),
                        const_cast<char*>(out.c_str()), const_cast<char*>(in.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output is discarded; the child inherits standard error, so its messages
        // there stay visible.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // Taken before the spawn, so the measured time includes process start-up as well as the
        // work itself.
        const auto start = std::chrono::steady_clock::now();
        if (posix_spawn(&pid, PXE_FLEET_REPORT_PATH, &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start pxe-fleet-report");
            break;
        }
        int status = 0;
        // wait4 fills this for the one child it reaps. getrusage with RUSAGE_CHILDREN would
        // instead accumulate over all children waited for so far.
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        posix_spawn_file_actions_destroy(&actions);
        // Keeps the highest peak of all iterations, whereas the processor time below is summed and
        // later averaged.
        maxrssKb = std::max(maxrssKb, usage.ru_maxrss);
        cpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // Exit status 1 is the expected result for this data, so even a 0 stops the benchmark.
        // WIFEXITED comes first because WEXITSTATUS has meaning only after a normal exit.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
            state.SkipWithError("pxe-fleet-report did not exit 1");
            break;
        }
    }
    // Linux gives ru_maxrss in kilobytes, so 51,200 becomes 50.
    state.counters["maxrss_mb"] = static_cast<double>(maxrssKb) / 1024.0;
    // The program's own processor time, user and system, per run: what a busy machine does not
    // change.
    state.counters["cpu_ms"] =
        state.iterations() > 0 ? cpuSeconds * 1000.0 / static_cast<double>(state.iterations()) : 0.0;
}
// UseManualTime makes the benchmark report the spawn-to-exit time set in the loop; without it the
// setup and checks around the child would count too.
BENCHMARK(BM_Program)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
