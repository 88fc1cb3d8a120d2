#pragma once
// What makes the stand-ins reach a kind of DHCP server: the check of WNetAddConnection2W and a
// backend for each server the DHCP management calls name. A server backend makes both, sharing
// its sessions with the servers; the program installs them (wnet::SetServerAuthenticator,
// SetDhcpServerBackendFactory) or hands them on.

#include <memory>

#include "platform/dhcpsapi/DhcpServerBackend.h"
#include "platform/wnet/WNet.h"

namespace dhcpsapi {

struct DhcpServerAccess {
    std::shared_ptr<wnet::ServerAuthenticator> authenticator;
    DhcpServerBackendFactory backends;
};

} // namespace dhcpsapi
