/*
 * Drives CPxeCore through connecting, logging on and reading, with a scripted authenticator and a
 * fake DHCP server standing in for real machines. Both are installed through free functions and
 * shared by the whole process, so the fixture puts them in before a test and takes them out
 * afterwards. The authenticator judges the credentials of a connection, while the fake server
 * answers option reads only under the required user. A test therefore connects or logs on first
 * and then looks at scopeOptions, the current credentials and the captured log.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "FakeDhcpServer.h"
#include "LogCapture.h"
#include "dhcp/PxeCore.h"
#include "platform/wnet/Logon.h"
#include "platform/wnet/WNet.h"

namespace {

using testsupport::FakeDhcpServer;
using testsupport::Ip;
using testsupport::LogCapture;

// A server that accepts one account.
class OneAccount : public wnet::ServerAuthenticator {
public:
    // The server name is checked before the credentials, so an unknown server gives
    // ERROR_BAD_NETPATH even with the right password. Attempts are recorded before they are
    // judged, so refused ones show up in seen too.
    win::DWORD authenticate(const std::wstring& server, const std::wstring& user,
                            const std::wstring& password) override {
        seen.push_back(server + L"|" + user);
        if (server != L"10.0.0.1") {
            return win::ERROR_BAD_NETPATH;
        }
        return user == L"corp/admin" && password == L"S3cret!pw" ? 0 : win::ERROR_LOGON_FAILURE;
    }
    std::vector<std::wstring> seen;
};

class PxeCoreConnect : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::StartTestLogger();
        dhcpsapi::RegisterModule();
        wnet::SetServerAuthenticator(auth);
        server->subnets = {Ip(10, 1, 0, 0)};
        server->requiredUser = L"corp/admin";
        server->requiredPassword = L"S3cret!pw";
        dhcpsapi::SetDhcpServerBackend(server);
    }
    void TearDown() override {
        // Impersonation and connection live outside the engine, so they are dropped here in case
        // an assertion ended the test early. Otherwise the next test would start already logged
        // on.
        wnet::RevertToSelf();
        wnet::WNetCancelConnection2W(L"\\\\10.0.0.1", 0, 1);
        wnet::SetServerAuthenticator(nullptr);
        dhcpsapi::SetDhcpServerBackend(nullptr);
    }

    std::shared_ptr<OneAccount> auth = std::make_shared<OneAccount>();
    std::shared_ptr<FakeDhcpServer> server = std::make_shared<FakeDhcpServer>();
};

TEST_F(PxeCoreConnect, ConnectsLogsOnAndReadsUnderTheUser) {
    LogCapture log;
    {
        // The inner block destroys the engine before the closing checks, while log is still
        // capturing.
        CPxeCore engine;
        engine.LoadDhcpApi();
        engine.setDhcpServerIp(L"10.0.0.1");
        ASSERT_EQ(engine.ConnectToServer(L"corp/admin", L"S3cret!pw"), 0u);
        EXPECT_EQ(wnet::ConnectionUser(L"\\\\10.0.0.1"), std::optional<std::wstring>(L"corp/admin"));

        EXPECT_EQ(engine.LogonToServer(L"corp/admin", L"S3cret!pw"), 0u);
        EXPECT_EQ(engine.logonToken, nullptr); // closed after the impersonation
        const auto credentials = wnet::CurrentCredentials();
        ASSERT_NE(credentials, nullptr);
        EXPECT_EQ(credentials->userName, L"corp/admin"); // not split at the slash
        EXPECT_EQ(credentials->domain, L"10.0.0.1");
        // The read ran under the impersonation: the server answered it.
        EXPECT_EQ(engine.scopeOptions.count(L"10.1.0.0"), 1u);
        // The server's own options are kept under its address, beside the entries keyed by subnet
        // address.
        EXPECT_EQ(engine.scopeOptions.count(L"10.0.0.1"), 1u);

        // A second request to the same server under another user: the earlier connection is
        // cancelled first, so there is no conflict, and the server decides.
        EXPECT_EQ(engine.ConnectToServer(L"other", L"x"), win::ERROR_LOGON_FAILURE);
        // The refused attempt leaves no connection at all: the old one is gone and the new one was
        // not made.
        EXPECT_EQ(wnet::ConnectionUser(L"\\\\10.0.0.1"), std::nullopt);
        // Connecting again gives the destructor something to remove; without it the connection
        // check after the block would prove nothing.
        EXPECT_EQ(engine.ConnectToServer(L"corp/admin", L"S3cret!pw"), 0u);
    }
    // Destruction ends the impersonation and removes the connection.
    EXPECT_EQ(wnet::CurrentCredentials(), nullptr);
    EXPECT_EQ(wnet::ConnectionUser(L"\\\\10.0.0.1"), std::nullopt);
    EXPECT_EQ(log.countContaining(L"S3cret!pw"), 0u);
    EXPECT_TRUE(log.containsMessage(L"CPxeCore::ConnectToServer() Add Connection Error: 1326")) << log.dump();
}

TEST_F(PxeCoreConnect, RefusedConnectionsReturnTheirCode) {
    struct Case {
        const char* name;
        std::wstring server;
        std::wstring user, password;
        bool authenticator;
        win::DWORD code;
    };
    // The NUL cases pass an explicit length because a string built from the bare literal would
    // stop at the NUL. S3cret!pw is 9 characters, plus the NUL and 4 for tail makes 14; corp/admin
    // is 10, plus the NUL and x makes 12.
    const Case cases[] = {
        {"wrong password", L"10.0.0.1", L"corp/admin", L"wrong", true, win::ERROR_LOGON_FAILURE},
        {"unknown server", L"10.9.9.9", L"corp/admin", L"S3cret!pw", true, win::ERROR_BAD_NETPATH},
        {"nothing can reach a server", L"10.0.0.1", L"corp/admin", L"S3cret!pw", false,
         win::ERROR_BAD_NETPATH},
        // The connection takes C strings, which would end at the NUL and log on with the right
        // password: such credentials are never sent.
        {"a NUL in the password", L"10.0.0.1", L"corp/admin", std::wstring(L"S3cret!pw\0tail", 14), true,
         win::ERROR_INVALID_PARAMETER},
        {"a NUL in the user name", L"10.0.0.1", std::wstring(L"corp/admin\0x", 12), L"S3cret!pw", true,
         win::ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no authenticator installed even the right server and password give
        // ERROR_BAD_NETPATH.
        wnet::SetServerAuthenticator(c.authenticator ? auth : nullptr);
        LogCapture log;
        CPxeCore engine;
        // LoadDhcpApi is not called here: connecting does not depend on the DHCP functions being
        // bound.
        engine.setDhcpServerIp(c.server);
        EXPECT_EQ(engine.ConnectToServer(c.user, c.password), c.code);
        EXPECT_TRUE(log.containsSequence(
            {{L"error", L"CPxeCore::ConnectToServer() Add Connection Error: " + std::to_wstring(c.code)}}))
            << log.dump();
        EXPECT_EQ(log.countContaining(c.password), 0u);
        if (c.code == win::ERROR_INVALID_PARAMETER) {
            EXPECT_TRUE(auth->seen.empty()) << "nothing may reach the server";
        }
        // One authenticator serves all cases, so its record is emptied or a later NUL case would
        // see earlier attempts.
        auth->seen.clear();
    }
}

TEST_F(PxeCoreConnect, FailedLogonReadsNothing) {
    LogCapture log;
    CPxeCore engine;
    engine.setDhcpServerIp(L"10.0.0.1");
    // A marker entry. EnumSubnets would clear it, so its survival shows that the read never began.
    engine.scopeOptions[L"10.7.0.0"] = {};
    EXPECT_EQ(engine.LogonToServer(L"", L"pw"), win::ERROR_LOGON_FAILURE);
    EXPECT_TRUE(log.containsSequence({{L"error", L"CPxeCore::ConnectToServer() Logon User Error: 1326"}}))
        << log.dump();
    EXPECT_EQ(engine.scopeOptions.size(), 1u); // the earlier data stays
    EXPECT_EQ(wnet::CurrentCredentials(), nullptr);
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(PxeCoreConnect, ReadsWithoutImpersonationAreRefused) {
    CPxeCore engine;
    engine.LoadDhcpApi();
    engine.setDhcpServerIp(L"10.0.0.1");
    // There was no logon, so the fake server's required user is not met and the enumeration itself
    // is refused.
    EXPECT_EQ(engine.EnumSubnets(), win::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(engine.scopeOptions.empty());
}

} // namespace
