#pragma once
// The management sessions with the Kea servers the program talks to, one per server text,
// shared by the connection check and the DHCP calls; and the switch that makes the WNet and
// DHCP management stand-ins talk to Kea.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dhcpsapi/DhcpServerAccess.h"
#include "platform/dhcpsapi/kea/KeaConnection.h"

namespace dhcpsapi::kea {

class KeaServers {
public:
    explicit KeaServers(KeaTimeouts timeouts = {});

    // The session with `server` (made on first use with the endpoint settings of the
    // environment at that time), or null with the reason when the settings are wrong.
    std::shared_ptr<KeaConnection> Connection(const std::wstring& server, std::string* error);

private:
    KeaTimeouts timeouts_;
    std::mutex lock_;
    std::map<std::wstring, std::shared_ptr<KeaConnection>> connections_;
};

// The connection check and the DHCP backends of the Kea servers, sharing one set of sessions
// (the DHCP server module hands these to the program).
DhcpServerAccess MakeKeaServerAccess(KeaTimeouts timeouts = {});

// Makes WNetAddConnection2W check credentials against Kea and every DHCP management call go
// to the Kea server it names. Calling it again starts afresh (new sessions, the environment
// read again).
void InstallKeaServerAccess(KeaTimeouts timeouts = {});

// Removes what InstallKeaServerAccess installed.
void UninstallKeaServerAccess();

} // namespace dhcpsapi::kea
