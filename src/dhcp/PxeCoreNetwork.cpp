// The engine's connection to the DHCP server: the network connection, the logon and the
// impersonation, and their release.

#include "dhcp/PxeCore.h"

#include "dhcp/PxeCoreLog.h"
#include "platform/win/LastError.h"
#include "platform/wnet/SecretText.h"
#include "platform/wnet/WNet.h"

namespace {

std::wstring remoteNameOf(const std::wstring& server) {
    return win::Fmt(L"\\\\%s", server);
}

// Clears a password copy when the operation ends, however it ends.
class PasswordGuard {
public:
    explicit PasswordGuard(std::wstring& password) : password_(password) {}
    ~PasswordGuard() { wnet::WipeText(password_); }
    PasswordGuard(const PasswordGuard&) = delete;
    PasswordGuard& operator=(const PasswordGuard&) = delete;

private:
    std::wstring& password_;
};

} // namespace

CPxeCore::DWORD CPxeCore::ConnectToServer(std::wstring userName, std::wstring password) {
    PasswordGuard clear(password);
    try {
        const std::wstring remoteName = remoteNameOf(dhcpServerIp);
        wnet::WNetCancelConnection2W(remoteName.c_str(), 0, win::TRUE_);

        wnet::NetResource resource;
        resource.type = wnet::RESOURCETYPE_ANY;
        resource.remoteName = remoteName;
        // The connection takes C strings: a NUL would cut the password or the name short and
        // log on with less than was typed. Such credentials are not sent at all.
        const bool cut =
            password.find(L'\0') != std::wstring::npos || userName.find(L'\0') != std::wstring::npos;
        const DWORD code = cut ? win::ERROR_INVALID_PARAMETER
                               : wnet::WNetAddConnection2W(&resource, password.c_str(), userName.c_str(), 0);
        if (code != win::ERROR_SUCCESS) {
            LogError(L"CPxeCore::ConnectToServer() Add Connection Error: %d", code);
            return code;
        }
        return win::ERROR_SUCCESS;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return static_cast<DWORD>(-1);
    }
}

CPxeCore::DWORD CPxeCore::LogonToServer(std::wstring userName, std::wstring password) {
    PasswordGuard clear(password);
    DWORD code = win::ERROR_SUCCESS;
    try {
        // The user name goes as typed: "company/user" stays one text.
        const win::BOOL loggedOn = wnet::LogonUserW(userName.c_str(), dhcpServerIp.c_str(), password.c_str(),
                                                    wnet::LOGON32_LOGON_NEW_CREDENTIALS,
                                                    wnet::LOGON32_PROVIDER_DEFAULT, &logonToken);
        wnet::WipeText(password);
        code = win::GetLastError();
        if (!loggedOn) {
            LogError(L"CPxeCore::ConnectToServer() Logon User Error: %d", code);
            return code;
        }
        wnet::ImpersonateLoggedOnUser(logonToken);
        code = win::GetLastError();
        wnet::CloseHandle(logonToken);
        logonToken = nullptr;
        EnumSubnets();
        return code;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return code;
    }
}

void CPxeCore::ReleaseConnection() {
    try {
        wnet::RevertToSelf();
        const std::wstring remoteName = remoteNameOf(dhcpServerIp);
        wnet::WNetCancelConnection2W(remoteName.c_str(), 0, win::TRUE_);
    } catch (...) {
        PXE_LOG_UNHANDLED();
    }
}
