/*
 * Keeps a process-wide set of open logon tokens and, for each thread, a shared pointer to the
 * credentials it impersonates. LogonUserW builds a token and enters it in the set,
 * ImpersonateLoggedOnUser copies the token's pointer into the calling thread, and CloseHandle
 * takes the token out and frees it. The set is guarded by a lock; the per-thread pointer needs
 * none.
 */
#include "platform/wnet/Logon.h"

#include <mutex>
#include <set>

#include "platform/win/LastError.h"

namespace wnet {

struct TokenObject {
    std::shared_ptr<const Credentials> credentials;
};

namespace {

struct Tokens {
    std::mutex lock;
    std::set<TokenObject*> open;
};

Tokens& tokens() {
    static Tokens t;
    return t;
}

thread_local std::shared_ptr<const Credentials> impersonated;

BOOL fail(DWORD code) {
    win::SetLastError(code);
    return win::FALSE_;
}

// The token behind `handle` when it is open; the lock must be held.
TokenObject* openToken(Tokens& t, HANDLE handle) {
    // The handle is looked up by address and not dereferenced, so a closed or unknown one is
    // refused without reading its memory.
    return t.open.count(handle) != 0 ? handle : nullptr;
}

} // namespace

BOOL LogonUserW(const wchar_t* userName, const wchar_t* domain, const wchar_t* password, DWORD logonType,
                DWORD logonProvider, HANDLE* token) {
    if (token == nullptr || userName == nullptr || password == nullptr) {
        return fail(win::ERROR_INVALID_PARAMETER);
    }
    *token = nullptr;
    if (logonType != LOGON32_LOGON_NEW_CREDENTIALS ||
        (logonProvider != LOGON32_PROVIDER_DEFAULT && logonProvider != LOGON32_PROVIDER_WINNT50)) {
        return fail(win::ERROR_NOT_SUPPORTED);
    }
    if (*userName == L'\0') {
        return fail(win::ERROR_LOGON_FAILURE);
    }
    auto credentials = std::make_shared<Credentials>();
    credentials->domain = domain != nullptr ? domain : L"";
    credentials->userName = userName;
    credentials->password = SecretText(password);

    // The open set now stands for ownership of this raw pointer; CloseHandle is where it is
    // deleted.
    auto* object = new TokenObject{std::move(credentials)};
    Tokens& t = tokens();
    {
        std::lock_guard guard(t.lock);
        t.open.insert(object);
    }
    *token = object;
    win::SetLastError(win::ERROR_SUCCESS);
    return win::TRUE_;
}

BOOL ImpersonateLoggedOnUser(HANDLE token) {
    Tokens& t = tokens();
    // Held until the credentials are copied; otherwise another thread's CloseHandle could delete
    // the token between lookup and copy.
    std::lock_guard guard(t.lock);
    TokenObject* object = openToken(t, token);
    if (object == nullptr) {
        return fail(win::ERROR_INVALID_HANDLE);
    }
    impersonated = object->credentials;
    win::SetLastError(win::ERROR_SUCCESS);
    return win::TRUE_;
}

BOOL RevertToSelf() {
    impersonated.reset();
    return win::TRUE_;
}

BOOL CloseHandle(HANDLE handle) {
    Tokens& t = tokens();
    std::unique_lock guard(t.lock);
    TokenObject* object = openToken(t, handle);
    if (object == nullptr) {
        guard.unlock();
        return fail(win::ERROR_INVALID_HANDLE);
    }
    // Erasing under the lock lets only one of two threads closing the same handle reach the
    // delete; the other gets ERROR_INVALID_HANDLE.
    t.open.erase(object);
    guard.unlock();
    delete object;
    return win::TRUE_;
}

std::shared_ptr<const Credentials> CurrentCredentials() {
    return impersonated;
}

} // namespace wnet
