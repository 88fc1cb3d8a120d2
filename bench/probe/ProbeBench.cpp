// A TFTP download of a 64 MB file over a veth between two network namespaces that this program
// makes: the probe's own client next to `curl tftp://` with the same block size (1456), from the
// same dnsmasq, on the same file, in one run; the probe's client as UEFI firmware asks (block
// size 1468, a window of 1 or 4 blocks) from atftpd, which knows windowsize. Then the time from
// DISCOVER to the last offer per architecture, with dnsmasq answering.
//
// Run as root: bench_probe [--benchmark_...]. Needs ip, dnsmasq, curl and atftpd. The
// namespaces, the servers and their files are removed at the end. Takes about a minute.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "probe/DhcpMessage.h"
#include "probe/Prober.h"
#include "probe/Sha256.h"
#include "probe/TftpClient.h"

extern char** environ;

namespace {

// 64 * 2^20 = 67,108,864 bytes. The downloads are compared with this exact number, so the file
// written by Network and the checks must share it.
constexpr std::size_t kFileSize = 64u << 20;
// The process id in the namespace names keeps two runs at the same time from claiming each other's
// namespaces.
const std::string kId = std::to_string(getpid());
const std::string kServerNs = "bwrb-s-" + kId;
const std::string kClientNs = "bwrb-c-" + kId;
const std::string kServer = "10.216.1.1";
const std::string kWindowPort = "6969"; // atftpd, beside dnsmasq's TFTP on 69

// Goes through the shell, which is why a builtin such as `command -v` works here. The output is
// thrown away and only exit status 0 counts as success.
bool sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Sets up the whole test bed in its constructor and takes it down in its destructor. A failing
// step is recorded in `error` instead of thrown, so the object still counts as constructed and the
// destructor cleans up whatever had been made by then.
struct Network {
    std::string error;
    std::filesystem::path folder;
    pid_t dnsmasq = 0;
    pid_t atftpd = 0;

    Network() {
        if (geteuid() != 0) {
            error = "needs root to make network namespaces";
            return;
        }
        for (const char* program : {"ip", "dnsmasq", "curl", "atftpd"}) {
            if (!sh(std::string("command -v ") + program)) {
                error = std::string(program) + " is not installed";
                return;
            }
        }
        char pattern[] = "/tmp/bwr-bench-probe-XXXXXX";
        folder = mkdtemp(pattern);
        // mkdtemp creates the folder for its owner alone (0700). The servers may give up root
        // before they read the file, so others need access to the folder and to big.bin.
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        {
            // The fixed seed gives the same bytes in each run. 8,388,608 words of 8 bytes make up
            // the file, and the inner scope frees that memory before the servers start.
            std::mt19937_64 random(1);
            std::vector<std::uint64_t> block(kFileSize / 8);
            for (auto& word : block) {
                word = random();
            }
            std::ofstream(folder / "big.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kFileSize));
        }
        std::filesystem::permissions(folder / "big.bin", std::filesystem::perms(0644));
        const std::string s = "ip -n " + kServerNs, c = "ip -n " + kClientNs;
        // The order matters: the namespaces must exist before the veth, and the veth before its
        // addresses. The pair is created from the server's side with the far end placed directly
        // in the client's namespace. The first failing command ends the setup and is named in
        // `error`.
        for (const std::string& step :
             {"ip netns add " + kServerNs, "ip netns add " + kClientNs, s + " link set lo up",
              c + " link set lo up", s + " link add vs type veth peer name vc netns " + kClientNs,
              s + " addr add " + kServer + "/24 dev vs", c + " addr add 10.216.1.2/24 dev vc",
              s + " link set vs up", c + " link set vc up"}) {
            if (!sh(step)) {
                error = "failed: " + step;
                return;
            }
        }
        // Staying in the foreground keeps the pid from posix_spawnp the server's own, which the
        // destructor needs. Port 0 turns DNS off, /dev/null shuts out the system's configuration,
        // and --no-ping drops the address check before an offer, which would otherwise be part of
        // the measured DISCOVER time.
        std::vector<std::string> argv = {"ip",
                                         "netns",
                                         "exec",
                                         kServerNs,
                                         "dnsmasq",
                                         "--keep-in-foreground",
                                         "--conf-file=/dev/null",
                                         "--port=0",
                                         "--bind-interfaces",
                                         "--interface=vs",
                                         "--except-interface=lo",
                                         "--leasefile-ro",
                                         "--no-ping",
                                         "--pid-file=",
                                         "--log-facility=" + (folder / "dnsmasq.log").string(),
                                         "--enable-tftp",
                                         "--tftp-root=" + folder.string(),
                                         "--dhcp-range=10.216.1.100,10.216.1.200,255.255.255.0,10m",
                                         "--dhcp-boot=big.bin,," + kServer};
        std::vector<char*> raw;
        // `raw` holds pointers into the strings of `argv`, so those strings must stay untouched
        // until the process is spawned. The extra slot is for the null pointer that ends the
        // argument list.
        raw.reserve(argv.size() + 1);
        for (std::string& a : argv) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        if (posix_spawnp(&dnsmasq, "ip", nullptr, nullptr, raw.data(), environ) != 0) {
            error = "cannot start dnsmasq";
            return;
        }
        // --no-fork serves the same purpose as dnsmasq's foreground option: the spawned pid stays
        // valid for kill and waitpid. The separate port is needed because dnsmasq already serves
        // TFTP on the same address.
        std::vector<std::string> tftpd = {
            "ip",     "netns",     "exec",           kServerNs, "atftpd",    "--daemon",  "--no-fork",
            "--port", kWindowPort, "--bind-address", kServer,   "--logfile", "/dev/null", folder.string()};
        raw.clear();
        for (std::string& a : tftpd) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        if (posix_spawnp(&atftpd, "ip", nullptr, nullptr, raw.data(), environ) != 0) {
            error = "cannot start atftpd";
            return;
        }
        // posix_spawnp returns once the child exists, not once it listens, so the servers get half
        // a second to open their sockets before the first request.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // From here on this process is a client on the far side of the veth.
        const int fd = open(("/run/netns/" + kClientNs).c_str(), O_RDONLY | O_CLOEXEC);
        // setns moves the calling thread; threads and child processes created later inherit the
        // namespace, which is how curl ends up on the client side. It has to follow the `ip`
        // commands and the server starts above.
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            error = "cannot enter the client namespace";
        }
        // The descriptor was needed only for the switch; the thread stays in the namespace after
        // it is closed.
        if (fd >= 0) {
            close(fd);
        }
    }

    // The servers are stopped and reaped before their namespace and files go. The pid tests matter
    // after an early failure: a pid still at 0 would make kill signal this program's own process
    // group. Deleting a namespace that was never made merely fails, and that result is ignored.
    ~Network() {
        if (atftpd > 0) {
            kill(atftpd, SIGTERM);
            waitpid(atftpd, nullptr, 0);
        }
        if (dnsmasq > 0) {
            kill(dnsmasq, SIGTERM);
            waitpid(dnsmasq, nullptr, 0);
        }
        sh("ip netns del " + kServerNs);
        sh("ip netns del " + kClientNs);
        if (!folder.empty()) {
            std::filesystem::remove_all(folder);
        }
    }
};

// Benchmark functions take no argument of their own, so they reach the test bed through this
// pointer. It does not own the object, and main sets it before the benchmarks run.
Network* network = nullptr;

void tftpWithProbe(benchmark::State& state, bool hash) {
    if (!network->error.empty()) {
        state.SkipWithError(network->error.c_str());
        return;
    }
    probe::TftpRequest request;
    request.server = *probe::ParseAddress(kServer);
    request.file = "big.bin";
    request.interface = "vc";
    std::uint64_t bytes = 0;
    unsigned retransmits = 0;
    for (auto _ : state) {
        probe::FetchResult result;
        // With `hash`, each piece of data goes into the digest as it arrives; without it, the
        // callback drops the data. The difference between the two benchmarks is therefore the cost
        // of hashing. Reading Hex() keeps that work from being optimized away.
        if (hash) {
            probe::Sha256 sha;
            result = probe::TftpFetch(request, [&](std::span<const std::uint8_t> data, std::string*) {
                sha.Add(data);
                return true;
            });
            benchmark::DoNotOptimize(sha.Hex());
        } else {
            result =
                probe::TftpFetch(request, [](std::span<const std::uint8_t>, std::string*) { return true; });
        }
        // The size is checked too, because a download that ended early would otherwise pass for a
        // fast one.
        if (result.status != probe::FetchStatus::Done || result.bytes != kFileSize) {
            state.SkipWithError("the probe's TFTP download failed");
            return;
        }
        bytes += result.bytes;
        retransmits += result.retransmits;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // A total over the iterations, not an average per download.
    state.counters["retransmits"] = retransmits;
}

void BM_ProbeTftp(benchmark::State& state) {
    tftpWithProbe(state, false);
}

void BM_ProbeTftpWithSha256(benchmark::State& state) {
    tftpWithProbe(state, true);
}

// The time includes starting a shell and curl, not just the transfer. The work happens in a child
// process, so this benchmark is registered with real time; this process's CPU time would miss it.
void BM_CurlTftp(benchmark::State& state) {
    if (!network->error.empty()) {
        state.SkipWithError(network->error.c_str());
        return;
    }
    std::uint64_t bytes = 0;
    const std::string command =
        "curl -sf --interface vc --tftp-blksize 1456 -o /dev/null tftp://" + kServer + "/big.bin";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl's TFTP download failed");
            return;
        }
        // curl's output goes to /dev/null and its size is not examined, so exit status 0 is taken
        // to mean the whole file.
        bytes += kFileSize;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The two clients in turn, download by download, so that both see the same load on the
// machine; manual time is the probe's, the counters give both throughputs and their ratio.
void BM_TftpProbeThenCurl(benchmark::State& state) {
    if (!network->error.empty()) {
        state.SkipWithError(network->error.c_str());
        return;
    }
    probe::TftpRequest request;
    request.server = *probe::ParseAddress(kServer);
    request.file = "big.bin";
    request.interface = "vc";
    const std::string command =
        "curl -sf --interface vc --tftp-blksize 1456 -o /dev/null tftp://" + kServer + "/big.bin";
    double probeSeconds = 0, curlSeconds = 0;
    for (auto _ : state) {
        probe::Sha256 sha;
        const probe::FetchResult result =
            probe::TftpFetch(request, [&](std::span<const std::uint8_t> data, std::string*) {
                sha.Add(data);
                return true;
            });
        // curl is timed from outside, process start included, while the probe's time comes from
        // its own result. The fetch has finished before this clock starts, so the two never
        // overlap.
        const auto start = std::chrono::steady_clock::now();
        const int curl = std::system(command.c_str());
        const double curlTime =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.status != probe::FetchStatus::Done || result.bytes != kFileSize || curl != 0) {
            state.SkipWithError("a TFTP download failed");
            return;
        }
        // The registration asks for manual time, so each successful iteration has to report one.
        // curl's share goes only into the counters.
        state.SetIterationTime(result.seconds);
        probeSeconds += result.seconds;
        curlSeconds += curlTime;
    }
    // Decimal megabytes per client: six iterations give 67,108,864 * 6 / 1e6, about 402.7. If the
    // probe needed 2 s for that, its counter shows about 201.
    const double mb = static_cast<double>(kFileSize) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["probe_MBps"] = mb / probeSeconds;
    state.counters["curl_MBps"] = mb / curlSeconds;
    // Both moved the same number of bytes, so the throughput ratio is the inverse of the time
    // ratio: 3 s for curl and 2 s for the probe give 1.5.
    state.counters["probe_over_curl"] = curlSeconds / probeSeconds;
}

// The probe's client as UEFI firmware asks (the size first, then blksize 1468 and a window of
// state.range(0) blocks) from atftpd.
void BM_ProbeTftpWindow(benchmark::State& state) {
    if (!network->error.empty()) {
        state.SkipWithError(network->error.c_str());
        return;
    }
    probe::TftpRequest request;
    request.server = *probe::ParseAddress(kServer);
    request.port = static_cast<std::uint16_t>(std::stoi(kWindowPort));
    request.file = "big.bin";
    request.interface = "vc";
    request.blockSize = 1468;
    // The argument is 1 or 4, from the two Arg calls of the registration.
    request.windowSize = static_cast<std::uint16_t>(state.range(0));
    request.sizeFirst = true;
    request.askSize = false;
    std::uint64_t bytes = 0;
    unsigned retransmits = 0;
    for (auto _ : state) {
        const probe::FetchResult result =
            probe::TftpFetch(request, [](std::span<const std::uint8_t>, std::string*) { return true; });
        if (result.status != probe::FetchStatus::Done || result.bytes != kFileSize) {
            state.SkipWithError("the windowed TFTP download failed");
            return;
        }
        bytes += result.bytes;
        retransmits += result.retransmits;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["retransmits"] = retransmits;
}

// DISCOVER to the last offer for one architecture (manual time), the DHCP part only.
void BM_DiscoverToLastOffer(benchmark::State& state) {
    if (!network->error.empty()) {
        state.SkipWithError(network->error.c_str());
        return;
    }
    // The registration passes the indexes 0 to 5. at() throws if the list of architectures is
    // shorter than that, so the range there and the list have to agree.
    const probe::ProbeArch arch = probe::KnownArchs().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(arch.name);
    probe::ProbeOptions options;
    options.interface = "vc";
    options.archs = {arch};
    options.window = std::chrono::milliseconds(500);
    options.fetch = false;
    for (auto _ : state) {
        const probe::ProbeRun run = probe::RunProbe(options);
        // The order of the tests is needed: archs[0] may be touched only after the list is known
        // not to be empty.
        if (!run.error.empty() || run.archs.empty() || run.archs[0].offers.empty()) {
            state.SkipWithError("no offer");
            return;
        }
        // Reports the time of the last offer instead of the length of the call, so waiting after
        // that offer is not counted. The library wants seconds: 1.5 ms becomes 0.0015 and is shown
        // as 1500 us.
        state.SetIterationTime(run.archs[0].LastOfferMs() / 1000.0);
    }
}

} // namespace

// The iteration count is fixed because each one moves the whole 64 MB file. Real time is used
// since much of a download is spent waiting, which CPU time would leave out.
BENCHMARK(BM_ProbeTftp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ProbeTftpWithSha256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlTftp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TftpProbeThenCurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_ProbeTftpWindow)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DiscoverToLastOffer)
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Lives until main returns, so the servers outlast the benchmarks. After a failed setup the
    // message is printed and the benchmarks still run, each skipping itself with the same text.
    Network net;
    if (!net.error.empty()) {
        std::cerr << "bench_probe: " << net.error << "\n";
    }
    network = &net;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    network = nullptr;
    return 0;
}
