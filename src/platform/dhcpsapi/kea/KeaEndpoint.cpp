/*
 * Turns a server address and the BWR_DHCP_* environment variables into an endpoint, and decides
 * whether credentials may travel to it. EndpointFromEnvironment checks the address first, then one
 * setting after another, and returns at the first wrong one with an error text and no endpoint.
 * Settings that are unset keep the defaults of KeaEndpoint. Url and CredentialTransportRefusal
 * work on the finished endpoint, and the latter relies on IsLoopbackHost, which judges the text
 * alone and resolves no names.
 */
#include "platform/dhcpsapi/kea/KeaEndpoint.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dhcpsapi::kea {

namespace {

// A variable that is unset and one that is set to nothing both give an empty string, so callers
// treat the two alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string KeaEndpoint::Url() const {
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(https ? "https://" : "http://") + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port) + "/";
}

EndpointResult EndpointFromEnvironment(const std::string& server) {
    EndpointResult result;
    KeaEndpoint endpoint;
    endpoint.host = server;
    // "[::1]" is stored as "::1", because Url adds the brackets itself. The size test leaves "[]"
    // as it is, and the check below then refuses it for its brackets.
    if (endpoint.host.size() > 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']') {
        endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
    }
    // These characters would end or split the host part of the URL, so that the request could go
    // to another host or path than the one named.
    if (endpoint.host.empty() || endpoint.host.find_first_of("/@?#[] \t\r\n") != std::string::npos) {
        result.error = "the DHCP server address \"" + server + "\" is not a host name or address";
        return result;
    }

    if (const std::string port = environment("BWR_DHCP_PORT"); !port.empty()) {
        char* end = nullptr;
        const long value = std::strtol(port.c_str(), &end, 10);
        // "80x" fails because parsing stops at the x, and "x" because no digit was read. A number
        // too large for long comes back as the largest long and fails the range test.
        if (end == port.c_str() || *end != '\0' || value < 1 || value > 65535) {
            result.error = "BWR_DHCP_PORT must be a port number from 1 to 65535";
            return result;
        }
        endpoint.port = static_cast<int>(value);
    }
    if (const std::string timeout = environment("BWR_DHCP_TIMEOUT"); !timeout.empty()) {
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an older error would
        // make a good value look wrong.
        errno = 0;
        const long value = std::strtol(timeout.c_str(), &end, 10);
        if (end == timeout.c_str() || *end != '\0' || errno != 0 || value < 1 || value > kMaxTimeoutSeconds) {
            result.error = "BWR_DHCP_TIMEOUT must be a number of seconds from 1 to " +
                           std::to_string(kMaxTimeoutSeconds);
            return result;
        }
        endpoint.timeout = std::chrono::seconds(value);
    }
    if (const std::string scheme = lowered(environment("BWR_DHCP_SCHEME")); !scheme.empty()) {
        if (scheme != "http" && scheme != "https") {
            result.error = "BWR_DHCP_SCHEME must be http or https";
            return result;
        }
        endpoint.https = scheme == "https";
    }
    endpoint.caFile = environment("BWR_DHCP_CA_FILE");
    if (const std::string allow = environment("BWR_DHCP_ALLOW_PLAIN_HTTP"); !allow.empty()) {
        if (allow != "0" && allow != "1") {
            result.error = "BWR_DHCP_ALLOW_PLAIN_HTTP must be 0 or 1";
            return result;
        }
        endpoint.allowPlainHttp = allow == "1";
    }
    if (const std::string service = lowered(environment("BWR_DHCP_SERVICE")); !service.empty()) {
        if (service == "auto") {
            endpoint.service = ServiceMode::Auto;
        } else if (service == "dhcp4") {
            endpoint.service = ServiceMode::ControlAgent;
        } else if (service == "none") {
            endpoint.service = ServiceMode::Daemon;
        } else {
            result.error = "BWR_DHCP_SERVICE must be auto, dhcp4 or none";
            return result;
        }
    }
    result.endpoint = endpoint;
    return result;
}

bool IsLoopbackHost(const std::string& host) {
    if (lowered(host) == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        static const in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
        return std::memcmp(&v6, &loopback, sizeof v6) == 0;
    }
    return false;
}

std::string CredentialTransportRefusal(const KeaEndpoint& endpoint) {
    if (endpoint.https || endpoint.allowPlainHttp || IsLoopbackHost(endpoint.host)) {
        return {};
    }
    return "credentials are not sent in plain HTTP to " + endpoint.host +
           ": use BWR_DHCP_SCHEME=https (with BWR_DHCP_CA_FILE for a private CA), or set "
           "BWR_DHCP_ALLOW_PLAIN_HTTP=1 to allow plain HTTP on a trusted network";
}

} // namespace dhcpsapi::kea
