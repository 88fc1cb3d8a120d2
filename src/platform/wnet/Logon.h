#pragma once
// Logon tokens and impersonation, as LogonUserW, ImpersonateLoggedOnUser, RevertToSelf and
// CloseHandle give them for outbound network use. A logon of type 9 (new credentials) checks
// nothing: the token only holds the credentials, which are checked by the server they are
// later sent to. Impersonating a token makes its credentials the calling thread's current
// credentials, used by every later DHCP call of that thread (wnet::CurrentCredentials()).
// The password lives in cleared-on-release memory and is released with the last holder
// (the token and every thread impersonating it).
//
// Failures return FALSE and set the thread's last error: 87 missing argument, 1326 empty
// user name, 50 a logon type other than 9 or an unknown provider, 6 an unknown handle.

#include <memory>
#include <string>

#include "platform/win/WinTypes.h"
#include "platform/wnet/SecretText.h"

namespace wnet {

using win::BOOL;
using win::DWORD;

struct TokenObject;
using HANDLE = TokenObject*;

inline constexpr DWORD LOGON32_LOGON_NEW_CREDENTIALS = 9;
inline constexpr DWORD LOGON32_PROVIDER_DEFAULT = 0;
inline constexpr DWORD LOGON32_PROVIDER_WINNT50 = 3;

// The credentials a token holds. `domain` is the text given as domain (the DHCP server
// address in this program); `userName` is kept exactly as given.
struct Credentials {
    std::wstring domain;
    std::wstring userName;
    SecretText password;
};

BOOL LogonUserW(const wchar_t* userName, const wchar_t* domain, const wchar_t* password, DWORD logonType,
                DWORD logonProvider, HANDLE* token);

// The calling thread takes the token's credentials (over any earlier impersonation).
BOOL ImpersonateLoggedOnUser(HANDLE token);

// The calling thread drops its impersonation; TRUE also when there was none.
BOOL RevertToSelf();

// Releases a token; an impersonation made with it stays in force.
BOOL CloseHandle(HANDLE handle);

// The calling thread's impersonated credentials, or null when it impersonates nobody.
std::shared_ptr<const Credentials> CurrentCredentials();

} // namespace wnet
