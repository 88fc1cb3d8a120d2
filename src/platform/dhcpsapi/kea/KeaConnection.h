#pragma once
// The management session with one Kea server: its endpoint and kept-alive HTTP connection,
// whether commands go through a Control Agent or to the daemon itself, and the server's
// version (which decides the configuration keys of scope-level classes). Shared by the logon
// check and the DHCP calls of that server; calls are serialised.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/dhcpsapi/kea/KeaEndpoint.h"
#include "platform/dhcpsapi/kea/KeaNames.h"
#include "platform/dhcpsapi/kea/KeaTransport.h"
#include "platform/win/WinTypes.h"

namespace dhcpsapi::kea {

// A user name and password for one request; the password is never copied except into
// buffers that are wiped.
struct KeaCredentials {
    const std::wstring* userName = nullptr;
    const std::wstring* password = nullptr;
};

// What a request is for: the logon check reports rejected credentials as 1326 and an
// unreachable server as 53, as a network connection would; the DHCP calls report 5 and 1722,
// as the DHCP management interface does.
enum class CallKind { Logon, Dhcp };

struct KeaAnswer {
    win::DWORD code = 0; // 0 or the Win32 code
    KeaReply reply;
    std::string detail; // why it failed, for the log; never holds a secret
};

class KeaConnection {
public:
    KeaConnection(std::wstring server, const KeaEndpoint& endpoint, KeaTimeouts timeouts = {});

    const std::wstring& Server() const { return server_; }
    const KeaEndpoint& Endpoint() const { return transport_.Endpoint(); }

    // Checks the credentials with a cheap authenticated command and learns how to talk to the
    // server. 0, 1326 rejected, 53 unreachable, 1722 the DHCP daemon is down, 5 credentials
    // would travel unprotected or the certificate check failed.
    win::DWORD Authenticate(const KeaCredentials& credentials, std::string* detail);

    // Runs one command for the DHCPv4 service. `code` is 0 only for Kea result 0; a result 1 that is not a
    // forwarding failure gives 58 with Kea's text in `detail`, so callers can map it further. The command
    // ends with the running operation's time (DhcpOperation.h); with a `grace`, it has at least that long
    // even when that time is spent (for the one check after an answer that never came), but never longer than
    // a whole operation.
    KeaAnswer Command(std::string_view name, const nlohmann::json* arguments,
                      const KeaCredentials& credentials, CallKind kind = CallKind::Dhcp,
                      std::chrono::milliseconds grace = std::chrono::milliseconds(0));

    KeaDialect Dialect();

    // Serialises whole operations (a read-modify-write runs under one lock).
    std::recursive_mutex& Lock() { return lock_; }

private:
    win::DWORD detect(const KeaCredentials& credentials, CallKind kind, std::string* detail);
    KeaAnswer send(std::string_view name, const nlohmann::json* arguments, bool withService,
                   const KeaCredentials& credentials, CallKind kind,
                   std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    std::chrono::steady_clock::time_point deadline(std::chrono::milliseconds grace) const;

    std::wstring server_;
    KeaTransport transport_;
    std::recursive_mutex lock_;
    ServiceMode mode_;
    bool versionKnown_ = false;
    KeaDialect dialect_;
};

// Whether Kea's text says that the Control Agent could not reach the DHCP daemon.
bool IsForwardingFailure(std::string_view text);

// Parses "2.2.0" (or "2.7.4-git") into a dialect; unknown texts give the 2.x dialect.
KeaDialect DialectFromVersionText(std::string_view text);

} // namespace dhcpsapi::kea
