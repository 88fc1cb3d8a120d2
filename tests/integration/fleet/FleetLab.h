#pragma once
// A small fleet of PXE servers built from network namespaces that the test makes and removes:
//
//   controller ── mgmt bridge ─┬─ host 0 (sshd) ── office link 0 ── office 0 (dnsmasq)
//   10.218.0.1                 ├─ host 1 (sshd) ── office link 1 ── office 1 (dnsmasq)
//                              └─ host 2 (sshd) ── office link 2 ── office 2 (dnsmasq)
//
// Host k answers SSH on 10.218.0.(10+k) with a host key made by the test and lets in the one
// client key the test made; its interface "office" (10.218.(k+1).10) faces office k, whose
// servers run on 10.218.(k+1).1. No address of the machine's own interfaces is used, and no
// daemon of the machine: every process runs in a namespace of the test and ends with it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace fleettest {

struct Run {
    int status = -1;
    std::string out;
    double seconds = 0;
};

class FleetLab {
public:
    explicit FleetLab(std::string folder);
    ~FleetLab();
    FleetLab(const FleetLab&) = delete;
    FleetLab& operator=(const FleetLab&) = delete;

    // Empty when the test can run here, else why not (not root, a program missing).
    static std::string SkipReason();

    // The namespaces, links, keys and one sshd per host.
    bool Create(int hosts, std::string* error);

    static std::string HostAddress(int k) { return "10.218.0." + std::to_string(10 + k); }
    static std::string OfficeServer(int k) { return "10.218." + std::to_string(k + 1) + ".1"; }
    // An address on the management link that no host has.
    static std::string MissingHost() { return "10.218.0.99"; }

    // dnsmasq in office k on its link, without DNS, with `arguments`; waits until it listens
    // on `readyPort` of UDP.
    bool StartDnsmasq(int k, const std::vector<std::string>& arguments, int readyPort, std::string* error);

    // A command in the controller's namespace, through the shell, in `folder`; its standard
    // output and error together in `out`.
    Run InController(const std::string& command, const std::string& environment) const;

    const std::string& Folder() const { return folder_; }
    std::string ClientKey() const { return folder_ + "/ssh/client_key"; }
    std::string KnownHosts() const { return folder_ + "/ssh/known_hosts"; }

private:
    bool startInNamespace(const std::string& ns, const std::vector<std::string>& command,
                          const std::string& protocol, int port, const std::string& log, std::string* error);
    std::string id_;
    std::string folder_;
    std::string hub_;
    std::string controller_;
    std::vector<std::string> hosts_;
    std::vector<std::string> offices_;
    std::vector<pid_t> children_;
};

std::string Slurp(const std::string& path);
bool Sh(const std::string& command);

} // namespace fleettest
