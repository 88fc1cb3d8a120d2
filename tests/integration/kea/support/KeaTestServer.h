#pragma once
// A private Kea DHCPv4 server with its Control Agent on a free loopback port, started and
// stopped through scripts/kea in a temporary folder, with a random password that is never
// printed. Also talks to the server directly (config-get, config-set) to set up and check
// configurations.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace keatest {

struct StartOptions {
    std::string netns;                   // run kea-dhcp4 in this network namespace
    std::vector<std::string> interfaces; // interfaces kea-dhcp4 serves
    std::string tlsCert, tlsKey;         // HTTPS
};

class KeaTestServer {
public:
    KeaTestServer();
    ~KeaTestServer();
    KeaTestServer(const KeaTestServer&) = delete;
    KeaTestServer& operator=(const KeaTestServer&) = delete;

    // Empty when the Kea programs are installed, else why the tests cannot run.
    static std::string MissingPrograms();

    // Starts both daemons with `dhcp4` as the Dhcp4 object. False with the reason.
    bool Start(const nlohmann::json& dhcp4, std::string* error, const StartOptions& options = {});
    void Stop();
    bool StopDaemon(const std::string& which);  // "dhcp4" or "agent"
    bool StartDaemon(const std::string& which); // again, from the files in the folder
    // Ends kea-dhcp4 at once (SIGKILL, no chance to tidy up) and waits until it is gone.
    bool KillDhcp4();
    // The file kea-dhcp4 reads at start and config-write saves into.
    std::string Dhcp4ConfigFile() const { return dir_ + "/kea-dhcp4.conf"; }

    int Port() const { return port_; }
    const std::string& Dir() const { return dir_; }
    const std::wstring& User() const { return user_; }
    const std::wstring& Password() const { return password_; }

    // The running Dhcp4 configuration, or null on failure.
    nlohmann::json ConfigGet();
    // Replaces the running configuration and saves it. False with Kea's text. The server's
    // own control socket and lease file are kept where `dhcp4` names none.
    bool ConfigSet(const nlohmann::json& dhcp4, std::string* error = nullptr);

private:
    bool script(const std::string& arguments);
    nlohmann::json post(const std::string& body, std::string* error);

    std::string root_;
    std::string dir_;
    int port_ = 0;
    std::string tlsCa_;
    nlohmann::json serverParts_; // control socket and lease database of the started server // the server's
                                 // certificate when it speaks HTTPS
    std::wstring user_ = L"pxe-admin";
    std::wstring password_;
};

// A loopback TCP port nobody listens on, kept from other test processes and from the
// kernel's ephemeral ports for as long as this process runs.
int FreeLoopbackPort();

// The repository's root (from BWR_SOURCE_DIR, set by the test runner).
std::string SourceDir();

// A Dhcp4 object with `subnets` subnets 10.a.b.0/24 (ids from 1) and nothing else of the
// program's.
nlohmann::json PlainConfig(int subnets);

// The configuration without anything the program owns (its marked classes, the entries naming
// them in subnets, options 66/67 and the next-server and file fields at server and scope level), for
// comparing what it must leave alone.
nlohmann::json WithoutOwnedParts(const nlohmann::json& dhcp4);

} // namespace keatest
