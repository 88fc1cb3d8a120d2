// The DHCP engine against a real Kea server with 1,000 subnets: a read pass with the
// classification next to one bare config-get round trip (the floor any reader pays), and an
// update of three architectures into a scope, fresh and repeated, next to one bare
// config-get, config-set and config-write (the floor any change pays); and the whole
// `pxe-dhcp update` command, as a program, next to that same bare cycle (target: 1.5 times).
// BWR_PXE_DHCP names another pxe-dhcp to measure (an earlier build, for a before-and-after).
//
// Run: bench_dhcp [--benchmark_...]; needs the Kea programs (scripts/install-deps), started
// through the repository's scripts/kea. The log is written to a temporary Logs folder, as the
// tool writes it. Takes about a minute.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "EngineRun.h"
#include "KeaTestServer.h"
#include "logging/LogWrapper.h"
#include "platform/dhcpsapi/DhcpServerBackend.h"
#include "platform/dhcpsapi/kea/KeaConfigEdit.h"
#include "platform/dhcpsapi/kea/KeaDhcpBackend.h"
#include "platform/dhcpsapi/kea/KeaServers.h"
#include "platform/dhcpsapi/kea/KeaTransport.h"
#include "platform/win/TextConvert.h"
#include "platform/wnet/Logon.h"

extern char** environ;

namespace {

using nlohmann::json;

constexpr int kSubnets = 1000;
const std::wstring kServer = L"127.0.0.1";
const std::wstring kScope = L"10.1.244.0"; // the 500th subnet

struct Fixture {
    keatest::KeaTestServer server;
    json config; // as the server reports it, before any update
    std::string error;
    std::filesystem::path folder;
    std::filesystem::path startedIn = std::filesystem::current_path();

    Fixture() {
        char pattern[] = "/tmp/bwr-bench-dhcp-XXXXXX";
        folder = mkdtemp(pattern);
        if (std::string missing = keatest::KeaTestServer::MissingPrograms(); !missing.empty()) {
            error = missing;
            return;
        }
        if (!server.Start(keatest::PlainConfig(kSubnets), &error)) {
            return;
        }
        config = server.ConfigGet();
        setenv("BWR_DHCP_PORT", std::to_string(server.Port()).c_str(), 1);
        dhcpsapi::kea::InstallKeaServerAccess();
        std::filesystem::current_path(folder);
        InitLogger(L"BWR_PXE_Tool", L"Logs");
    }
    ~Fixture() {
        std::filesystem::current_path(startedIn);
        dhcpsapi::kea::UninstallKeaServerAccess();
        server.Stop();
        std::filesystem::remove_all(folder);
    }
    void restore(const json& dhcp4) {
        if (!server.ConfigSet(dhcp4, &error)) {
            std::cerr << "restore failed: " << error << "\n";
        }
    }
    void restore() { restore(config); }

    // The same server after a roll-out: every scope with the three architecture policies and
    // their values, as the tool writes them.
    const json& deployed() {
        if (deployed_.is_null()) {
            deployed_ = config;
            dhcpsapi::kea::KeaConfigEdit edit(deployed_, dhcpsapi::kea::KeaDialect{});
            struct Arch {
                const wchar_t* name;
                const char* data;
                const wchar_t* file;
            };
            const Arch arches[] = {
                {L"PXEClient (BIOS x86 & x64)", "PXEClient:Arch:00000", L"boot\\pxeboot.n12"},
                {L"PXEClient (UEFI x86)", "PXEClient:Arch:00006", L"EFI\\Boot\\bootia32.efi"},
                {L"PXEClient (UEFI x64)", "PXEClient:Arch:00007", L"EFI\\Boot\\bootx64.efi"}};
            auto text = [](const std::wstring& value) {
                dhcpsapi::OptionData d;
                d.elements.push_back({dhcpsapi::OptionDataType::String, 0, value, {}});
                return d;
            };
            for (const Arch& a : arches) {
                dhcpsapi::ClassInfo info;
                info.className = a.name;
                info.classData.assign(a.data, a.data + 20);
                info.classDataLength = 20;
                info.isVendor = 1;
                edit.CreateClass(info);
            }
            for (int i = 0; i < kSubnets; ++i) {
                const dhcpsapi::DhcpIpAddress subnet = 0x0A000000u | static_cast<unsigned>(i) << 8;
                for (const Arch& a : arches) {
                    dhcpsapi::Policy policy;
                    policy.policyName = a.name;
                    policy.subnet = subnet;
                    dhcpsapi::PolicyCondition c;
                    c.optionId = 60;
                    c.comparator = dhcpsapi::PolicyComparator::BeginsWith;
                    c.value.assign(a.data, a.data + 20);
                    c.valueLength = 20;
                    policy.conditions.push_back(c);
                    policy.expressions.push_back({});
                    policy.enabled = 1;
                    edit.CreatePolicy(policy);
                    const dhcpsapi::OptionScopeInfo scope{dhcpsapi::OptionScopeType::Subnet, subnet};
                    edit.SetOptionValue(67, a.name, scope, text(a.file));
                    edit.SetOptionValue(66, a.name, scope, text(L"10.0.0.5"));
                }
            }
            edit.ArrangeRequiredClasses();
        }
        return deployed_;
    }

private:
    json deployed_;

public:
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool ready(benchmark::State& state) {
    if (!fixture().error.empty()) {
        state.SkipWithError(fixture().error.c_str());
        return false;
    }
    return true;
}

// One config-get by the curl program (the credentials in a config file, not on its command line).
void BM_CurlProgramConfigGet(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    const std::filesystem::path credentials = fixture().folder / "curl.conf";
    {
        FILE* f = std::fopen(credentials.c_str(), "w");
        std::fprintf(f, "user = \"%s:%s\"\n", win::Narrow(fixture().server.User()).c_str(),
                     win::Narrow(fixture().server.Password()).c_str());
        std::fclose(f);
        std::filesystem::permissions(credentials, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write);
    }
    const std::string command = "curl -s -o /dev/null -K " + credentials.string() +
                                " -H 'Content-Type: application/json' -d "
                                "'{\"command\":\"config-get\",\"service\":[\"dhcp4\"]}' http://127.0.0.1:" +
                                std::to_string(fixture().server.Port()) + "/";
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::system(command.c_str()));
    }
    std::filesystem::remove(credentials);
}

// A read pass as after a logon (every scope's boot options with and without policies, then
// the classification) against one bare config-get, alternately in each iteration so that
// both see the same load. First argument: 1 writes the log as the tool does, 0 runs without
// it, to tell the log's share. Second argument: 0 no scope has a boot configuration (every
// policy read fails and is logged), 1 every scope has all three policies.
void BM_ReadVersusBareConfigGet(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    const bool withLog = state.range(0) == 1;
    const bool deployed = state.range(1) == 1;
    fixture().restore(deployed ? fixture().deployed() : fixture().config);
    CPxeCore engine;
    keatest::ConnectAndRead(engine, kServer, fixture().server.User(), fixture().server.Password());
    if (!withLog) {
        GetLoggerInstance()->DeInit();
    }
    dhcpsapi::kea::KeaEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = fixture().server.Port();
    dhcpsapi::kea::KeaTransport transport(endpoint);
    const std::wstring user = fixture().server.User(), password = fixture().server.Password();
    double bare = 0, read = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto reply = transport.Post(R"({"command":"config-get","service":["dhcp4"]})", &user, &password);
        benchmark::DoNotOptimize(reply);
        auto t1 = std::chrono::steady_clock::now();
        engine.EnumSubnets();
        keatest::Classification c = keatest::Classify(engine);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(c);
        bare += std::chrono::duration<double>(t1 - t0).count();
        read += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        if (c.scopes.size() != kSubnets + 1) {
            state.SkipWithError("the read did not see every scope");
            break;
        }
    }
    if (!withLog) {
        InitLogger(L"BWR_PXE_Tool", L"Logs");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bare / n * 1000;
    state.counters["read_ms"] = read / n * 1000;
    state.counters["ratio"] = read / bare;
    wnet::RevertToSelf();
}

// One bare config-get, config-set of the same configuration and config-write: the floor of any
// change of the server.
class BareCycle {
public:
    BareCycle() : transport_(endpoint()) {}
    bool Run() {
        auto got = post(R"({"command":"config-get","service":["dhcp4"]})");
        json set = {
            {"command", "config-set"}, {"service", {"dhcp4"}}, {"arguments", std::move(got.arguments)}};
        return post(set.dump()).result == 0 &&
               post(R"({"command":"config-write","service":["dhcp4"]})").result == 0;
    }

private:
    static dhcpsapi::kea::KeaEndpoint endpoint() {
        dhcpsapi::kea::KeaEndpoint at;
        at.host = "127.0.0.1";
        at.port = fixture().server.Port();
        return at;
    }
    dhcpsapi::kea::KeaReply post(const std::string& body) {
        return transport_.Post(body, &user_, &password_);
    }

    dhcpsapi::kea::KeaTransport transport_;
    std::wstring user_ = fixture().server.User();
    std::wstring password_ = fixture().server.Password();
};

// The update of all three architectures into one scope as the scope list page makes it, against
// one bare config-get, config-set and config-write of the same configuration (the floor of any
// change), alternately in each iteration so that both see the same load; the read the page makes
// after the update is reported on its own. Argument: 0 a fresh update on a server without any boot
// configuration, 1 the same update repeated.
void BM_UpdateVersusBareCycle(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    const bool repeated = state.range(0) == 1;
    BareCycle bare;
    const std::vector<BootArch> arches = {ArchLegacy, ArchUefiX86, ArchUefiX64};
    CPxeCore engine;
    std::shared_ptr<dhcpsapi::kea::KeaDhcpBackend> backend;
    const std::wstring user = fixture().server.User(), password = fixture().server.Password();
    double bareSeconds = 0, update = 0, readAfter = 0;
    for (auto _ : state) {
        fixture().restore();
        keatest::ConnectAndRead(engine, kServer, user, password);
        if (repeated) {
            keatest::UpdateScope(engine, kScope, arches, L"10.0.0.5");
        }
        backend = std::dynamic_pointer_cast<dhcpsapi::kea::KeaDhcpBackend>(dhcpsapi::BackendFor(kServer));
        const auto before = backend->GetCounters();

        auto t0 = std::chrono::steady_clock::now();
        const bool bareDone = bare.Run();
        auto t1 = std::chrono::steady_clock::now();

        const std::wstring earlier = engine.pxeIp;
        engine.SetPxeIpAddress(L"10.0.0.5");
        std::vector<win::DWORD> codes;
        engine.BeginUpdate();
        for (BootArch arch : arches) {
            ScopeUpdateRequest request;
            request.scopeIp = kScope;
            request.arch = arch;
            codes.push_back(engine.UpdateConfiguration(request));
        }
        codes.push_back(engine.EndUpdate());
        auto t2 = std::chrono::steady_clock::now();
        engine.EnumSubnets();
        engine.SetPxeIpAddress(earlier);
        keatest::Classification c = keatest::Classify(engine);
        auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(c);

        bareSeconds += std::chrono::duration<double>(t1 - t0).count();
        update += std::chrono::duration<double>(t2 - t1).count();
        readAfter += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        const auto after = backend->GetCounters();
        state.counters["config_gets"] = after.configGets - before.configGets;
        state.counters["config_sets"] = after.configSets - before.configSets;
        if (!bareDone || codes != std::vector<win::DWORD>(4, 0) ||
            c.scopes.at(kScope).state != ScopeFullyConfigured) {
            state.SkipWithError("an update or the bare cycle failed");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bareSeconds / n * 1000;
    state.counters["update_ms"] = update / n * 1000;
    state.counters["read_after_ms"] = readAfter / n * 1000;
    state.counters["ratio"] = update / bareSeconds;
    wnet::RevertToSelf();
}

// Runs a program to its end with the environment of this process; its exit status, or -1.
// `cpuSeconds`, when given, gets the program's user and system time.
int runProgram(const std::vector<std::string>& args, double* cpuSeconds = nullptr) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) {
        return -1;
    }
    if (cpuSeconds != nullptr) {
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        *cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return WEXITSTATUS(status);
}

// The whole `pxe-dhcp update` of all three architectures into one scope, as a program started
// from outside (connection, logon, read, change, read again), against one bare config-get,
// config-set and config-write, alternately in each iteration so that both see the same load.
// Argument: 0 a fresh update on a server without any boot configuration, 1 the same update
// repeated.
void BM_PxeDhcpUpdateVersusBareCycle(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    const bool repeated = state.range(0) == 1;
    const char* other = std::getenv("BWR_PXE_DHCP");
    const std::string program = other != nullptr && *other != '\0' ? other : BWR_PXE_DHCP_PROGRAM;
    const std::filesystem::path passwordFile = fixture().folder / "password";
    {
        std::ofstream out(passwordFile);
        out << win::Narrow(fixture().server.Password()) << "\n";
    }
    std::filesystem::permissions(passwordFile,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::vector<std::string> command = {program,
                                              "--server",
                                              "127.0.0.1",
                                              "--user",
                                              win::Narrow(fixture().server.User()),
                                              "--password-file",
                                              passwordFile.string(),
                                              "update",
                                              "--scope",
                                              win::Narrow(kScope),
                                              "--arch",
                                              "legacy,uefi-x86,uefi-x64",
                                              "--pxe",
                                              "10.0.0.5"};
    BareCycle bare;
    double bareSeconds = 0, whole = 0, commandCpu = 0;
    for (auto _ : state) {
        fixture().restore();
        if (repeated && runProgram(command) != 0) {
            state.SkipWithError("the first update failed");
            break;
        }
        auto t0 = std::chrono::steady_clock::now();
        const bool bareDone = bare.Run();
        auto t1 = std::chrono::steady_clock::now();
        double cpu = 0;
        const int status = runProgram(command, &cpu);
        auto t2 = std::chrono::steady_clock::now();
        commandCpu += cpu;
        bareSeconds += std::chrono::duration<double>(t1 - t0).count();
        whole += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        if (!bareDone || status != 0) {
            state.SkipWithError(
                ("the bare cycle or pxe-dhcp failed (exit status " + std::to_string(status) + ")").c_str());
            break;
        }
    }
    std::filesystem::remove(passwordFile);
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bareSeconds / n * 1000;
    state.counters["command_ms"] = whole / n * 1000;
    state.counters["command_cpu_ms"] = commandCpu / n * 1000;
    state.counters["ratio"] = whole / bareSeconds;
}

} // namespace

BENCHMARK(BM_CurlProgramConfigGet)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadVersusBareConfigGet)
    ->ArgNames({"log", "deployed"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseManualTime();
BENCHMARK(BM_UpdateVersusBareCycle)
    ->ArgName("repeated")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

BENCHMARK(BM_PxeDhcpUpdateVersusBareCycle)
    ->ArgName("repeated")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

BENCHMARK_MAIN();
