// The live host's nftables ruleset read as the Windows Firewall, in a network namespace of the
// test's own.
#include <gtest/gtest.h>

#include "platform/firewall/NetFw.h"
#include "platform/firewall/NftTestNamespace.h"
#include "platform/win/TextConvert.h"

namespace {

using com::HRESULT;

// Each test gets an empty network namespace, so the rules it loads are the only ones and the
// host's own stay untouched. The flag records whether COM was initialised: TearDown also runs
// after a skipped SetUp, and must not end an apartment that was never opened.
class LiveFirewall : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Must come first, since the rulesets are loaded and read in the namespace entered here.
        if (!nfttest::enterFreshNetworkNamespace(&why)) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(com::SUCCEEDED(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED)));
        initialised_ = true;
    }
    void TearDown() override {
        if (initialised_) {
            com::CoUninitialize();
        }
    }
    bool initialised_ = false;
    // A null description makes the firewall code read the live host. As a member it is in place
    // before SetUp and lasts until after TearDown.
    machine::MachineOverride liveHost_{nullptr};
};

// Makes one column of a rule's line: "?" if the property could not be read, "-" if a text has no
// value, otherwise the text or number. A bool prints as 1 or 0.
template <typename T> std::string text(HRESULT hr, const T& v) {
    if (com::FAILED(hr)) {
        return "?";
    }
    if constexpr (std::is_same_v<T, netfw::Bstr>) {
        return v ? win::Narrow(*v) : "-";
    } else {
        return std::to_string(v);
    }
}

// "name|enabled|action|application|protocol|local|remote|profiles|direction" per rule.
std::vector<std::string> listRules(netfw::INetFwPolicy2& policy) {
    std::unique_ptr<netfw::INetFwRules> rules;
    EXPECT_EQ(policy.get_Rules(&rules), com::S_OK);
    std::unique_ptr<netfw::IEnumVARIANT> elements;
    EXPECT_EQ(rules->get__NewEnum(&elements), com::S_OK);
    std::vector<std::string> out;
    netfw::Variant v;
    std::uint32_t fetched = 0;
    // Fetches one element at a time and stops at the first code other than S_OK, which is how the
    // end of the list shows.
    while (elements->Next(1, &v, &fetched) == com::S_OK) {
        netfw::INetFwRule r;
        EXPECT_EQ(v.QueryRule(&r), com::S_OK);
        netfw::Bstr name, app, local, remote;
        bool enabled = false;
        std::int32_t action = 0, protocol = 0, profiles = 0, direction = 0;
        // Each getter keeps its own code, so one unreadable property turns into "?" in its column
        // and the rest of the rule can still be compared.
        const HRESULT hn = r.get_Name(&name), he = r.get_Enabled(&enabled), ha = r.get_Action(&action),
                      hp = r.get_ApplicationName(&app), hpr = r.get_Protocol(&protocol),
                      hl = r.get_LocalPorts(&local), hr = r.get_RemotePorts(&remote),
                      hpf = r.get_Profiles(&profiles), hd = r.get_Direction(&direction);
        out.push_back(text(hn, name) + "|" + text(he, enabled) + "|" + text(ha, action) + "|" +
                      text(hp, app) + "|" + text(hpr, protocol) + "|" + text(hl, local) + "|" +
                      text(hr, remote) + "|" + text(hpf, profiles) + "|" + text(hd, direction));
    }
    std::int32_t count = -1;
    EXPECT_EQ(rules->get_Count(&count), com::S_OK);
    // The collection's count and the number of elements enumerated must agree, also for an empty
    // ruleset. Starting at -1 shows that the call wrote it.
    EXPECT_EQ(count, static_cast<std::int32_t>(out.size()));
    return out;
}

TEST_F(LiveFirewall, AnEmptyRulesetIsAFirewallThatIsOff) {
    std::unique_ptr<netfw::INetFwPolicy2> policy;
    ASSERT_EQ(netfw::CreateNetFwPolicy2(&policy), com::S_OK);
    std::int32_t profiles = 0;
    EXPECT_EQ(policy->get_CurrentProfileTypes(&profiles), com::S_OK);
    // 7 is 1 + 2 + 4, so all three profiles are current at once. The loop below asks for them one
    // by one.
    EXPECT_EQ(profiles, 7);
    for (std::int32_t p : {1, 2, 4}) {
        // Starts as true, so the false below must come from the call.
        bool on = true;
        EXPECT_EQ(policy->get_FirewallEnabled(p, &on), com::S_OK);
        EXPECT_FALSE(on);
    }
    EXPECT_TRUE(listRules(*policy).empty());
}

TEST_F(LiveFirewall, RulesOfTheInputAndOutputFilterChains) {
    // The ruleset mixes forms that map onto a Windows rule with others that do not: a negated
    // port, a bare counter, a jump, a chain without a hook and a NAT chain. An empty result from
    // the helper means nft accepted it.
    ASSERT_EQ(nfttest::runNft(R"(
table inet filter {
  set pxe {
    type inet_service
    elements = { 69, 4011 }
  }
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport 69 accept comment "TFTP in"
    udp dport { 69, 4011 } drop
    udp dport 67-69 accept
    meta l4proto udp th dport 4011 accept
    tcp dport 22 accept
    udp dport @pxe accept
    udp sport 69 udp dport != 4011 accept
    ct state established accept
    meta skuid 1000 udp dport 69 drop
    counter
    jump other
    meta l4proto { tcp, udp } th dport 69 reject
  }
  chain output {
    type filter hook output priority 0;
    udp dport 69 accept
    udp sport { 69, 4011 } accept
  }
  chain other {
    udp dport 69 accept
  }
}
table ip nat {
  chain prerouting {
    type nat hook prerouting priority -100;
    udp dport 69 accept
  }
}
)"),
              "");
    std::unique_ptr<netfw::INetFwPolicy2> policy;
    ASSERT_EQ(netfw::CreateNetFwPolicy2(&policy), com::S_OK);
    bool on = false;
    EXPECT_EQ(policy->get_FirewallEnabled(2, &on), com::S_OK);
    // Filter chains with rules count as a firewall that is on, even though the input chain's
    // policy is accept.
    EXPECT_TRUE(on);
    const std::string all = "|2147483647|";
    // A rule is named by its comment or, without one, by family, table, chain and number. Accept
    // gives action 1, drop and reject give 0. On input the destination port is the local one, on
    // output the remote one, so "udp dport 69 accept" reads 69|* in one direction and *|69 in the
    // other. The named set becomes 69,4011, and the negated port, which has no such form, becomes
    // "?". Protocol 256 stands for any, used also where a rule matches both tcp and udp. The
    // counter, the jump and the last two chains add no line.
    EXPECT_EQ(listRules(*policy), (std::vector<std::string>{
                                      "TFTP in|1|1|-|17|69|*" + all + "1",
                                      "inet filter input #7|1|0|-|17|69,4011|*" + all + "1",
                                      "inet filter input #8|1|1|-|17|67-69|*" + all + "1",
                                      "inet filter input #9|1|1|-|17|4011|*" + all + "1",
                                      "inet filter input #10|1|1|-|6|22|*" + all + "1",
                                      "inet filter input #11|1|1|-|17|69,4011|*" + all + "1",
                                      "inet filter input #12|1|1|-|17|?|69" + all + "1",
                                      "inet filter input #13|1|1|-|256|-|-" + all + "1",
                                      "inet filter input #14|1|0|meta skuid 1000|17|69|*" + all + "1",
                                      "inet filter input #18|1|0|-|256|69|-" + all + "1",
                                      "inet filter output #19|1|1|-|17|*|69" + all + "2",
                                      "inet filter output #21|1|1|-|17|69,4011|*" + all + "2",
                                  }));
}

} // namespace
