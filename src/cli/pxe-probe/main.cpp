// pxe-probe: plays a PXE client of each chosen architecture on one interface (DHCP DISCOVER,
// proxyDHCP on UDP 4011, TFTP or HTTP download of the boot file) and reports what a real
// client would get, with the PXE error it would show. It never takes a lease unless asked
// (--request), and then releases it. It logs where the desktop tool does
// (install/InstallLayout.h).
//
// Exit status: 0 every architecture would boot; 1 findings; 2 could not probe; 3 not
// privileged; 64 wrong usage.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ProbeCommandLine.h"
#include "ProbeReport.h"
#include "install/InstallLayout.h"
#include "install/StandardOptions.h"
#include "logging/LogWrapper.h"
#include "platform/win/TextConvert.h"

namespace {

constexpr int kCouldNotProbe = 2;
constexpr int kNotPrivileged = 3;
constexpr int kUsage = 64;

constexpr int kCapNetBindService = 10;
constexpr int kCapNetRaw = 13;

// The effective capabilities of this process, from /proc/self/status.
bool hasProbeCapabilities() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) == 0) {
            const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
            return (caps >> kCapNetRaw & 1) != 0 && (caps >> kCapNetBindService & 1) != 0;
        }
    }
    return false;
}

void fail(const std::string& message) {
    std::cerr << "pxe-probe: " << message << "\n";
}

void log(const std::string& text) {
    LogInfo(L"[%s:%d] %s", BWR_SOURCE_FILE, __LINE__, win::Widen(text));
}

} // namespace

int main(int argc, char** argv) {
    if (const auto answered = install::AnswerStandardOptions("pxe-probe", argc, argv, ProbeUsage())) {
        return *answered;
    }
    std::string error;
    bool help = false;
    const std::optional<ProbeCommandLine> line =
        ParseProbeCommandLine(std::vector<std::string>(argv + 1, argv + argc), &help, &error);
    if (help) {
        std::cout << ProbeUsage();
        return 0;
    }
    if (!line) {
        fail(error);
        std::cerr << ProbeUsage();
        return kUsage;
    }
    if (!hasProbeCapabilities()) {
        fail("needs root, or the capabilities CAP_NET_RAW and CAP_NET_BIND_SERVICE, to send DHCP from UDP "
             "port "
             "68 on an interface");
        return kNotPrivileged;
    }
    const std::wstring logFolder = install::ProgramLogFolder();
    if (InitLogger(L"BWR_PXE_Tool", L"Logs", logFolder) == 0) {
        fail("the log could not be started in " + win::Narrow(logFolder) + "/; going on without it");
    }
    std::string archs;
    for (const probe::ProbeArch& arch : line->options.archs) {
        archs += (archs.empty() ? "" : ",") + arch.name;
    }
    log("pxe-probe start on " + line->options.interface + " for " + archs);

    const probe::ProbeRun run = probe::RunProbe(line->options);
    if (!run.error.empty()) {
        log("pxe-probe could not probe: " + run.error);
        fail(run.error);
        if (line->json) {
            const std::string report = ProbeJson(run);
            std::fwrite(report.data(), 1, report.size(), stdout);
        }
        return kCouldNotProbe;
    }
    for (const probe::ArchResult& arch : run.archs) {
        log(ProbeLogLine(arch, run.fetchWanted));
    }
    const std::string report = line->json ? ProbeJson(run) : ProbeText(run);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    return run.ExitStatus();
}
