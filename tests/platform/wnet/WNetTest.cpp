/*
 * Covers network connections, logon tokens with impersonation, and the wiping of secret text.
 * Connections live in a table kept outside the tests and are checked through a replaceable
 * authenticator, so the fixture installs one and cleans up both afterwards. Logon works
 * separately: a token is created, impersonated on the current thread, closed and reverted, with
 * the credentials shared between token and impersonation. Connection calls return their code
 * directly, while logon calls return a flag and leave the code in the last-error value.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/win/LastError.h"
#include "platform/wnet/Logon.h"
#include "platform/wnet/SecretText.h"
#include "platform/wnet/WNet.h"

namespace {

using win::DWORD;

// Stands in for the remote server: it accepts a user whose name starts with "admin" when the
// password is "pw". The password "throw" simulates a transport that breaks down.
class Accounts : public wnet::ServerAuthenticator {
public:
    DWORD authenticate(const std::wstring& server, const std::wstring& user,
                       const std::wstring& password) override {
        // Recorded before the outcome is decided, so refused and throwing attempts leave the
        // server name too.
        lastServer = server;
        if (password == L"throw") {
            throw std::runtime_error("transport");
        }
        // rfind with position 0 can match only at the start, which makes it a prefix test:
        // "admin2" passes as well.
        return user.rfind(L"admin", 0) == 0 && password == L"pw" ? 0 : win::ERROR_LOGON_FAILURE;
    }
    std::wstring lastServer;
};

wnet::NetResource Remote(const std::wstring& name) {
    wnet::NetResource r;
    r.remoteName = name;
    return r;
}

class WNet : public ::testing::Test {
protected:
    void SetUp() override { wnet::SetServerAuthenticator(accounts); }
    void TearDown() override {
        // The table outlives a test, and ConnectionTable ends while still connected as admin2. The
        // result is ignored because there may be nothing to cancel.
        wnet::WNetCancelConnection2W(L"\\\\10.0.0.1", 0, 1);
        wnet::SetServerAuthenticator(nullptr);
    }
    std::shared_ptr<Accounts> accounts = std::make_shared<Accounts>();
};

TEST_F(WNet, ConnectionTable) {
    const auto r = Remote(L"\\\\10.0.0.1");
    struct Step {
        const char* name;
        std::function<DWORD()> call;
        DWORD code;
        std::optional<std::wstring> user; // connection afterwards
    };
    // The steps build on each other: each starts from the connection the previous one left, so
    // their order matters.
    const Step steps[] = {
        {"wrong password", [&] { return wnet::WNetAddConnection2W(&r, L"bad", L"admin", 0); },
         win::ERROR_LOGON_FAILURE, std::nullopt},
        {"connect", [&] { return wnet::WNetAddConnection2W(&r, L"pw", L"admin", 0); }, 0, L"admin"},
        {"same user again", [&] { return wnet::WNetAddConnection2W(&r, L"pw", L"admin", 0); }, 0, L"admin"},
        {"another user while connected", [&] { return wnet::WNetAddConnection2W(&r, L"pw", L"admin2", 0); },
         win::ERROR_SESSION_CREDENTIAL_CONFLICT, L"admin"},
        {"cancel", [] { return wnet::WNetCancelConnection2W(L"\\\\10.0.0.1", 0, 1); }, 0, std::nullopt},
        {"cancel again", [] { return wnet::WNetCancelConnection2W(L"\\\\10.0.0.1", 0, 1); },
         win::ERROR_NOT_CONNECTED, std::nullopt},
        {"another user after the cancel", [&] { return wnet::WNetAddConnection2W(&r, L"pw", L"admin2", 0); },
         0, L"admin2"},
        {"an authenticator that throws",
         [&] { return wnet::WNetAddConnection2W(&r, L"throw", L"admin2", 0); }, win::ERROR_BAD_NET_RESP,
         L"admin2"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.call(), s.code);
        // Checked after failures too: a refused or throwing attempt must leave the existing
        // connection as it was.
        EXPECT_EQ(wnet::ConnectionUser(L"\\\\10.0.0.1"), s.user);
    }
    // The authenticator gets the bare server name, without the leading backslashes.
    EXPECT_EQ(accounts->lastServer, L"10.0.0.1");
}

TEST_F(WNet, RemoteNamesAndMissingPieces) {
    auto plain = Remote(L"10.0.0.1");
    auto share = Remote(L"\\\\10.0.0.1\\ipc$");
    // A remote name has to start with two backslashes, even when the server itself is known.
    EXPECT_EQ(wnet::WNetAddConnection2W(&plain, L"pw", L"admin", 0), win::ERROR_BAD_NET_NAME);
    EXPECT_EQ(wnet::WNetAddConnection2W(nullptr, L"pw", L"admin", 0), win::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(wnet::WNetCancelConnection2W(nullptr, 0, 1), win::ERROR_INVALID_PARAMETER);
    // A share path connects the server.
    EXPECT_EQ(wnet::WNetAddConnection2W(&share, L"pw", L"admin", 0), 0u);
    // The share part is dropped, so the connection is found and cancelled under the server name
    // alone.
    EXPECT_EQ(wnet::ConnectionUser(L"\\\\10.0.0.1"), std::optional<std::wstring>(L"admin"));
    EXPECT_EQ(wnet::WNetCancelConnection2W(L"\\\\10.0.0.1", 0, 1), 0u);

    // Without an authenticator no server can be reached, so credentials that were accepted above
    // now give a path error instead of a logon failure.
    wnet::SetServerAuthenticator(nullptr);
    auto r = Remote(L"\\\\10.0.0.1");
    EXPECT_EQ(wnet::WNetAddConnection2W(&r, L"pw", L"admin", 0), win::ERROR_BAD_NETPATH);
}

TEST(Logon, TokensImpersonationAndRelease) {
    wnet::HANDLE token = nullptr;
    ASSERT_TRUE(wnet::LogonUserW(L"corp/admin", L"10.0.0.1", L"pw", 9, 0, &token));
    EXPECT_EQ(win::GetLastError(), 0u);
    ASSERT_NE(token, nullptr);
    // A logon only creates the token. The thread's credentials change at the impersonation.
    EXPECT_EQ(wnet::CurrentCredentials(), nullptr);

    ASSERT_TRUE(wnet::ImpersonateLoggedOnUser(token));
    // A weak pointer lets the test observe the credentials without keeping them alive. The inner
    // scope below drops its temporary lock for the same reason.
    std::weak_ptr<const wnet::Credentials> held = wnet::CurrentCredentials();
    {
        const auto c = held.lock();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->userName, L"corp/admin");
        EXPECT_EQ(c->domain, L"10.0.0.1");
        EXPECT_EQ(c->password.text(), L"pw");
    }
    // Impersonation belongs to the calling thread, so another thread sees none.
    std::thread other([] { EXPECT_EQ(wnet::CurrentCredentials(), nullptr); });
    other.join();

    // The impersonation outlives the token; the credentials go with the last holder.
    EXPECT_TRUE(wnet::CloseHandle(token));
    EXPECT_FALSE(wnet::CloseHandle(token));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    // A closed token cannot start a new impersonation, although the running one continues.
    EXPECT_FALSE(wnet::ImpersonateLoggedOnUser(token));
    EXPECT_FALSE(held.expired());
    EXPECT_TRUE(wnet::RevertToSelf());
    // The token was closed earlier, so reverting drops the last holder and the credentials are
    // destroyed at once.
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(wnet::CurrentCredentials(), nullptr);
}

TEST(Logon, RefusedLogons) {
    struct Case {
        const char* name;
        const wchar_t* user;
        const wchar_t* password;
        DWORD type, provider;
        DWORD code;
    };
    // Type 9 with provider 0 is the combination accepted in the test above. The rows vary one
    // input each. A null user is a bad parameter, while an empty one is a failed logon.
    const Case cases[] = {
        {"interactive logon", L"u", L"p", 2, 0, win::ERROR_NOT_SUPPORTED},
        {"unknown provider", L"u", L"p", 9, 7, win::ERROR_NOT_SUPPORTED},
        {"no user", nullptr, L"p", 9, 0, win::ERROR_INVALID_PARAMETER},
        {"empty user", L"", L"p", 9, 0, win::ERROR_LOGON_FAILURE},
    };
    for (const Case& c : cases) {
        wnet::HANDLE token = nullptr;
        EXPECT_FALSE(wnet::LogonUserW(c.user, L"d", c.password, c.type, c.provider, &token)) << c.name;
        EXPECT_EQ(win::GetLastError(), c.code) << c.name;
        EXPECT_EQ(token, nullptr);
    }
}

TEST(SecretText, BuffersAreZeroedWhenCleared) {
    std::wstring copy = L"a rather long password";
    copy = L"short"; // the longer earlier value is still in the buffer
    const wchar_t* buffer = copy.data();
    const std::size_t capacity = copy.capacity();
    wnet::WipeText(copy);
    EXPECT_TRUE(copy.empty());
    // The same address shows that the text was wiped in place and not moved to a new buffer.
    EXPECT_EQ(copy.data(), buffer);
    // The loop runs to the capacity, not the length, because the tail of the longer first value
    // lies beyond the end of "short".
    for (std::size_t i = 0; i < capacity; ++i) {
        EXPECT_EQ(buffer[i], L'\0') << i;
    }

    wnet::SecretText secret(L"another long password text");
    const std::size_t size = secret.text().size();
    wnet::SecretText moved(std::move(secret));
    EXPECT_EQ(moved.text(), L"another long password text");
    // Moving must leave nothing in the source, or the secret would exist twice.
    EXPECT_TRUE(secret.empty());
    moved.clear();
    EXPECT_TRUE(moved.empty());
    // clear() empties the text but keeps its storage, so the old characters can be checked up to
    // the length saved before the move.
    for (std::size_t i = 0; i < size; ++i) {
        EXPECT_EQ(moved.text().data()[i], L'\0');
    }
}

} // namespace
