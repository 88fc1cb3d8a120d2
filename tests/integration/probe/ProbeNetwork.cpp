/*
 * Builds a small network out of Linux namespaces by running ip commands, starts servers in it and
 * runs programs in its client namespace. The constructor only picks names; Create makes the
 * namespaces, and the Start methods and InClient depend on them. Server processes are recorded in
 * `children_` and namespaces in `servers_`, `client_` and `hub_`, from which the destructor takes
 * everything down, also after a Create that stopped halfway. The names contain the process id, so
 * one process can have only one such network at a time.
 */
#include "ProbeNetwork.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace probetest {

namespace {

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// True when `port` is open in the namespace of process `pid`.
bool listens(pid_t pid, const std::string& protocol, int port) {
    // The net folder under a process's /proc entry shows the sockets of that process's namespace,
    // so nothing has to be run inside it.
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/" + protocol);
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        const std::size_t colon = local.find(':');
        // The local address reads like 00000000:0043, in hex: 0043 is port 67, 0045 is 69 and 1F90
        // is 8080. The address part is not looked at.
        if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
            return true;
        }
    }
    return false;
}

ToolRun run(const std::string& command, const std::string& folder) {
    const auto start = std::chrono::steady_clock::now();
    // Only the folder is quoted; `command` is shell text. Each run overwrites the out.txt and
    // err.txt of the run before, so they are read back at once.
    const std::string full = "cd " + quoted(folder) + " && " + command + " >out.txt 2>err.txt </dev/null";
    const int raw = std::system(full.c_str());
    ToolRun r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(folder + "/out.txt");
    r.err = Slurp(folder + "/err.txt");
    return r;
}

} // namespace

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/bwr-probe-XXXXXX";
    // mkdtemp writes the final name into the array. `path` is set only on success, and its being
    // empty is how the destructor and the fixture recognise a failure.
    if (::mkdtemp(pattern) != nullptr) {
        path = pattern;
        ::chmod(pattern, 0755); // dnsmasq serves files from here as an unprivileged user
        // A program folder: the probe's log goes to its Logs/ (install/InstallLayout.h).
        ::mkdir((path + "/Images").c_str(), 0755);
    }
}

TempFolder::~TempFolder() {
    if (!path.empty()) {
        // Taking an error code keeps remove_all from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

ProbeNetwork::ProbeNetwork() {
    const std::string id = std::to_string(::getpid());
    hub_ = "bwrp-h-" + id;
    client_ = "bwrp-c-" + id;
}

// The servers end before their namespaces are deleted, because a namespace lives on without its
// name while a process is in it. waitpid also reaps each child. Failures of the delete commands
// are ignored, since Create may not have got as far as making every namespace.
ProbeNetwork::~ProbeNetwork() {
    for (pid_t child : children_) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
    for (const std::string& ns : servers_) {
        Sh("ip netns del " + ns);
    }
    Sh("ip netns del " + client_);
    Sh("ip netns del " + hub_);
}

std::string ProbeNetwork::SkipReason() {
    if (::geteuid() != 0) {
        return "needs root to create network namespaces";
    }
    for (const char* program : {"ip", "dnsmasq"}) {
        if (!Sh(std::string("command -v ") + program)) {
            return std::string(program) + " is not installed";
        }
    }
    if (!Sh("test -x " PXE_PROBE_PATH)) {
        return "pxe-probe is not built";
    }
    return {};
}

bool ProbeNetwork::Sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool ProbeNetwork::Create(int servers, bool clientAddress, std::string* error) {
    const std::string id = std::to_string(::getpid());
    // The names are recorded before the first command runs, so the destructor also cleans up after
    // a failed step.
    for (int k = 0; k < servers; ++k) {
        servers_.push_back("bwrp-s" + std::to_string(k) + "-" + id);
    }
    const std::string h = "ip -n " + hub_, c = "ip -n " + client_;
    // The order counts: a namespace must exist before a veth peer can be placed in it, and the
    // bridge before a port can join it.
    std::vector<std::string> steps = {
        "ip netns add " + hub_,          "ip netns add " + client_,
        h + " link add br0 type bridge", h + " link set br0 up",
        c + " link set lo up",           h + " link add h0 type veth peer name vc netns " + client_,
        h + " link set h0 master br0",   h + " link set h0 up",
        c + " link set vc up",
    };
    if (clientAddress) {
        steps.push_back(c + " addr add " + ClientAddress() + "/24 dev vc");
    }
    for (int k = 0; k < servers; ++k) {
        const std::string ns = servers_[static_cast<std::size_t>(k)], s = "ip -n " + ns;
        // h0 is the client's port, so server 0 gets h1, server 1 gets h2 and so on.
        const std::string port = "h" + std::to_string(k + 1);
        steps.insert(steps.end(), {
                                      "ip netns add " + ns,
                                      s + " link set lo up",
                                      h + " link add " + port + " type veth peer name vs netns " + ns,
                                      h + " link set " + port + " master br0",
                                      h + " link set " + port + " up",
                                      s + " addr add " + ServerAddress(k) + "/24 dev vs",
                                      s + " link set vs up",
                                  });
    }
    for (const std::string& step : steps) {
        if (!Sh(step)) {
            *error = "failed: " + step;
            return false;
        }
    }
    // Wait for the links to carry traffic (a veth reports carrier at once; the bridge ports
    // forward once they leave the listening state, immediately without STP).
    for (int i = 0; i < 50 && !Sh("ip -n " + client_ + " link show vc | grep -q LOWER_UP"); ++i) {
        // Fifty rounds of 20 ms bound the wait to about a second plus the time of the commands.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool ProbeNetwork::StartDnsmasq(int k, const std::vector<std::string>& arguments, int readyPort,
                                const std::string& logFile, std::string* error) {
    // An empty configuration file keeps the machine's own dnsmasq settings out, and staying in the
    // foreground keeps the process id the one that was spawned. The caller's arguments follow the
    // fixed ones.
    std::vector<std::string> argv = {
        "dnsmasq",           "--keep-in-foreground", "--conf-file=/dev/null",    "--port=0",
        "--bind-interfaces", "--interface=vs",       "--except-interface=lo",    "--leasefile-ro",
        "--no-ping",         "--pid-file=",          "--log-facility=" + logFile};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return StartInServer(k, argv, "udp", readyPort, logFile, error);
}

bool ProbeNetwork::StartInServer(int k, const std::vector<std::string>& command, const std::string& protocol,
                                 int readyPort, const std::string& logFile, std::string* error) {
    // "ip netns exec" replaces itself with the command, so the spawned id is that of the server,
    // both for the port check and for the destructor's signal.
    std::vector<std::string> argv = {"ip", "netns", "exec", ServerNs(k)};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> raw;
    // The pointers lead into the strings of `argv`, which must not change before the spawn; the
    // extra place is for the closing null.
    raw.reserve(argv.size() + 1);
    for (std::string& a : argv) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "ip", nullptr, nullptr, raw.data(), environ) != 0) {
        *error = "cannot start " + command.front();
        return false;
    }
    // Recorded before the wait, so a server that never opens its port is still ended by the
    // destructor.
    children_.push_back(pid);
    for (int i = 0; i < 250; ++i) {
        if (listens(pid, protocol, readyPort)) {
            return true;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            // waitpid has reaped this child, and its id may be reused, so the destructor must not
            // signal it.
            children_.pop_back();
            *error = command.front() + " ended at start: " + Slurp(logFile);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = command.front() + " does not listen on port " + std::to_string(readyPort) + " after 5 s";
    return false;
}

bool ProbeNetwork::isOurs(const std::string& ns) const {
    // The namespace must be one this test made, and not the one the test process runs in.
    struct stat mine {
    }, theirs{};
    // Two namespaces are the same when their files have the same inode, so differing inodes show
    // that the name leads away from the test's own network.
    return ns == client_ && ::stat(("/run/netns/" + ns).c_str(), &theirs) == 0 &&
           ::stat("/proc/self/ns/net", &mine) == 0 && theirs.st_ino != mine.st_ino;
}

ToolRun ProbeNetwork::Probe(const std::string& arguments, const std::string& folder) const {
    return InClient(PXE_PROBE_PATH " " + arguments, folder);
}

ToolRun ProbeNetwork::InClient(const std::string& command, const std::string& folder) const {
    if (!isOurs(client_)) {
        ADD_FAILURE() << "refusing to run outside the test's own client namespace";
        // The default ToolRun has status -1, so a caller's check of the exit status fails as well.
        return {};
    }
    return run("ip netns exec " + client_ + " " + command, folder);
}

} // namespace probetest
