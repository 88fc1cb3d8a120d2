// Real PXE firmware boots what the tool writes. A Kea server (one address) and a TFTP server
// (another address: the PXE server is not the DHCP server) on a link of network namespaces;
// pxe-dhcp configures the scope for BIOS, UEFI x86 and UEFI x64; then SeaBIOS with the iPXE
// ROM, UEFI x64, UEFI x86 and ARM64 UEFI firmware boot from the network under QEMU, all at
// once. Each configured firmware must run its own boot program (its marker on the serial
// console); ARM64, which the tool does not configure, must get no boot file and ask for none.
// pxe-probe on the same link must predict what each firmware did. The test prints, per
// firmware, what it sent, what it was offered and what it asked for.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Firmware.h"
#include "FirmwareLink.h"
#include "KeaTestServer.h"
#include "PacketLog.h"
#include "platform/win/TextConvert.h"

using fwtest::Firmware;
using fwtest::FirmwareLink;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

namespace fs = std::filesystem;

// How long one firmware may take to reach its end: under TCG on a loaded machine a firmware
// needs 5–30 s to its TFTP request, ARM64 about 70 s to give up.
constexpr auto kFirmwareLimit = std::chrono::seconds(170);

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string onDisk(std::string path) {
    for (char& c : path) {
        c = c == '\\' ? '/' : c;
    }
    return path;
}

// The lines of a serial log that say what the firmware did, without terminal escapes.
std::string console(const std::string& log) {
    std::string plain;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i] == '\x1b') {
            while (i < log.size() && !std::isalpha(static_cast<unsigned char>(log[i]))) {
                ++i;
            }
            continue;
        }
        if (log[i] != '\r') {
            plain += log[i];
        }
    }
    std::istringstream lines(plain);
    std::string line, out;
    for (const char* key : {"Next server", "Filename", "Station IP", "Server IP", "NBP file", "tftp://",
                            "PXE-E", "Nothing to boot", "No configuration", "pxe-test boot program"}) {
        lines.clear();
        lines.seekg(0);
        while (std::getline(lines, line)) {
            if (has(line, key) && !has(out, line)) {
                out += "      | " + line + "\n";
            }
        }
    }
    return out;
}

struct Vm {
    Firmware firmware;
    std::string serialLog;
    pid_t pid = 0;
    double startedAt = 0; // seconds since the epoch
    std::string log;      // the serial console at the end
    double endedAfter = 0;
};

double epochNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

class RealFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to create network namespaces and taps";
        }
        if (!fs::exists("/dev/net/tun")) {
            GTEST_SKIP() << "no /dev/net/tun for the virtual machines' taps";
        }
        for (const char* program : {"ip", "dnsmasq", "tcpdump"}) {
            if (!FirmwareLink::Sh(std::string("command -v ") + program)) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        if (const std::string missing = keatest::KeaTestServer::MissingPrograms(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        if (const std::string missing = fwtest::MissingFirmware(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        char pattern[] = "/tmp/bwr-firmware-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        ::chmod(pattern, 0755); // dnsmasq serves the TFTP root as an unprivileged user
        // The programs started from here log into its Logs/, never the machine's /var/log.
        ::mkdir((folder + "/Images").c_str(), 0755);
    }

    void TearDown() override {
        if (kea) {
            kea->Stop();
        }
        link.reset();
        if (const char* keep = std::getenv("BWR_FIRMWARE_KEEP"); keep != nullptr && !folder.empty()) {
            std::error_code ignored;
            fs::create_directories(keep, ignored);
            for (const auto& entry : fs::directory_iterator(folder, ignored)) {
                const std::string ext = entry.path().extension().string();
                if (ext == ".log" || ext == ".pcap" || ext == ".json" || ext == ".txt") {
                    fs::copy_file(entry.path(), fs::path(keep) / entry.path().filename(),
                                  fs::copy_options::overwrite_existing, ignored);
                }
            }
        }
        if (!folder.empty()) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }

    // pxe-dhcp on this host, talking to the Kea test server's agent on the loopback, with the
    // password in a private file.
    int pxeDhcp(const std::string& arguments, std::string* out) {
        const std::string passwordFile = folder + "/dhcp-password";
        {
            std::ofstream file(passwordFile, std::ios::trunc);
            file << win::Narrow(kea->Password()) << "\n";
        }
        ::chmod(passwordFile.c_str(), 0600);
        const std::string command =
            "cd " + shellQuoted(folder) + " && BWR_DHCP_PORT=" + std::to_string(kea->Port()) +
            " " PXE_DHCP_PATH " --server 127.0.0.1 --user " + win::Narrow(kea->User()) + " --password-file " +
            shellQuoted(passwordFile) + " " + arguments + " >dhcp-out.txt 2>&1 </dev/null";
        const int raw = std::system(command.c_str());
        fs::remove(passwordFile);
        *out = slurp(folder + "/dhcp-out.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    void startKea() {
        const json dhcp4 = {{"interfaces-config", {{"interfaces", {"vs"}}}},
                            {"valid-lifetime", 600},
                            {"subnet4",
                             {{{"id", 1},
                               {"subnet", std::string(FirmwareLink::Subnet) + "/24"},
                               {"interface", "vs"},
                               {"pools", {{{"pool", "10.215.3.100 - 10.215.3.150"}}}}}}}};
        kea = std::make_unique<keatest::KeaTestServer>();
        keatest::StartOptions options;
        options.netns = link->DhcpNs();
        options.interfaces = {"vs"};
        std::string error;
        ASSERT_TRUE(kea->Start(dhcp4, &error, options)) << error;
    }

    void startTftp(const std::vector<Firmware>& all) {
        const std::string root = folder + "/tftp";
        for (const Firmware& f : all) {
            if (f.bootFile.empty()) {
                continue;
            }
            // The firmware asks for the name byte for byte; dnsmasq reads '\' as '/'.
            const fs::path target = fs::path(root) / onDisk(f.bootFile);
            fs::create_directories(target.parent_path());
            fs::copy_file(fwtest::BootProgramDir() + "/" + f.bootProgram, target);
        }
        FirmwareLink::Sh("chmod -R a+rX " + shellQuoted(root));
        std::string error;
        const pid_t pid = link->Start(link->TftpNs(),
                                      {"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--port=0",
                                       "--bind-interfaces", "--interface=vs", "--except-interface=lo",
                                       "--pid-file=", "--enable-tftp", "--tftp-root=" + root,
                                       "--log-facility=" + folder + "/tftp-server.log"},
                                      folder + "/tftp-server.log", &error);
        ASSERT_NE(pid, 0) << error;
        ASSERT_TRUE(FirmwareLink::WaitListening(pid, "udp", 69, std::chrono::seconds(5)))
            << slurp(folder + "/tftp-server.log");
    }

    pid_t startCapture() {
        std::string error;
        const std::string log = folder + "/tcpdump.txt";
        const pid_t pid =
            link->Start(link->ClientNs(),
                        {"tcpdump", "-i", "br0", "-n", "-U", "-s", "0", "-Z", "root", "-w", capture(), "udp"},
                        log, &error);
        EXPECT_NE(pid, 0) << error;
        for (int i = 0; i < 250 && !has(slurp(log), "listening on"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(has(slurp(log), "listening on")) << slurp(log);
        return pid;
    }

    std::string capture() const { return folder + "/link.pcap"; }

    // Runs until the firmware has shown how its boot went (or has powered off, or the limit).
    void waitForEnd(Vm& vm) {
        static const char* const ends[] = {"PXE-E", "Nothing to boot", "No configuration methods",
                                           "No bootable device"};
        const auto limit =
            Clock::now() + kFirmwareLimit - std::chrono::duration<double>(epochNow() - vm.startedAt);
        while (Clock::now() < limit && link->Running(vm.pid)) {
            const std::string log = slurp(vm.serialLog);
            bool ended = !vm.firmware.marker.empty() && has(log, vm.firmware.marker);
            for (const char* end : ends) {
                ended = ended || has(log, end);
            }
            if (ended) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        vm.endedAfter = epochNow() - vm.startedAt;
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the rest of the line
        link->Stop(vm.pid);
        vm.log = slurp(vm.serialLog);
    }

    json probe(std::string* text) {
        const std::string command = "cd " + shellQuoted(folder) + " && ip netns exec " + link->ClientNs() +
                                    " " PXE_PROBE_PATH
                                    " --interface vc --arch bios,uefi-x64,uefi-x86,arm64 --json"
                                    " >probe.json 2>probe-err.txt </dev/null";
        std::system(command.c_str());
        *text = slurp(folder + "/probe.json");
        return json::parse(*text, nullptr, false);
    }

    std::string folder;
    std::unique_ptr<FirmwareLink> link = std::make_unique<FirmwareLink>();
    std::unique_ptr<keatest::KeaTestServer> kea;
};

namespace {

const json& archOf(const json& report, const std::string& name) {
    static const json none;
    if (report.is_object() && report.contains("archs")) {
        for (const json& arch : report["archs"]) {
            if (arch.value("arch", "") == name) {
                return arch;
            }
        }
    }
    return none;
}

// A member of an object, null when it has none.
const json& field(const json& object, const char* key) {
    static const json none;
    return object.is_object() && object.contains(key) ? object.at(key) : none;
}

std::string text(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// What one firmware sent, was offered and asked for, as the capture shows it.
std::string record(const Vm& vm, const fwtest::PacketLog& packets, const json& predicted) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << vm.firmware.name << " (" << vm.firmware.mac << "), ended after " << vm.endedAfter << " s\n";
    for (const fwtest::DhcpMessage& m : packets.dhcp) {
        if (m.clientMac != vm.firmware.mac) {
            continue;
        }
        out << "  " << m.time - vm.startedAt << " s  " << m.type;
        if (m.fromClient) {
            out << " secs " << m.secs << ", option 60 \"" << m.Option(60) << "\"";
        } else {
            out << " from " << m.from << ": yiaddr " << m.yiaddr << ", siaddr " << m.siaddr << ", file \""
                << m.file << "\", option 54 " << m.OptionAddress(54) << ", 66 \"" << m.Option(66)
                << "\", 67 \"" << m.Option(67) << "\"";
        }
        out << "\n";
    }
    for (const fwtest::TftpRequest& r : packets.tftp) {
        if (r.clientMac != vm.firmware.mac) {
            continue;
        }
        out << "  " << r.time - vm.startedAt << " s  RRQ to " << r.to << " \"" << r.file << "\" " << r.mode;
        for (const auto& [name, value] : r.options) {
            out << " " << name << "=" << value;
        }
        out << "\n";
    }
    out << "    console:\n" << console(vm.log);
    if (predicted.is_object()) {
        std::string ids;
        for (const json& finding : predicted.value("findings", json::array())) {
            ids += " " + text(finding.value("id", json())) + " (" + text(finding.value("code", json())) + ")";
        }
        const json& choice = field(predicted, "choice");
        out << "    pxe-probe: tftpServer " << (choice.is_object() ? text(field(choice, "tftpServer")) : "-")
            << ", bootFile " << (choice.is_object() ? text(field(choice, "bootFile")) : "-") << ", fetch "
            << text(field(field(predicted, "fetch"), "status")) << ", findings"
            << (ids.empty() ? " none" : ids) << ", wouldBoot " << text(predicted.value("wouldBoot", json()))
            << "\n";
    }
    return out.str();
}

// Whether one firmware did what the tool's configuration should make it do, and whether the
// probe predicted it.
void checkFirmware(const Vm& vm, const fwtest::PacketLog& packets, const json& predicted,
                   const std::string& probeText) {
    const Firmware& f = vm.firmware;
    std::vector<fwtest::TftpRequest> asked;
    for (const fwtest::TftpRequest& r : packets.tftp) {
        if (r.clientMac == f.mac) {
            asked.push_back(r);
        }
    }
    ASSERT_TRUE(predicted.is_object()) << probeText;
    // The probe presents itself as this firmware does.
    for (const fwtest::DhcpMessage& m : packets.dhcp) {
        if (m.clientMac == f.mac && m.type == "DISCOVER") {
            EXPECT_EQ(text(field(predicted, "vendorClass")), m.Option(60));
            break;
        }
    }
    if (!f.bootFile.empty()) {
        // The firmware ran the program served for its architecture...
        EXPECT_TRUE(has(vm.log, f.marker)) << "the boot program did not run:\n" << console(vm.log);
        ASSERT_FALSE(asked.empty()) << "no TFTP request";
        for (const fwtest::TftpRequest& r : asked) {
            EXPECT_EQ(r.to, FirmwareLink::TftpAddress);
            EXPECT_EQ(r.file, f.bootFile);
        }
        // ...and the probe predicts exactly that.
        const json& choice = field(predicted, "choice");
        ASSERT_TRUE(choice.is_object()) << predicted.dump(2);
        EXPECT_EQ(text(field(choice, "tftpServer")), asked.front().to);
        EXPECT_EQ(text(field(choice, "bootFile")), asked.front().file);
        EXPECT_EQ(text(field(field(predicted, "fetch"), "status")), "done");
        for (const auto& [name, value] : asked.back().options) { // the request for the file
            if (name == "blksize") {
                EXPECT_EQ(text(field(field(predicted, "fetch"), "blockSize")), value);
            }
        }
        EXPECT_EQ(field(field(predicted, "fetch"), "bytes"),
                  fs::file_size(fwtest::BootProgramDir() + "/" + f.bootProgram));
        EXPECT_TRUE(field(predicted, "findings").empty()) << field(predicted, "findings").dump(2);
        EXPECT_EQ(predicted.value("wouldBoot", false), true);
    } else {
        // Offered an address but no boot file: the firmware says so and asks for nothing...
        EXPECT_TRUE(has(vm.log, "PXE-E16")) << console(vm.log);
        EXPECT_FALSE(has(vm.log, "NBP filename")) << console(vm.log);
        EXPECT_TRUE(asked.empty()) << "ARM64 asked for " << asked.front().file;
        bool offered = false;
        for (const fwtest::DhcpMessage& m : packets.dhcp) {
            if (m.clientMac == f.mac && m.type == "OFFER") {
                offered = true;
                EXPECT_TRUE(m.Option(67).empty() && m.file.empty()) << m.Option(67) << m.file;
            }
        }
        EXPECT_TRUE(offered) << "the DHCP server never answered ARM64";
        // ...and the probe finds no boot file, with the code this firmware showed.
        EXPECT_TRUE(field(predicted, "choice").is_null()) << predicted.dump(2);
        EXPECT_EQ(predicted.value("wouldBoot", true), false);
        const json& findings = field(predicted, "findings");
        ASSERT_EQ(findings.size(), 1u) << findings.dump(2);
        EXPECT_EQ(text(field(findings[0], "id")), "no-boot-file");
        EXPECT_TRUE(has(vm.log, text(field(findings[0], "code")) + ":"))
            << "the probe says " << field(findings[0], "code") << ", the firmware showed:\n"
            << console(vm.log);
    }
}

} // namespace

TEST_F(RealFirmwareTest, EachConfiguredFirmwareRunsItsBootFileAndTheProbeAgrees) {
    const auto begun = Clock::now();
    std::string error;
    ASSERT_TRUE(link->Create(4, &error)) << error;
    ASSERT_NO_FATAL_FAILURE(startKea());
    std::string out;
    ASSERT_EQ(pxeDhcp(std::string("update --scope ") + FirmwareLink::Subnet +
                          " --arch legacy,uefi-x86,uefi-x64 --pxe " + FirmwareLink::TftpAddress,
                      &out),
              0)
        << out;
    ASSERT_EQ(pxeDhcp("scopes --json", &out), 0) << out;
    const json scopes = json::parse(out, nullptr, false);
    json scope;
    for (const json& s : scopes.value("scopes", json::array())) {
        if (s.value("scopeIp", "") == FirmwareLink::Subnet) {
            scope = s;
        }
    }
    ASSERT_TRUE(scope.is_object()) << out;
    const std::vector<Firmware> all = fwtest::AllFirmware();
    // The names the tool writes are the names the marker programs are served under.
    EXPECT_EQ(scope.value("legacyBootFile", ""), all[0].bootFile);
    EXPECT_EQ(scope.value("uefiX64BootFile", ""), all[1].bootFile);
    EXPECT_EQ(scope.value("uefiX86BootFile", ""), all[2].bootFile);
    ASSERT_NO_FATAL_FAILURE(startTftp(all));
    const pid_t tcpdump = startCapture();
    ASSERT_NE(tcpdump, 0);

    std::vector<Vm> vms;
    for (const Firmware& f : all) {
        Vm vm;
        vm.firmware = f;
        vm.serialLog = folder + "/serial-" + f.name + ".log";
        const std::vector<std::string> command = f.Command(folder, vm.serialLog, &error);
        ASSERT_FALSE(command.empty()) << error;
        vm.startedAt = epochNow();
        vm.pid = link->Start(link->ClientNs(), command, folder + "/qemu-" + f.name + ".txt", &error);
        ASSERT_NE(vm.pid, 0) << error;
        vms.push_back(std::move(vm));
    }
    // The three x86 firmwares end first; the probe runs while ARM64 still tries.
    for (Vm& vm : vms) {
        if (vm.firmware.name != "arm64") {
            waitForEnd(vm);
        }
    }
    std::string probeText;
    const json report = probe(&probeText);
    waitForEnd(vms.back());
    link->Stop(tcpdump);

    fwtest::PacketLog packets;
    ASSERT_TRUE(fwtest::ReadPacketLog(capture(), &packets, &error)) << error;
    std::string all_records;
    for (const Vm& vm : vms) {
        all_records += record(vm, packets, archOf(report, vm.firmware.probeArch));
    }
    std::ofstream(folder + "/record.txt") << all_records;
    std::cout << all_records << "whole test: " << std::chrono::duration<double>(Clock::now() - begun).count()
              << " s\n";
    ASSERT_TRUE(report.is_object()) << "pxe-probe gave no report: " << probeText
                                    << slurp(folder + "/probe-err.txt");

    for (const Vm& vm : vms) {
        SCOPED_TRACE(vm.firmware.name);
        checkFirmware(vm, packets, archOf(report, vm.firmware.probeArch), probeText);
    }
}
