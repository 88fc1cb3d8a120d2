/*
 * Keeps one Kea session per server text and builds the credential check and the DHCP backends on
 * top of it. Both hold the same KeaServers object, so the session the authenticator obtains for a
 * server is the one its backends use. Install and Uninstall set or clear the two program-wide
 * hooks together.
 */
#include "platform/dhcpsapi/kea/KeaServers.h"

#include "platform/dhcpsapi/DhcpServerBackend.h"
#include "platform/dhcpsapi/kea/KeaAuthenticator.h"
#include "platform/dhcpsapi/kea/KeaDhcpBackend.h"
#include "platform/win/TextConvert.h"
#include "platform/wnet/WNet.h"

namespace dhcpsapi::kea {

KeaServers::KeaServers(KeaTimeouts timeouts) : timeouts_(timeouts) {}

std::shared_ptr<KeaConnection> KeaServers::Connection(const std::wstring& server, std::string* error) {
    // The lock is held from the lookup to the insertion, so two threads asking for a new server
    // get the same session.
    std::lock_guard guard(lock_);
    if (auto it = connections_.find(server); it != connections_.end()) {
        return it->second;
    }
    EndpointResult endpoint = EndpointFromEnvironment(win::Narrow(server));
    // Nothing is stored on failure, so the next call reads the environment again and can succeed
    // once the setting is corrected.
    if (!endpoint.endpoint) {
        if (error != nullptr) {
            *error = endpoint.error;
        }
        return nullptr;
    }
    auto connection = std::make_shared<KeaConnection>(server, *endpoint.endpoint, timeouts_);
    connections_.emplace(server, connection);
    return connection;
}

DhcpServerAccess MakeKeaServerAccess(KeaTimeouts timeouts) {
    auto servers = std::make_shared<KeaServers>(timeouts);
    DhcpServerAccess access;
    access.authenticator = std::make_shared<KeaAuthenticator>(servers);
    // The captured pointer keeps the sessions alive for as long as the factory exists. Each call
    // makes a new backend, with its own snapshot and open changes, over the shared session.
    access.backends = [servers](const std::wstring& server) -> std::shared_ptr<DhcpServerBackend> {
        std::string error;
        std::shared_ptr<KeaConnection> connection = servers->Connection(server, &error);
        if (connection == nullptr) {
            ReportKeaDiagnostic(error);
            return nullptr;
        }
        return std::make_shared<KeaDhcpBackend>(std::move(connection));
    };
    return access;
}

void InstallKeaServerAccess(KeaTimeouts timeouts) {
    DhcpServerAccess access = MakeKeaServerAccess(timeouts);
    wnet::SetServerAuthenticator(std::move(access.authenticator));
    SetDhcpServerBackendFactory(std::move(access.backends));
}

void UninstallKeaServerAccess() {
    wnet::SetServerAuthenticator(nullptr);
    SetDhcpServerBackendFactory({});
}

} // namespace dhcpsapi::kea
