/*
 * Builds a private network from ip commands, runs programs in it and takes both down again. The
 * constructor only picks names; Create has to succeed before Start is given a namespace to run in.
 * Start records each child in children_, and Running and Stop remove it once it has been reaped,
 * so that list decides which processes may be signalled. WaitListening is static and may reap a
 * child without touching the list, which Running then tidies up. The destructor ends the remaining
 * children before it deletes the namespaces.
 */
#include "FirmwareLink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace fwtest {

namespace {

// The kernel shows the socket table of the network namespace that pid is in, not of this process.
// Ports are in hex: a local address of 00000000:0045 gives 0x45, which is 69.
bool listens(pid_t pid, const std::string& protocol, int port) {
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/" + protocol);
    std::string line;
    // The first line holds column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        const std::size_t colon = local.find(':');
        if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
            return true;
        }
    }
    return false;
}

} // namespace

FirmwareLink::FirmwareLink() {
    // The process id keeps parallel test processes apart; two links alive in one process would
    // share names, and the second Create would fail at ip netns add.
    const std::string id = std::to_string(::getpid());
    client_ = "bwrf-c-" + id;
    dhcp_ = "bwrf-d-" + id;
    tftp_ = "bwrf-t-" + id;
}

FirmwareLink::~FirmwareLink() {
    // Stop erases from children_, so the loop walks a copy.
    for (pid_t child : std::vector<pid_t>(children_)) {
        Stop(child);
    }
    // Deleting a namespace that was never made fails quietly, so this also cleans up after a
    // Create that stopped halfway.
    for (const std::string& ns : {client_, dhcp_, tftp_}) {
        Sh("ip netns del " + ns);
    }
}

bool FirmwareLink::Sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool FirmwareLink::Create(int taps, std::string* error) {
    // One ip command in namespace `ns`.
    const auto in = [](const std::string& ns, std::initializer_list<std::string_view> words) {
        std::string command = "ip -n ";
        command += ns;
        for (std::string_view word : words) {
            command += ' ';
            command += word;
        }
        return command;
    };
    std::vector<std::string> steps;
    // The namespaces come first because the later steps put links into them.
    for (const std::string& ns : {client_, dhcp_, tftp_}) {
        steps.push_back("ip netns add " + ns);
        steps.push_back(in(ns, {"link set lo up"}));
    }
    // A bridge that forwards at once (no STP, no forward delay): firmware gives up quickly.
    steps.push_back(in(client_, {"link add br0 type bridge stp_state 0 forward_delay 0"}));
    steps.push_back(in(client_, {"link set br0 up"}));
    for (int k = 0; k < taps; ++k) {
        const std::string tap = TapName(k);
        steps.push_back(in(client_, {"tuntap add", tap, "mode tap"}));
        steps.push_back(in(client_, {"link set", tap, "master br0"}));
        steps.push_back(in(client_, {"link set", tap, "up"}));
    }
    steps.push_back(in(client_, {"link add vc type veth peer name pc"}));
    steps.push_back(in(client_, {"link set pc master br0"}));
    steps.push_back(in(client_, {"link set pc up"}));
    steps.push_back(in(client_, {"addr add", std::string(ClientAddress) + "/24", "dev vc"}));
    steps.push_back(in(client_, {"link set vc up"}));
    const std::pair<std::string, std::string> servers[] = {{dhcp_, DhcpAddress}, {tftp_, TftpAddress}};
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& [ns, address] = servers[k];
        const std::string port = "p" + std::to_string(k);
        // One end stays beside the bridge as p0 or p1 and the other is created as vs inside the
        // server's namespace; both servers can use that name because interface names are per
        // namespace.
        steps.push_back(in(client_, {"link add", port, "type veth peer name vs netns", ns}));
        steps.push_back(in(client_, {"link set", port, "master br0"}));
        steps.push_back(in(client_, {"link set", port, "up"}));
        steps.push_back(in(ns, {"addr add", address + "/24", "dev vs"}));
        steps.push_back(in(ns, {"link set vs up"}));
    }
    for (const std::string& step : steps) {
        if (!Sh(step)) {
            *error = "failed: " + step;
            return false;
        }
    }
    return true;
}

bool FirmwareLink::isOurs(const std::string& ns) const {
    return ns == client_ || ns == dhcp_ || ns == tftp_;
}

pid_t FirmwareLink::Start(const std::string& ns, const std::vector<std::string>& command,
                          const std::string& logFile, std::string* error) {
    if (!isOurs(ns)) {
        *error = "refusing to run outside the test's own namespaces";
        return 0;
    }
    std::vector<std::string> argv = {"ip", "netns", "exec", ns};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (std::string& a : argv) {
        // These pointers lead into argv, which must not change until the spawn is done.
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = 0;
    // Success means only that ip was started. If the command itself cannot run, ip ends, and
    // Running or WaitListening reports that.
    const int failed = ::posix_spawnp(&pid, "ip", &files, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (failed != 0) {
        *error = "cannot start " + command.front();
        return 0;
    }
    children_.push_back(pid);
    return pid;
}

bool FirmwareLink::WaitListening(pid_t pid, const std::string& protocol, int port,
                                 std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (listens(pid, protocol, port)) {
            return true;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool FirmwareLink::Running(pid_t pid) {
    if (std::find(children_.begin(), children_.end(), pid) == children_.end()) {
        return false;
    }
    const pid_t state = ::waitpid(pid, nullptr, WNOHANG);
    // A negative result covers a child already reaped by WaitListening, which is still in the
    // list.
    if (state == pid || state < 0) { // ended now, or reaped before
        children_.erase(std::find(children_.begin(), children_.end(), pid));
        return false;
    }
    return true;
}

void FirmwareLink::Stop(pid_t pid) {
    // Running also filters out unknown and already reaped pids, so a number the system may have
    // given to another process is not signalled.
    if (!Running(pid)) {
        return;
    }
    ::kill(pid, SIGTERM);
    // 100 waits of 20 ms give the two seconds before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            children_.erase(std::find(children_.begin(), children_.end(), pid));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    children_.erase(std::find(children_.begin(), children_.end(), pid));
}

} // namespace fwtest
