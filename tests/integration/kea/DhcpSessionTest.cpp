// A DHCP session against a real Kea server, as its front ends drive it: a connection attempt
// and an update of a scope, how often the server is asked for its configuration, and that what
// the session shows after its own change is what a fresh read of the server shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeaProxy.h"
#include "KeaSuite.h"
#include "dhcp/DhcpSession.h"
#include "platform/dhcpsapi/kea/KeaServers.h"
#include "platform/win/WinTypes.h"
#include "platform/wnet/SecretText.h"

using keatest::KeaSuite;

namespace {

const std::wstring kScope = L"10.0.1.0";

ScopeUpdateChoice allArches(const std::wstring& scope, const std::wstring& pxe) {
    ScopeUpdateChoice choice;
    choice.scopeIp = scope;
    choice.legacy = choice.uefiX86 = choice.uefiX64 = true;
    choice.pxeIp = pxe;
    return choice;
}

// Every scope as shown: its class, its texts and its values per architecture.
std::vector<std::wstring> shown(const DhcpSession& session) {
    std::vector<std::wstring> rows;
    for (const auto& [key, s] : session.Scopes()) {
        rows.push_back(key + L"|" + std::to_wstring(s.state) + L"|" + s.bootConfigurations + L"|" +
                       s.tftpServerNames + L"|" + s.legacyBootFile + L"|" + s.uefiX86BootFile + L"|" +
                       s.uefiX64BootFile + L"|" + s.legacyTftpServer + L"|" + s.uefiX86TftpServer + L"|" +
                       s.uefiX64TftpServer + L"|" + std::to_wstring(s.isServerLevel));
    }
    return rows;
}

} // namespace

class DhcpSessionTest : public KeaSuite {
protected:
    static void SetUpTestSuite() { StartSuite(keatest::ConfigWithUnrelatedParts(3)); }
    static void TearDownTestSuite() { StopSuite(); }

    static AttemptResult attempt(DhcpSession& session, const std::wstring& password) {
        session.BeginAttempt(ServerText(), server->User(), wnet::SecretText(password));
        session.SetPxeIpAddress(L"10.0.0.5");
        const win::DWORD connected = session.Connect();
        return session.FinishAttempt(connected);
    }
    static AttemptResult attemptAsAdmin(DhcpSession& session) { return attempt(session, server->Password()); }

    // What a session that only reads the server now shows. The impersonation belongs to the
    // thread: the reader's ends with it, so the test's session gets its user back.
    static std::vector<std::wstring> freshRead() {
        std::vector<std::wstring> rows;
        {
            DhcpSession reader;
            EXPECT_EQ(attemptAsAdmin(reader).code, 0u);
            reader.PopulateScopes();
            rows = shown(reader);
        }
        ImpersonateAdmin();
        return rows;
    }

    static void throughProxy(const keatest::KeaProxy& proxy) {
        ASSERT_NE(proxy.Port(), 0);
        setenv("BWR_DHCP_PORT", std::to_string(proxy.Port()).c_str(), 1);
        dhcpsapi::kea::InstallKeaServerAccess();
    }
};

// A command's run is one operation: the read it made is what its change is checked against, and
// the configuration it set and saved is what it reads after: the server is asked once, and a
// change that needs nothing asks nothing.
TEST_F(DhcpSessionTest, ACommandsRunAsksForTheConfigurationOnceAndShowsWhatTheServerHolds) {
    DhcpSession session(DhcpSession::Operations::Whole);
    ASSERT_EQ(attemptAsAdmin(session).code, 0u);
    session.PopulateScopes();
    const auto before = Backend()->GetCounters();

    const ScopeUpdateResult result = session.UpdateScope(allArches(kScope, L"10.0.0.9"));
    ASSERT_EQ(result.archs.size(), 3u);
    for (const auto& arch : result.archs) {
        EXPECT_EQ(arch.code, 0u) << arch.detail;
    }
    EXPECT_EQ(result.made, 0u) << result.madeDetail;
    EXPECT_EQ(result.outcome, dhcpsapi::ChangeOutcome::Made);
    EXPECT_EQ(result.readResult, 0u);

    const auto after = Backend()->GetCounters();
    EXPECT_EQ(after.configGets - before.configGets, 0u);
    EXPECT_EQ(after.configSets - before.configSets, 1u);
    EXPECT_EQ(after.configWrites - before.configWrites, 1u);
    EXPECT_EQ(session.Scopes().at(kScope).state, ScopeFullyConfigured);
    EXPECT_EQ(session.Scopes().at(kScope).legacyTftpServer, L"10.0.0.9");

    // The same update again changes nothing: nothing is sent, nothing is asked.
    EXPECT_EQ(session.UpdateScope(allArches(kScope, L"10.0.0.9")).made, 0u);
    const auto again = Backend()->GetCounters();
    EXPECT_EQ(again.configGets, after.configGets);
    EXPECT_EQ(again.configSets, after.configSets);
    EXPECT_EQ(shown(session), freshRead());
}

// The window's update is an operation of its own, later than its read: its change is checked
// against the server as it is then, and the read after it is the configuration it set. A second
// update checked against the configuration the first one set is not taken for someone else's.
TEST_F(DhcpSessionTest, AnUpdateAfterTheLoginChecksTheServerAndReadsWhatItSet) {
    DhcpSession session;
    ASSERT_EQ(attemptAsAdmin(session).code, 0u);
    session.PopulateScopes();
    auto before = Backend()->GetCounters();
    ScopeUpdateResult result = session.UpdateScope(allArches(kScope, L"10.0.0.9"));
    EXPECT_EQ(result.made, 0u) << result.madeDetail;
    auto after = Backend()->GetCounters();
    EXPECT_EQ(after.configGets - before.configGets, 1u);
    EXPECT_EQ(after.configSets - before.configSets, 1u);
    EXPECT_EQ(shown(session), freshRead());

    ScopeUpdateChoice legacyOnly;
    legacyOnly.scopeIp = kScope;
    legacyOnly.legacy = true;
    legacyOnly.pxeIp = L"10.0.0.7";
    result = session.UpdateScope(legacyOnly);
    ASSERT_EQ(result.archs.size(), 1u);
    EXPECT_EQ(result.archs[0].code, 0u) << result.archs[0].detail;
    EXPECT_EQ(result.made, 0u) << result.madeDetail;
    EXPECT_EQ(session.Scopes().at(kScope).legacyTftpServer, L"10.0.0.7");
    EXPECT_EQ(shown(session), freshRead());
}

// A change the server refuses leaves it as it was, and the read after it asks the server again.
TEST_F(DhcpSessionTest, AChangeTheServerRefusesIsReadAgainFromTheServer) {
    keatest::KeaProxy proxy(server->Port());
    throughProxy(proxy);
    DhcpSession session(DhcpSession::Operations::Whole);
    ASSERT_EQ(attemptAsAdmin(session).code, 0u);
    session.PopulateScopes();
    const std::vector<std::wstring> before = shown(session);
    proxy.SetRule([](const std::string& command) {
        keatest::ProxyAction action;
        if (command == "config-set") {
            action.kind = keatest::ProxyAction::Answer;
            action.reply = R"([{"result":1,"text":"the configuration is refused"}])";
        }
        return action;
    });
    proxy.Clear();
    const ScopeUpdateResult result = session.UpdateScope(allArches(kScope, L"10.0.0.9"));
    EXPECT_NE(result.made, 0u);
    EXPECT_FALSE(result.madeDetail.empty());
    EXPECT_EQ(result.outcome, dhcpsapi::ChangeOutcome::NotMade);
    EXPECT_EQ(proxy.Count("config-get"), 1u); // the read after the refusal
    EXPECT_EQ(result.readResult, 0u);
    EXPECT_EQ(shown(session), before);
    proxy.SetRule(nullptr);
}

// A failed attempt puts back the addresses in place before it and keeps the scopes read under
// them; its password is gone. A read that fails after a good logon is a failed attempt too.
TEST_F(DhcpSessionTest, AFailedAttemptKeepsTheScopesUnderTheirServer) {
    keatest::KeaProxy proxy(server->Port());
    throughProxy(proxy);
    DhcpSession session;
    ASSERT_EQ(attemptAsAdmin(session).code, 0u);
    session.PopulateScopes();
    session.SetPxeIpAddress(L"10.0.0.5");
    const std::vector<std::wstring> scopes = shown(session);

    AttemptResult failed = attempt(session, L"not-the-password");
    EXPECT_EQ(failed.failed, AttemptStep::Connect);
    EXPECT_EQ(failed.code, win::ERROR_LOGON_FAILURE);
    EXPECT_EQ(session.Engine().dhcpServerIp, ServerText());
    EXPECT_EQ(session.Engine().pxeIp, L"10.0.0.5");
    EXPECT_FALSE(session.HoldsPassword());
    EXPECT_FALSE(session.AttemptOpen());
    EXPECT_EQ(shown(session), scopes);

    proxy.SetRule([](const std::string& command) {
        keatest::ProxyAction action;
        if (command == "config-get") {
            action.kind = keatest::ProxyAction::Answer;
            action.reply = R"([{"result":1,"text":"the configuration is being reloaded"}])";
        }
        return action;
    });
    session.SetPxeIpAddress(L"10.0.0.6");
    failed = attemptAsAdmin(session);
    EXPECT_EQ(failed.failed, AttemptStep::Read);
    EXPECT_NE(failed.code, 0u);
    EXPECT_NE(failed.detail.find("being reloaded"), std::string::npos) << failed.detail;
    EXPECT_EQ(session.Engine().pxeIp, L"10.0.0.6");
    EXPECT_FALSE(session.HoldsPassword());
    EXPECT_EQ(shown(session), scopes);
    proxy.SetRule(nullptr);
}
