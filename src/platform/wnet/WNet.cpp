/*
 * Keeps a process-wide table of connections, one for each server, holding the user name it was
 * made under. Adding a connection reduces the remote name to its server, asks the installed
 * authenticator, and records the user only if the answer is success. Cancel and ConnectionUser
 * build the same lower-case key, so a server is found in any letter case. One lock guards the
 * table and the authenticator pointer, but it is not held while the authenticator runs.
 */
#include "platform/wnet/WNet.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>

#include "platform/wnet/SecretText.h"

namespace wnet {

namespace {

struct Connection {
    std::wstring userName;
};

struct State {
    std::mutex lock;
    std::shared_ptr<ServerAuthenticator> authenticator;
    std::map<std::wstring, Connection> connections; // by folded remote name
};

State& state() {
    static State s;
    return s;
}

std::wstring folded(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// The server of a remote name "\\server" (a trailing share path is ignored), or empty.
std::wstring serverOf(const std::wstring& remoteName) {
    if (remoteName.size() < 3 || remoteName[0] != L'\\' || remoteName[1] != L'\\' || remoteName[2] == L'\\') {
        return {};
    }
    // The search starts after the two leading backslashes. For "\\dhcp1\share" it stops at index
    // 7, and 7 - 2 = 5 characters give "dhcp1".
    const std::size_t end = remoteName.find(L'\\', 2);
    return remoteName.substr(2, end == std::wstring::npos ? std::wstring::npos : end - 2);
}

} // namespace

void SetServerAuthenticator(std::shared_ptr<ServerAuthenticator> authenticator) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.authenticator = std::move(authenticator);
}

DWORD WNetAddConnection2W(const NetResource* netResource, const wchar_t* password, const wchar_t* userName,
                          DWORD /*flags*/) {
    if (netResource == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    const std::wstring server = serverOf(netResource->remoteName);
    if (server.empty()) {
        return win::ERROR_BAD_NET_NAME;
    }
    const std::wstring user = userName != nullptr ? userName : L"";
    const std::wstring key = folded(L"\\\\" + server);

    State& s = state();
    std::shared_ptr<ServerAuthenticator> authenticator;
    {
        // A conflict is refused before the server is asked. Copying the shared pointer keeps the
        // authenticator alive if SetServerAuthenticator replaces it during the call.
        std::lock_guard guard(s.lock);
        if (auto it = s.connections.find(key); it != s.connections.end() && it->second.userName != user) {
            return win::ERROR_SESSION_CREDENTIAL_CONFLICT;
        }
        authenticator = s.authenticator;
    }
    if (authenticator == nullptr) {
        return win::ERROR_BAD_NETPATH;
    }

    DWORD code = win::ERROR_SUCCESS;
    // Runs without the lock, so a slow server does not hold up other threads. An exception becomes
    // an error code and does not reach the caller.
    try {
        // The authenticator reads the password from here; nothing keeps it afterwards.
        const SecretText secret(password != nullptr ? std::wstring_view(password) : std::wstring_view());
        code = authenticator->authenticate(server, user, secret.text());
    } catch (...) {
        code = win::ERROR_BAD_NET_RESP;
    }
    if (code != win::ERROR_SUCCESS) {
        return code;
    }

    std::lock_guard guard(s.lock);
    // Checked again because the lock was released meanwhile: two threads with different users can
    // both pass the first check, and the later one must not overwrite the earlier one's record.
    if (auto it = s.connections.find(key); it != s.connections.end() && it->second.userName != user) {
        return win::ERROR_SESSION_CREDENTIAL_CONFLICT;
    }
    s.connections[key] = Connection{user};
    return win::ERROR_SUCCESS;
}

DWORD WNetCancelConnection2W(const wchar_t* name, DWORD /*flags*/, BOOL /*force*/) {
    if (name == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    State& s = state();
    std::lock_guard guard(s.lock);
    const std::wstring server = serverOf(name);
    if (server.empty() || s.connections.erase(folded(L"\\\\" + server)) == 0) {
        return win::ERROR_NOT_CONNECTED;
    }
    return win::ERROR_SUCCESS;
}

std::optional<std::wstring> ConnectionUser(const std::wstring& remoteName) {
    State& s = state();
    std::lock_guard guard(s.lock);
    const std::wstring server = serverOf(remoteName);
    // An empty server yields the key "\\", which is never stored, since adding refuses an empty
    // server.
    if (auto it = s.connections.find(folded(L"\\\\" + server));
        !server.empty() && it != s.connections.end()) {
        return it->second.userName;
    }
    return std::nullopt;
}

} // namespace wnet
