#pragma once
// Network connections to a remote machine, as WNetAddConnection2W/WNetCancelConnection2W make
// them. Here a connection is an authenticated session with a DHCP server's management
// endpoint: adding one asks the server authenticator whether the server accepts the user name
// and password, and records the connection under its remote name ("\\" and the server
// address). The table is process-wide and safe to use from any thread.
//
// Codes: 0 connected; 53 no authenticator can reach the server; 67 the remote name is not of
// the form "\\server"; 87 a missing argument; 1219 the server is connected already under
// another user name; 2250 (cancel) no such connection; otherwise the authenticator's code
// (1326 wrong user name or password, 1722/53 server unreachable, 5 access denied).

#include <memory>
#include <optional>
#include <string>

#include "platform/win/WinTypes.h"

namespace wnet {

using win::BOOL;
using win::DWORD;

inline constexpr DWORD RESOURCETYPE_ANY = 0;
inline constexpr DWORD CONNECT_UPDATE_PROFILE = 1;

// The resource to connect to. An empty local name means no local device; an empty provider
// means any.
struct NetResource {
    DWORD scope = 0;
    DWORD type = RESOURCETYPE_ANY;
    DWORD displayType = 0;
    DWORD usage = 0;
    std::wstring localName;
    std::wstring remoteName;
    std::wstring comment;
    std::wstring provider;
};

// Checks a user name and password against a server (its address text, without the leading
// backslashes). Returns 0 when the server accepts them, else a Win32 code as above.
class ServerAuthenticator {
public:
    virtual ~ServerAuthenticator() = default;
    virtual DWORD authenticate(const std::wstring& server, const std::wstring& userName,
                               const std::wstring& password) = 0;
};

// The authenticator that connections use (null removes it).
void SetServerAuthenticator(std::shared_ptr<ServerAuthenticator> authenticator);

// `flags` (CONNECT_UPDATE_PROFILE ...) are accepted and have no effect: connections are never
// remembered across runs. The password is passed to the authenticator and not kept.
DWORD WNetAddConnection2W(const NetResource* netResource, const wchar_t* password, const wchar_t* userName,
                          DWORD flags);

// Removes the connection `name` (remote name). With `force` false as with true: no files are
// ever open on a connection.
DWORD WNetCancelConnection2W(const wchar_t* name, DWORD flags, BOOL force);

// The user name a connection to `remoteName` was made under, or nothing when there is none.
std::optional<std::wstring> ConnectionUser(const std::wstring& remoteName);

} // namespace wnet
