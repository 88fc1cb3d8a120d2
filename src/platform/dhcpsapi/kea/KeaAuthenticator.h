#pragma once
// The network-connection check against a Kea server: WNetAddConnection2W accepts the user
// name and password when the server answers an authenticated command with them.
//
// Codes as a Windows client sees them: 1326 rejected credentials (HTTP 401), 53 the server
// cannot be reached (connection refused, no route), 1722 the management endpoint answers
// but its DHCP daemon is down, 5 credentials would travel unprotected or the server's
// certificate failed the check, 87 the endpoint settings are wrong.

#include <memory>
#include <string>

#include "platform/dhcpsapi/kea/KeaServers.h"
#include "platform/wnet/WNet.h"

namespace dhcpsapi::kea {

class KeaAuthenticator : public wnet::ServerAuthenticator {
public:
    explicit KeaAuthenticator(std::shared_ptr<KeaServers> servers);

    win::DWORD authenticate(const std::wstring& server, const std::wstring& userName,
                            const std::wstring& password) override;

private:
    std::shared_ptr<KeaServers> servers_;
};

} // namespace dhcpsapi::kea
