/*
 * Builds a small fleet out of network namespaces on one machine: a controller and several hosts
 * joined by a bridge in a hub namespace, and behind each host an office namespace of its own.
 * Create makes keys, links and addresses, then starts one sshd per host; StartDnsmasq adds a
 * server in an office, and InController runs a command from the controller's side. Both daemons go
 * through startInNamespace, which records the process and waits for its port. Create must succeed
 * before the other two are used. The destructor ends the processes first and removes the
 * namespaces after them.
 */
#include "FleetLab.h"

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

namespace fleettest {

namespace {

// The parts joined, without a temporary per '+'.
template <class... Parts> std::string cat(const Parts&... parts) {
    std::string out;
    ((out += parts), ...);
    return out;
}

// True when `port` of `protocol` ("tcp", "udp") is open in the namespace of process `pid`.
bool listens(pid_t pid, const std::string& protocol, int port) {
    // This table shows the network namespace of that process, not of the test. Its first line is a
    // heading, and ports are in hex: a local address ending in :0016 is port 22. If the process is
    // gone the file does not open and the answer is false.
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/" + protocol);
    std::string line;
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

// The temporary stream closes at the end of its statement, so the file is complete before the path
// is returned and sshd reads it. All hosts share one authorized_keys, while each has its own host
// key.
std::string writeSshdConfig(const std::string& folder, int k, const std::string& address) {
    std::string path = folder + "/ssh/sshd_config_" + std::to_string(k);
    std::ofstream(path) << "ListenAddress " << address << "\n"
                        << "HostKey " << folder << "/ssh/host_key_" << k << "\n"
                        << "AuthorizedKeysFile " << folder << "/ssh/authorized_keys\n"
                        << "PermitRootLogin prohibit-password\n"
                        << "PasswordAuthentication no\n"
                        << "KbdInteractiveAuthentication no\n"
                        << "UsePAM no\n"
                        // The keys live in a folder under /tmp, which is world-writable.
                        << "StrictModes no\n"
                        << "PidFile none\n"
                        << "Subsystem sftp internal-sftp\n"
                        << "LogLevel VERBOSE\n";
    return path;
}

} // namespace

// A file that cannot be opened gives an empty string, so callers can put a log that was never
// written into an error message.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Sh(const std::string& command) {
    // The redirection is appended to the text, so in a command list it would cover just the last
    // command, and it would override an output redirection of that command.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The process id in the names keeps two test runs on one machine from sharing namespaces.
FleetLab::FleetLab(std::string folder) : id_(std::to_string(::getpid())), folder_(std::move(folder)) {
    hub_ = "bwrf-hub-" + id_;
    controller_ = "bwrf-ctl-" + id_;
}

// Also cleans up after a Create that stopped halfway: removing a namespace that was never made
// fails, and that result is ignored.
FleetLab::~FleetLab() {
    for (pid_t child : children_) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
    // What is left in the namespaces was started through them by this test: the sessions of
    // the sshds, and the SSH connections that Ansible keeps open for a while.
    std::vector<std::string> all = hosts_;
    all.insert(all.end(), offices_.begin(), offices_.end());
    all.push_back(controller_);
    // Must come before the deletion, because the processes are looked up by namespace name. A
    // namespace whose name is gone would live on as long as a process still used it.
    for (const std::string& ns : all) {
        std::system(("for p in $(ip netns pids " + ns + " 2>/dev/null); do kill -9 $p; done").c_str());
    }
    for (const std::string& ns : all) {
        Sh("ip netns del " + ns);
    }
    Sh("ip netns del " + hub_);
}

// An empty result means the lab can run. The sshd is tested by the absolute path Create starts it
// with, so PATH need not contain its folder.
std::string FleetLab::SkipReason() {
    if (::geteuid() != 0) {
        return "needs root to create network namespaces";
    }
    for (const char* program : {"ip", "dnsmasq", "ansible-playbook", "ssh", "ssh-keygen"}) {
        if (!Sh(std::string("command -v ") + program)) {
            return std::string(program) + " is not installed";
        }
    }
    if (!Sh("test -x /usr/sbin/sshd")) {
        return "the OpenSSH server is not installed";
    }
    return {};
}

bool FleetLab::Create(int hosts, std::string* error) {
    const std::string ssh = folder_ + "/ssh";
    std::filesystem::create_directories(ssh);
    // Order matters: the key pair exists before its public half is copied, and a namespace before
    // a link is put into it. Each veth pair is made in the hub, with its far end, mg, placed
    // straight into the other namespace. The folder goes into these commands unquoted, so its path
    // must have no spaces or shell characters.
    std::vector<std::string> steps = {
        "ssh-keygen -q -t ed25519 -N '' -C fleet-test -f " + ClientKey(),
        "cp " + ClientKey() + ".pub " + ssh + "/authorized_keys",
        // sshd wants its privilege separation folder; the package makes it only when it starts.
        "mkdir -p -m 0755 /run/sshd",
        "ip netns add " + hub_,
        "ip netns add " + controller_,
        "ip -n " + hub_ + " link add br0 type bridge",
        "ip -n " + hub_ + " link set br0 up",
        "ip -n " + controller_ + " link set lo up",
        "ip -n " + hub_ + " link add c0 type veth peer name mg netns " + controller_,
        "ip -n " + hub_ + " link set c0 master br0",
        "ip -n " + hub_ + " link set c0 up",
        "ip -n " + controller_ + " addr add 10.218.0.1/24 dev mg",
        "ip -n " + controller_ + " link set mg up",
    };
    for (int k = 0; k < hosts; ++k) {
        const std::string n = std::to_string(k);
        const std::string host = "bwrf-h" + n + "-" + id_, office = "bwrf-o" + n + "-" + id_;
        // Recorded before any step runs, so the destructor knows these names even if Create fails.
        hosts_.push_back(host);
        offices_.push_back(office);
        const std::string h = "ip -n " + host, o = "ip -n " + office,
                          subnet = "10.218." + std::to_string(k + 1);
        // The braces around the known-hosts line keep its >> inside the group. Without them the
        // redirection added by Sh would come last on the same echo and send the line to /dev/null.
        // cut keeps the key type and the key and drops the comment.
        steps.insert(steps.end(),
                     {
                         cat("ssh-keygen -q -t ed25519 -N '' -C host", n, " -f ", ssh, "/host_key_", n),
                         cat("{ echo \"", HostAddress(k), " $(cut -d' ' -f1,2 ", ssh, "/host_key_", n,
                             ".pub)\" >> ", KnownHosts(), "; }"),
                         "ip netns add " + host,
                         "ip netns add " + office,
                         h + " link set lo up",
                         o + " link set lo up",
                         cat("ip -n ", hub_, " link add p", n, " type veth peer name mg netns ", host),
                         cat("ip -n ", hub_, " link set p", n, " master br0"),
                         cat("ip -n ", hub_, " link set p", n, " up"),
                         cat(h, " addr add ", HostAddress(k), "/24 dev mg"),
                         h + " link set mg up",
                         cat(h, " link add office type veth peer name vs netns ", office),
                         cat(h, " addr add ", subnet, ".10/24 dev office"),
                         h + " link set office up",
                         cat(o, " addr add ", OfficeServer(k), "/24 dev vs"),
                         o + " link set vs up",
                     });
    }
    // Stops at the first failure, since later steps build on earlier ones. The error names the
    // command; its own output is discarded by Sh.
    for (const std::string& step : steps) {
        if (!Sh(step)) {
            *error = "failed: " + step;
            return false;
        }
    }
    // The daemons wait until all steps are done, as they need their address and host key. All can
    // use port 22 because each has its own namespace.
    for (int k = 0; k < hosts; ++k) {
        const std::string config = writeSshdConfig(folder_, k, HostAddress(k));
        const std::string log = folder_ + "/sshd-" + std::to_string(k) + ".log";
        if (!startInNamespace(hosts_[static_cast<std::size_t>(k)],
                              {"/usr/sbin/sshd", "-D", "-f", config, "-E", log}, "tcp", 22, log, error)) {
            return false;
        }
    }
    return true;
}

// Needs a k below the host count given to Create; otherwise at() throws. --port=0 turns DNS off,
// so the caller's arguments must enable a service that opens readyPort.
bool FleetLab::StartDnsmasq(int k, const std::vector<std::string>& arguments, int readyPort,
                            std::string* error) {
    const std::string log = folder_ + "/dnsmasq-" + std::to_string(k) + ".log";
    std::vector<std::string> argv = {
        "dnsmasq",           "--keep-in-foreground", "--conf-file=/dev/null", "--port=0",
        "--bind-interfaces", "--interface=vs",       "--leasefile-ro",        "--no-ping",
        "--pid-file=",       "--log-facility=" + log};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return startInNamespace(offices_.at(static_cast<std::size_t>(k)), argv, "udp", readyPort, log, error);
}

bool FleetLab::startInNamespace(const std::string& ns, const std::vector<std::string>& command,
                                const std::string& protocol, int port, const std::string& log,
                                std::string* error) {
    // ip netns exec replaces itself with the command, so the spawned pid becomes the daemon's own.
    // That holds only while the daemon stays in the foreground, hence -D for sshd and
    // --keep-in-foreground for dnsmasq.
    std::vector<std::string> argv = {"ip", "netns", "exec", ns};
    argv.insert(argv.end(), command.begin(), command.end());
    // These pointers refer to the strings in argv, which must not change until the spawn; the null
    // pointer marks the end of the list.
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (std::string& a : argv) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    pid_t pid = 0;
    // This catches a failure to start ip itself. If ip cannot run the command, it exits and the
    // loop below reports that.
    if (::posix_spawnp(&pid, "ip", nullptr, nullptr, raw.data(), environ) != 0) {
        *error = "cannot start " + command.front();
        return false;
    }
    children_.push_back(pid);
    // 250 tries with 20 ms between them make the 5 s in the message. After a timeout the process
    // stays in children_ for the destructor to end.
    for (int i = 0; i < 250; ++i) {
        if (listens(pid, protocol, port)) {
            return true;
        }
        // waitpid has reaped the process here, so its entry, the last one added, is removed;
        // otherwise the destructor would signal a pid the system may have given to another
        // process.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            children_.pop_back();
            *error = command.front() + " ended at start: " + Slurp(log);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = command.front() + " does not listen on port " + std::to_string(port) + " after 5 s";
    return false;
}

// Blocks until the command ends. Both strings reach the shell unquoted, so environment can hold
// several NAME=value words, but command should be a single simple command: anything after a pipe
// or semicolon would run outside the namespace. Calls share one output file and must not overlap.
Run FleetLab::InController(const std::string& command, const std::string& environment) const {
    const auto start = std::chrono::steady_clock::now();
    const std::string outFile = folder_ + "/controller-out.txt";
    const std::string full = "cd '" + folder_ + "' && ip netns exec " + controller_ + " env " + environment +
                             " " + command + " >'" + outFile + "' 2>&1 </dev/null";
    const int raw = std::system(full.c_str());
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // -1 stands for a shell that could not be started or was ended by a signal, which keeps it
    // apart from the exit codes 0 to 255.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(outFile);
    return r;
}

} // namespace fleettest
