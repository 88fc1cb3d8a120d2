// The DHCP server module of the Kea backend (dhcp-kea.so): the window loads it at its first
// login, so that a window that never logs in maps neither it nor libcurl and the TLS and
// Kerberos libraries behind it. Its calls into the DHCP, WNet and Win32 stand-ins go to the
// program's (DhcpServerModuleEntry.h); only the two entry points below leave the module.

#include <exception>

#include "install/BuildInfo.h"
#include "platform/dhcpsapi/DhcpServerModuleEntry.h"
#include "platform/dhcpsapi/kea/KeaDhcpBackend.h"
#include "platform/dhcpsapi/kea/KeaServers.h"

extern "C" {

const char* bwr_dhcp_module_build(unsigned* contract) {
    if (contract != nullptr) {
        *contract = dhcpsapi::kDhcpModuleContract;
    }
    return install::kVersion;
}

win::DWORD bwr_dhcp_module_open(const dhcpsapi::DhcpModuleHost* host, dhcpsapi::DhcpServerAccess* access) {
    if (access == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    try {
        if (host != nullptr && host->diagnostic) {
            dhcpsapi::kea::SetKeaDiagnosticSink(host->diagnostic);
        }
        *access = dhcpsapi::kea::MakeKeaServerAccess();
        return win::ERROR_SUCCESS;
    } catch (const std::exception&) {
        return win::ERROR_NOT_ENOUGH_MEMORY;
    }
}

} // extern "C"
