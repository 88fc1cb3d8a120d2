#pragma once
// Where and how a DHCP server's management API is reached: the server address with Kea's
// port 8000 by default, over HTTP or HTTPS, through a Control Agent (commands carry
// "service": ["dhcp4"]) or straight to a daemon's own HTTP control socket (no "service").
//
// The environment overrides the defaults:
//   BWR_DHCP_PORT              the port (1-65535)
//   BWR_DHCP_SCHEME            http (default) or https
//   BWR_DHCP_CA_FILE           the CA bundle that checks the server's certificate (https)
//   BWR_DHCP_ALLOW_PLAIN_HTTP  1: allow credentials in plain HTTP to a non-loopback address
//   BWR_DHCP_SERVICE           auto (default: ask the server), dhcp4 (Control Agent) or none
//                              (a daemon's own socket)
//   BWR_DHCP_TIMEOUT           the seconds one operation may take, all its requests together
//                              (1-3600; 120 by default, see DhcpOperation.h)
//
// The longest BWR_DHCP_TIMEOUT taken: an hour is far more than any server needs to answer.
inline constexpr long kMaxTimeoutSeconds = 3600;

// Credentials travel only over HTTPS with the certificate checked, or in plain HTTP to a
// loopback address, unless plain HTTP is allowed explicitly.

#include <chrono>
#include <optional>
#include <string>

namespace dhcpsapi::kea {

enum class ServiceMode { Auto, ControlAgent, Daemon };

struct KeaEndpoint {
    std::string host; // the server address as given (an IPv6 literal without brackets)
    int port = 8000;
    bool https = false;
    std::string caFile;
    bool allowPlainHttp = false;
    ServiceMode service = ServiceMode::Auto;
    std::optional<std::chrono::seconds> timeout; // BWR_DHCP_TIMEOUT, when set

    // The URL requests go to.
    std::string Url() const;
};

// The endpoint of `server` with the settings of the environment, or an error text naming
// the setting that is wrong.
struct EndpointResult {
    std::optional<KeaEndpoint> endpoint;
    std::string error;
};
EndpointResult EndpointFromEnvironment(const std::string& server);

// Whether `host` is a loopback address (127.0.0.0/8, ::1) or "localhost".
bool IsLoopbackHost(const std::string& host);

// Empty when credentials may be sent to the endpoint; otherwise why not.
std::string CredentialTransportRefusal(const KeaEndpoint& endpoint);

} // namespace dhcpsapi::kea
