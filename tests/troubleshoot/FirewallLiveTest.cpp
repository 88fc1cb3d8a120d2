// The firewall check against the live host's nftables ruleset, in a network namespace of the
// test's own.
#include <gtest/gtest.h>

#include "platform/firewall/NftTestNamespace.h"
#include "platform/win/LastError.h"
#include "troubleshoot/CheckFixture.h"
#include "troubleshoot/FirewallCheck.h"

namespace {

// Lets the check read a real nftables ruleset instead of a described one. The separate network
// namespace keeps the rules loaded here away from the host's own and starts the test with no
// rules.
class FirewallLive : public checktest::CheckTest {
protected:
    void SetUp() override {
        checktest::CheckTest::SetUp();
        std::string why;
        // Entering a namespace can be refused, for example for lack of privileges. The skip
        // returns from SetUp at once and keeps the test body from running, so no nft command is
        // then issued against the host's own network.
        if (!nfttest::enterFreshNetworkNamespace(&why)) {
            GTEST_SKIP() << why;
        }
        useMachine({{"services", checktest::json::object()}}); // no "firewall": the host answers
    }
};

// The cases form a sequence and cannot be reordered or run alone: the ruleset grows from no chain
// to inbound rules, then outbound rules, then a drop rule inserted ahead of the accept rule.
TEST_F(FirewallLive, VerdictsOnTheHostRuleset) {
    struct Case {
        const char* name;
        const char* ruleset; // added to what the earlier cases loaded
        const wchar_t* status;
        const wchar_t* remarks;
        std::vector<std::string> blocking;
        std::vector<std::string> allowing;
    };
    // The profile column with the bars on both sides of it. Rules read from the host are listed
    // for all three profiles.
    const std::string all = "|Domain, Private, Public|";
    const Case cases[] = {
        {"no filter chain: the firewall is off",
         "",
         L"Success",
         L"Firewall Not Enabled for Currently Active Network Profiles",
         {},
         {}},
        {"inbound TFTP allowed, nothing outbound",
         "add table inet filter\n"
         "add chain inet filter input { type filter hook input priority 0; }\n"
         "add rule inet filter input udp dport { 69, 4011 } accept comment \"PXE in\"\n",
         L"Firewall Rules Missing",
         L"Outbound rule for \"UDP Protocol\" PORT 4011 is Missing, Outbound rule for \"UDP Protocol\" PORT "
         L"69 is "
         L"Missing",
         {},
         {"PXE in|UDP" + all + "69|All Ports|Inbound Rule",
          "PXE in|UDP" + all + "4011|All Ports|Inbound Rule"}},
        {"and outbound UDP",
         "add chain inet filter output { type filter hook output priority 0; }\n"
         "add rule inet filter output meta l4proto udp accept comment \"PXE out\"\n",
         L"Success",
         L"Bootwright PXE Server is not blocked by the firewall",
         {},
         {"PXE in|UDP" + all + "69|All Ports|Inbound Rule",
          "PXE in|UDP" + all + "4011|All Ports|Inbound Rule",
          "PXE out|UDP" + all + "All Ports|All Ports|Outbound Rule",
          "PXE out|UDP" + all + "All Ports|All Ports|Outbound Rule"}},
        {"a drop rule for TFTP blocks",
         "insert rule inet filter input udp dport 69 drop comment \"no TFTP\"",
         L"Firewall Blocked the PXE Server",
         L"PXE Server is blocked by firewall",
         // Remote ports "*" let the rule in for port 4011 as well, as on Windows.
         {"no TFTP|UDP" + all + "69|All Ports|Inbound Rule", "no TFTP|UDP" + all + "|All Ports|Inbound Rule"},
         {"PXE in|UDP" + all + "69|All Ports|Inbound Rule",
          "PXE in|UDP" + all + "4011|All Ports|Inbound Rule",
          "PXE out|UDP" + all + "All Ports|All Ports|Outbound Rule",
          "PXE out|UDP" + all + "All Ports|All Ports|Outbound Rule"}},
    };
    // Declared outside the loop on purpose. In the last case the drop rule ends the check before
    // the allow query, so the four allowing rows expected there are the ones left by the case
    // before. The growth from two rows to four also shows that a new allow query replaces the old
    // rows and does not append to them.
    TroubleshootState state;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The first case loads nothing, so the namespace has no filter chain and the firewall
        // counts as off.
        if (*tc.ruleset != '\0') {
            // An empty result means that nft accepted the commands. The failure is fatal because
            // every later case builds on this ruleset.
            ASSERT_EQ(nfttest::runNft(tc.ruleset), "");
        }
        win::SetLastError(0);
        const CheckResult r = checkFirewall(state);
        EXPECT_EQ(r.status, tc.status);
        EXPECT_EQ(r.remarks, tc.remarks);
        EXPECT_EQ(checktest::rowTexts(state.blockingRules), tc.blocking);
        EXPECT_EQ(checktest::rowTexts(state.allowingRules), tc.allowing);
    }
}

} // namespace
