#pragma once
// A network of namespaces that a probe test makes and removes: a hub namespace with a bridge,
// the client namespace whose "vc" is the only interface a probe may run on, and server
// namespaces, each with a "vs" on the same link (10.215.1.1, .2, ...; the client has
// 10.215.1.200 unless told otherwise). Servers started in them (dnsmasq, Kea) end with it.

#include <string>
#include <sys/types.h>
#include <vector>

namespace probetest {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

class ProbeNetwork {
public:
    ProbeNetwork();
    ~ProbeNetwork();
    ProbeNetwork(const ProbeNetwork&) = delete;
    ProbeNetwork& operator=(const ProbeNetwork&) = delete;

    // Empty when the tests can run here, else why not (not root, a program missing).
    static std::string SkipReason();

    // The hub, the client and `servers` server namespaces. `clientAddress` false leaves the
    // client's interface without an IPv4 address.
    bool Create(int servers, bool clientAddress, std::string* error);

    const std::string& ClientNs() const { return client_; }
    std::string ServerNs(int k) const { return servers_.at(static_cast<std::size_t>(k)); }
    static std::string ServerAddress(int k) { return "10.215.1." + std::to_string(k + 1); }
    static std::string ClientAddress() { return "10.215.1.200"; }

    // Runs `command` (an ip command, say) through the shell; true when it exits 0.
    static bool Sh(const std::string& command);

    // dnsmasq in server namespace k on "vs", without DNS, with `arguments`; waits until it
    // listens on `readyPort` (67 or 69). Its log goes to `logFile`. Without `ping` it offers at
    // once (--no-ping); with it, as installed, it pings each new address before offering it.
    bool StartDnsmasq(int k, const std::vector<std::string>& arguments, int readyPort,
                      const std::string& logFile, std::string* error, bool ping = false);

    // Any program in server namespace k, kept in the foreground; waits until it listens on
    // `readyPort` of `protocol` ("udp" or "tcp"). `logFile` is shown when it ends at start.
    bool StartInServer(int k, const std::vector<std::string>& command, const std::string& protocol,
                       int readyPort, const std::string& logFile, std::string* error);

    // pxe-probe with `arguments`, in the client namespace only; refuses (fails the test)
    // anywhere else. Runs in `folder` (its Logs/ go there).
    ToolRun Probe(const std::string& arguments, const std::string& folder) const;

    // Any program, in the client namespace.
    ToolRun InClient(const std::string& command, const std::string& folder) const;

private:
    bool isOurs(const std::string& ns) const;
    std::string hub_;
    std::string client_;
    std::vector<std::string> servers_;
    std::vector<pid_t> children_;
};

// The folder pxe-probe runs in: a fresh temporary folder, removed by the destructor.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    std::string path;
};

std::string Slurp(const std::string& path);

} // namespace probetest
