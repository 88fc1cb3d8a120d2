#pragma once
// The link the real-firmware test boots on, made of network namespaces it creates and removes:
// a client namespace holding a bridge with one tap per virtual machine and "vc" (the
// interface pxe-probe runs on), a DHCP server namespace and a TFTP server namespace, each with
// its "vs" on the bridge. Nothing touches this machine's own interfaces. Programs started in
// the namespaces end with the link.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fwtest {

class FirmwareLink {
public:
    FirmwareLink();
    ~FirmwareLink();
    FirmwareLink(const FirmwareLink&) = delete;
    FirmwareLink& operator=(const FirmwareLink&) = delete;

    static constexpr const char* Subnet = "10.215.3.0";
    static constexpr const char* DhcpAddress = "10.215.3.1";
    static constexpr const char* TftpAddress = "10.215.3.2";
    static constexpr const char* ClientAddress = "10.215.3.200";
    static std::string TapName(int k) { return "fw" + std::to_string(k); }

    // The namespaces, the bridge and `taps` taps. False with the step that failed.
    bool Create(int taps, std::string* error);

    const std::string& ClientNs() const { return client_; }
    const std::string& DhcpNs() const { return dhcp_; }
    const std::string& TftpNs() const { return tftp_; }

    // Starts `command` in namespace `ns` (one of ours), its output to `logFile`. 0 on failure.
    pid_t Start(const std::string& ns, const std::vector<std::string>& command, const std::string& logFile,
                std::string* error);
    // Waits until process `pid` listens on `port` (protocol "udp" or "tcp"); false when it
    // ended or the time ran out.
    static bool WaitListening(pid_t pid, const std::string& protocol, int port,
                              std::chrono::milliseconds limit);
    // Whether `pid` (one we started) still runs; reaps it when it has ended.
    bool Running(pid_t pid);
    // Ends `pid` (SIGTERM, then SIGKILL after two seconds) and reaps it.
    void Stop(pid_t pid);

    // Runs `command` through the shell; true when it exits 0.
    static bool Sh(const std::string& command);

private:
    bool isOurs(const std::string& ns) const;
    std::string client_, dhcp_, tftp_;
    std::vector<pid_t> children_;
};

} // namespace fwtest
