/*
 * Checks a user name and password by having the server's KeaConnection, taken from the shared
 * KeaServers, authenticate with them. On failure the code goes to the caller and the reason to the
 * diagnostic.
 */
#include "platform/dhcpsapi/kea/KeaAuthenticator.h"

#include "platform/dhcpsapi/kea/KeaDhcpBackend.h"

namespace dhcpsapi::kea {

KeaAuthenticator::KeaAuthenticator(std::shared_ptr<KeaServers> servers) : servers_(std::move(servers)) {}

win::DWORD KeaAuthenticator::authenticate(const std::wstring& server, const std::wstring& userName,
                                          const std::wstring& password) {
    std::string error;
    std::shared_ptr<KeaConnection> connection = servers_->Connection(server, &error);
    if (connection == nullptr) {
        ReportKeaDiagnostic(error);
        return win::ERROR_INVALID_PARAMETER;
    }
    std::string detail;
    // The credentials carry pointers to the caller's strings, which outlive this call.
    const win::DWORD code = connection->Authenticate(KeaCredentials{&userName, &password}, &detail);
    if (code != win::ERROR_SUCCESS) {
        ReportKeaDiagnostic(detail);
    }
    return code;
}

} // namespace dhcpsapi::kea
