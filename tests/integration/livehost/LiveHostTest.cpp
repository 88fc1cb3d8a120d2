// The troubleshooting core on the live host: real UDP port-69 listeners and a real DHCP lease,
// inside network namespaces these tests create and remove. Needs root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "HostTools.h"

using namespace std::chrono_literals;
using livehost::Background;
using livehost::Namespace;
using livehost::RunCommand;
using livehost::TempFolder;

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnprivilegedUid = "65533";

// How long a server or listener may take to start; only a loaded machine comes near it.
constexpr auto kStartLimit = 60s;

std::vector<std::vector<std::string>> Rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream cellsIn(line);
        for (std::string cell; std::getline(cellsIn, cell, '\t');) {
            cells.push_back(cell);
        }
        if (!line.empty() && line.back() == '\t') {
            cells.emplace_back();
        }
        rows.push_back(cells);
    }
    return rows;
}

// One port-69 owner as the check reports it.
struct Owner {
    std::string pid;
    std::string path;   // empty: the process could not be opened
    std::string status; // the "Status" detail
};

struct Scan {
    std::vector<Owner> owners;
    std::vector<std::string> result; // code, severity, status, remarks
};

Scan ParseScan(const std::string& text) {
    Scan s;
    for (const auto& row : Rows(text)) {
        if (row.size() == 3 && row[0] == "detail") {
            if (row[1] == "Application PID") {
                s.owners.push_back({row[2], "", ""});
            } else if (row[1] == "Application Path" && !s.owners.empty()) {
                s.owners.back().path = row[2];
            } else if (row[1] == "Status" && !s.owners.empty()) {
                s.owners.back().status = row[2];
            }
        } else if (row.size() == 5 && row[0] == "result") {
            s.result.assign(row.begin() + 1, row.end());
        }
    }
    return s;
}

class LiveHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to create network namespaces and start DHCP and TFTP servers";
        }
        // A copy of the probe that every user may run.
        ASSERT_FALSE(tools_.path().empty());
        probe_ = tools_.path() + "/probe";
        fs::copy_file(BWR_LIVEHOST_PROBE, probe_);
        fs::permissions(probe_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        probe_ = fs::canonical(probe_).string();
        dnsmasq_ = fs::canonical(Which("dnsmasq")).string();
    }

    static std::string Which(const std::string& program) {
        for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
            if (fs::exists(std::string(dir) + program)) {
                return std::string(dir) + program;
            }
        }
        return program;
    }

    // dnsmasq as a TFTP server on the namespace's loopback (127.0.0.1:69), dropping to nobody
    // as a deployed daemon does.
    std::vector<std::string> TftpServer(const Namespace& ns) const {
        return ns.exec({dnsmasq_, "--keep-in-foreground", "--conf-file=/dev/null", "--port=0",
                        "--enable-tftp", "--tftp-root=" + tools_.path(), "--interface=lo",
                        "--bind-interfaces", "--user=nobody", "--group=nogroup",
                        "--pid-file=" + tools_.path() + "/dnsmasq-tftp.pid"});
    }

    Scan ScanPorts(const Namespace& ns, const std::string& folder, bool unprivileged = false) const {
        std::vector<std::string> argv{probe_, "ports", folder};
        if (unprivileged) {
            argv.insert(argv.begin(), {"setpriv", std::string("--reuid=") + kUnprivilegedUid,
                                       std::string("--regid=") + kUnprivilegedUid, "--clear-groups"});
        }
        const auto out = RunCommand(ns.exec(argv));
        EXPECT_EQ(out.status, 0) << out.err;
        return ParseScan(out.out);
    }

    static bool HasOwner(const Scan& s, pid_t pid) {
        return std::any_of(s.owners.begin(), s.owners.end(),
                           [&](const Owner& o) { return o.pid == std::to_string(pid); });
    }

    TempFolder tools_;
    std::string probe_;
    std::string dnsmasq_;
};

const std::string kRunningOk = "Bootwright PXE Server is Running Successfully!";
const std::string kOverridden = "Bootwright PXE Server PXE Server is Overridden by the above Application";

} // namespace

TEST_F(LiveHost, PortOwnersWithTheirPidsAndPaths) {
    Namespace ns("ports");
    ASSERT_TRUE(ns.ok());
    Background tftp(TftpServer(ns));
    Background other(ns.exec({probe_, "listen", "127.0.0.2", "69"}));
    ASSERT_EQ(other.readLine(kStartLimit), "ready");
    ASSERT_TRUE(
        livehost::WaitFor([&] { return HasOwner(ScanPorts(ns, "/usr/sbin/"), tftp.pid()); }, kStartLimit))
        << "dnsmasq did not start its TFTP server";
    // dnsmasq's folder stands for the PXE server's install folder.
    const Scan scan = ScanPorts(ns, fs::path(dnsmasq_).parent_path().string() + "/");
    ASSERT_EQ(scan.owners.size(), 2u);
    std::map<std::string, Owner> byPid;
    for (const auto& o : scan.owners) {
        byPid[o.pid] = o;
    }
    const Owner& d = byPid[std::to_string(tftp.pid())];
    EXPECT_EQ(d.path, dnsmasq_);
    EXPECT_EQ(d.status, kRunningOk);
    const Owner& p = byPid[std::to_string(other.pid())];
    EXPECT_EQ(p.path, probe_);
    EXPECT_EQ(p.status, kOverridden);
    // The last owner with a path in the kernel's table order decides.
    const Owner* last = nullptr;
    for (const auto& o : scan.owners) {
        if (!o.path.empty()) {
            last = &o;
        }
    }
    ASSERT_NE(last, nullptr);
    if (last->status == kRunningOk) {
        EXPECT_EQ(scan.result, (std::vector<std::string>{"0", "1", "Success", kRunningOk}));
    } else {
        EXPECT_EQ(scan.result, (std::vector<std::string>{"1", "2", "PXE Server is not running",
                                                         "PXE Server is overridden by another service"}));
    }

    // Without a listener on port 69 the port is free.
    Namespace empty("noports");
    ASSERT_TRUE(empty.ok());
    const Scan none = ScanPorts(empty, "/usr/sbin/");
    EXPECT_TRUE(none.owners.empty());
    EXPECT_EQ(none.result,
              (std::vector<std::string>{"2", "2", "PXE Server Not Running",
                                        "Bootwright PXE Server is installed but not running on this "
                                        "machine"}));
}

TEST_F(LiveHost, SocketWithoutAnOwningProcessGivesNoVerdict) {
    Namespace ns("kernel");
    ASSERT_TRUE(ns.ok());
    // The kernel holds the UDP socket of a VXLAN device; no process owns it.
    const auto vxlan = RunCommand({"ip", "-n", ns.name(), "link", "add", "vx69", "type", "vxlan", "id", "69",
                                   "dstport", "69", "local", "127.0.0.1", "dev", "lo"});
    if (vxlan.status != 0) {
        GTEST_SKIP() << "this kernel has no VXLAN devices: " << vxlan.err;
    }
    ASSERT_EQ(RunCommand({"ip", "-n", ns.name(), "link", "set", "vx69", "up"}).status, 0);
    const Scan scan = ScanPorts(ns, "/usr/sbin/");
    ASSERT_EQ(scan.owners.size(), 1u);
    EXPECT_EQ(scan.owners[0].pid, "0");
    EXPECT_EQ(scan.owners[0].path, "");
    EXPECT_EQ(scan.owners[0].status, "");
    EXPECT_EQ(scan.result, (std::vector<std::string>{"0", "0", "", ""}));
}

TEST_F(LiveHost, UnprivilegedScanSeesOnlyWhatItMayOpen) {
    Namespace ns("unpriv");
    ASSERT_TRUE(ns.ok());
    // Let the unprivileged listener bind port 69 in this namespace only.
    ASSERT_EQ(RunCommand(ns.exec({"sysctl", "-qw", "net.ipv4.ip_unprivileged_port_start=0"})).status, 0);
    Background tftp(TftpServer(ns));
    ASSERT_TRUE(
        livehost::WaitFor([&] { return HasOwner(ScanPorts(ns, "/usr/sbin/"), tftp.pid()); }, kStartLimit));
    Background mine(ns.exec({"setpriv", std::string("--reuid=") + kUnprivilegedUid,
                             std::string("--regid=") + kUnprivilegedUid, "--clear-groups", probe_, "listen",
                             "127.0.0.2", "69"}));
    ASSERT_EQ(mine.readLine(kStartLimit), "ready");

    const Scan scan = ScanPorts(ns, "/usr/sbin/", /*unprivileged=*/true);
    ASSERT_EQ(scan.owners.size(), 2u);
    std::map<std::string, Owner> byPid;
    for (const auto& o : scan.owners) {
        byPid[o.pid] = o;
    }
    // The scanner's own user's process: opened, judged.
    const Owner& m = byPid[std::to_string(mine.pid())];
    EXPECT_EQ(m.path, probe_);
    EXPECT_EQ(m.status, kOverridden);
    // Another user's daemon: Linux does not tell an unprivileged caller which process holds the
    // socket, so the row carries pid 0, no path and no verdict.
    EXPECT_EQ(byPid.count(std::to_string(tftp.pid())), 0u);
    ASSERT_EQ(byPid.count("0"), 1u);
    EXPECT_EQ(byPid["0"].path, "");
    EXPECT_EQ(byPid["0"].status, "");
    EXPECT_EQ(scan.result, (std::vector<std::string>{"1", "2", "PXE Server is not running",
                                                     "PXE Server is overridden by another service"}));
}

TEST_F(LiveHost, AdaptersShowTheServerOfARealDhcpLease) {
    Namespace server("dhcpsrv");
    Namespace client("dhcpcli");
    ASSERT_TRUE(server.ok() && client.ok());
    auto ipS = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"ip", "-n", server.name()});
        return RunCommand(args).status;
    };
    auto ipC = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"ip", "-n", client.name()});
        return RunCommand(args).status;
    };
    // Two links between the namespaces: one for DHCP, one configured statically.
    ASSERT_EQ(ipS({"link", "add", "s0", "type", "veth", "peer", "name", "lan0", "netns", client.name()}), 0);
    ASSERT_EQ(ipS({"link", "add", "s1", "type", "veth", "peer", "name", "lab0", "netns", client.name()}), 0);
    ASSERT_EQ(ipS({"addr", "add", "10.77.0.1/24", "dev", "s0"}), 0);
    ASSERT_EQ(ipS({"link", "set", "s0", "up"}), 0);
    ASSERT_EQ(ipS({"link", "set", "s1", "up"}), 0);
    ASSERT_EQ(ipC({"addr", "add", "10.88.0.2/16", "dev", "lab0"}), 0);
    ASSERT_EQ(ipC({"link", "set", "lab0", "up"}), 0);
    ASSERT_EQ(ipC({"link", "set", "lan0", "up"}), 0);

    TempFolder work;
    Background dhcp(server.exec({dnsmasq_, "--no-daemon", "--conf-file=/dev/null", "--port=0", "--no-ping",
                                 "--interface=s0", "--bind-interfaces",
                                 "--dhcp-range=10.77.0.50,10.77.0.99,255.255.255.0,1h",
                                 "--dhcp-leasefile=" + work.path() + "/dnsmasq.leases"}));

    // dhclient's script rewrites resolv.conf: give the namespace its own (ip netns exec mounts it).
    fs::create_directories("/etc/netns/" + client.name());
    std::ofstream("/etc/netns/" + client.name() + "/resolv.conf").close();
    // The lease goes where dhclient keeps leases, so that the adapter list finds it as it would
    // any other; removed at the end.
    fs::create_directories("/var/lib/dhcp");
    const std::string leaseFile = "/var/lib/dhcp/dhclient." + client.name() + ".leases";
    const std::string pidFile = work.path() + "/dhclient.pid";
    { std::ofstream(work.path() + "/dhclient.conf") << "timeout 20;\n"; }
    const auto got = RunCommand(client.exec({"dhclient", "-4", "-1", "-cf", work.path() + "/dhclient.conf",
                                             "-pf", pidFile, "-lf", leaseFile, "lan0"}));
    pid_t dhclientPid = 0;
    std::ifstream(pidFile) >> dhclientPid;
    struct Cleanup {
        pid_t pid;
        std::string lease;
        ~Cleanup() {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
            }
            std::error_code ec;
            fs::remove(lease, ec);
        }
    } cleanup{dhclientPid, leaseFile};
    ASSERT_EQ(got.status, 0) << got.err;

    const auto out = RunCommand(client.exec({probe_, "adapters"}));
    ASSERT_EQ(out.status, 0) << out.err;
    std::map<std::string, std::vector<std::string>> adapters;
    std::map<std::string, std::vector<std::string>> entries;
    for (const auto& row : Rows(out.out)) {
        if (row.size() == 7 && row[0] == "adapter") {
            adapters[row[1]] = row;
        } else if (row.size() == 6 && row[0] == "entry") {
            entries[row[1]] = row;
        }
    }
    SCOPED_TRACE(out.out);
    ASSERT_EQ(adapters.count("lan0"), 1u);
    const auto& lan = adapters["lan0"];
    EXPECT_EQ(lan[2], "6");
    EXPECT_EQ(lan[3], "1");
    EXPECT_EQ(lan[4], "1");         // DHCP
    EXPECT_EQ(lan[5], "10.77.0.1"); // the server that gave the lease
    EXPECT_TRUE(lan[6].starts_with("10.77.0.")) << lan[6];
    EXPECT_TRUE(lan[6].ends_with("/255.255.255.0")) << lan[6];
    EXPECT_EQ(adapters["lab0"][4], "0");
    EXPECT_EQ(adapters["lab0"][6], "10.88.0.2/255.255.0.0");
    EXPECT_EQ(adapters["lo"][2], "24");

    // The DHCP login form's candidates: the DHCP adapter under its server, the static one
    // under the empty key, loopback left out.
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries.count("10.77.0.1"), 1u);
    EXPECT_EQ(entries["10.77.0.1"][2], "0");
    EXPECT_EQ(entries["10.77.0.1"][3], "10.77.0.1");
    EXPECT_TRUE(entries["10.77.0.1"][4].starts_with("10.77.0."));
    ASSERT_EQ(entries.count(""), 1u);
    EXPECT_EQ(entries[""][2], "1");
    EXPECT_EQ(entries[""][4], "10.88.0.2");
    EXPECT_EQ(entries[""][5], "255.255.0.0");
}
