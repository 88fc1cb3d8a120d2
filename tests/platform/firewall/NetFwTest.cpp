/*
 * Checks the firewall interfaces against machines described in JSON instead of the live host. A
 * test installs a description, opens a COM apartment and then follows the order a client would
 * use: policy, profiles, rule collection, enumerator, single rule. Errors written into the
 * description must surface at exactly the step or property that carries them, and leave the others
 * usable.
 */
#include <gtest/gtest.h>

#include "platform/firewall/NetFw.h"

namespace {

using com::HRESULT;

// A description that does not parse is reported with the parser's message, but the test goes on
// with a null result.
std::shared_ptr<const machine::MachineDescription> describe(const std::string& json) {
    auto r = machine::ParseMachineDescription(json, "/");
    EXPECT_TRUE(r.machine) << r.error;
    return r.machine;
}

// COM initialised apartment-threaded on this thread for one test.
struct ComApartment {
    ComApartment() {
        EXPECT_TRUE(com::SUCCEEDED(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED)));
    }
    ~ComApartment() { com::CoUninitialize(); }
};

// The same description is in place for both attempts, so the apartment opened between them is the
// only difference.
TEST(NetFw, PolicyNeedsCom) {
    std::unique_ptr<netfw::INetFwPolicy2> policy;
    machine::MachineOverride m(describe(R"({"firewall": {"currentProfiles": 1}})"));
    EXPECT_EQ(netfw::CreateNetFwPolicy2(&policy), com::CO_E_NOTINITIALIZED);
    ComApartment apartment;
    EXPECT_EQ(netfw::CreateNetFwPolicy2(&policy), com::S_OK);
}

TEST(NetFw, EachStepFailsWhereTheDescriptionSays) {
    ComApartment apartment;
    const HRESULT denied = static_cast<HRESULT>(0x80070005u);
    // Listed in the order a client reaches them. Each pass breaks one step and expects the steps
    // before and after it to work, except that nothing can follow a policy that was not created.
    for (const char* step : {"initialize", "policy", "profiles", "rules", "count"}) {
        SCOPED_TRACE(step);
        // For "rules" this gives {"firewall": {"$error": {"step": "rules", "code": 5}}}, and the
        // plain code 5 comes back as 0x80070005.
        machine::MachineOverride m(
            describe(std::string(R"({"firewall": {"$error": {"step": ")") + step + R"(", "code": 5}}})"));
        const std::string s = step;
        const HRESULT init = netfw::InitializeCom(com::COINIT_APARTMENTTHREADED);
        // The apartment above already initialised this thread with the same model, so success is
        // S_FALSE here, not S_OK.
        EXPECT_EQ(init, s == "initialize" ? denied : com::S_FALSE);
        // S_FALSE also counts as success and adds to the thread's count, so it needs its own
        // uninitialise; the denied call does not.
        if (com::SUCCEEDED(init)) {
            com::CoUninitialize();
        }
        std::unique_ptr<netfw::INetFwPolicy2> policy;
        const HRESULT created = netfw::CreateNetFwPolicy2(&policy);
        EXPECT_EQ(created, s == "policy" ? denied : com::S_OK);
        if (!policy) {
            continue;
        }
        std::int32_t profiles = -1;
        EXPECT_EQ(policy->get_CurrentProfileTypes(&profiles), s == "profiles" ? denied : com::S_OK);
        std::unique_ptr<netfw::INetFwRules> rules;
        EXPECT_EQ(policy->get_Rules(&rules), s == "rules" ? denied : com::S_OK);
        // Absent only when the "rules" step was made to fail.
        if (rules) {
            std::int32_t count = -1;
            EXPECT_EQ(rules->get_Count(&count), s == "count" ? denied : com::S_OK);
        }
    }
}

TEST(NetFw, ProfilesRulesAndTheirProperties) {
    ComApartment apartment;
    // 6 is 2 + 4. Of the profiles, 2 is on, 4 is unreadable and 1 is left out. The four rules are
    // complete, partly unreadable, broken as a whole, and nearly empty.
    machine::MachineOverride m(describe(R"({"firewall": {
        "currentProfiles": 6, "enabled": {"2": true, "4": {"$error": 5}},
        "rules": [
          {"name": "TFTP", "enabled": true, "action": 0, "applicationName": "C:\\x.exe", "protocol": 17,
           "localPorts": "69,4011", "remotePorts": "*", "profiles": 3, "direction": 2},
          {"enabled": {"$error": 2147500037}},
          {"$error": 2147500034},
          {"name": "after the broken element"}]}})"));
    std::unique_ptr<netfw::INetFwPolicy2> policy;
    ASSERT_EQ(netfw::CreateNetFwPolicy2(&policy), com::S_OK);
    std::int32_t profiles = 0;
    EXPECT_EQ(policy->get_CurrentProfileTypes(&profiles), com::S_OK);
    EXPECT_EQ(profiles, 6);
    bool on = true;
    EXPECT_EQ(policy->get_FirewallEnabled(1, &on), com::S_OK);
    // The variable started as true, so a profile left out of the description is actively reported
    // as off.
    EXPECT_FALSE(on);
    EXPECT_EQ(policy->get_FirewallEnabled(2, &on), com::S_OK);
    EXPECT_TRUE(on);
    EXPECT_EQ(policy->get_FirewallEnabled(4, &on), static_cast<HRESULT>(0x80070005u));
    // 3 would be profiles 1 and 2 together, but this call takes a single profile.
    EXPECT_EQ(policy->get_FirewallEnabled(3, &on), com::E_INVALIDARG);

    std::unique_ptr<netfw::INetFwRules> rules;
    ASSERT_EQ(policy->get_Rules(&rules), com::S_OK);
    std::int32_t count = 0;
    EXPECT_EQ(rules->get_Count(&count), com::S_OK);
    // The broken element counts as well, so the count matches what the enumerator steps through.
    EXPECT_EQ(count, 4);
    std::unique_ptr<netfw::IEnumVARIANT> elements;
    ASSERT_EQ(rules->get__NewEnum(&elements), com::S_OK);

    netfw::Variant v;
    std::uint32_t fetched = 0;
    netfw::INetFwRule rule;
    ASSERT_EQ(elements->Next(1, &v, &fetched), com::S_OK);
    ASSERT_EQ(v.QueryRule(&rule), com::S_OK);
    netfw::Bstr text;
    std::int32_t n = 0;
    bool enabled = false;
    EXPECT_EQ(rule.get_Name(&text), com::S_OK);
    EXPECT_EQ(text, L"TFTP");
    EXPECT_EQ(rule.get_ApplicationName(&text), com::S_OK);
    EXPECT_EQ(text, L"C:\\x.exe");
    EXPECT_EQ(rule.get_LocalPorts(&text), com::S_OK);
    EXPECT_EQ(text, L"69,4011");
    EXPECT_EQ(rule.get_Enabled(&enabled), com::S_OK);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(rule.get_Direction(&n), com::S_OK);
    EXPECT_EQ(n, 2);

    // Left out: Windows' values for a new rule. Unreadable: the property's own failure.
    ASSERT_EQ(elements->Next(1, &v, &fetched), com::S_OK);
    ASSERT_EQ(v.QueryRule(&rule), com::S_OK);
    // 2147500037 is 0x80004005, the general failure, and is passed on as it stands. The other
    // properties of this rule remain readable.
    EXPECT_EQ(rule.get_Enabled(&enabled), com::E_FAIL);
    EXPECT_EQ(rule.get_Name(&text), com::S_OK);
    // The variable still held "69,4011" from the first rule, so the call must have cleared it.
    EXPECT_FALSE(text.has_value());
    EXPECT_EQ(rule.get_RemotePorts(&text), com::S_OK);
    EXPECT_FALSE(text.has_value());
    // Pairs a getter with the value it gives when the description leaves the property out. The
    // four getters have one signature, so a member pointer lets a single loop check them.
    struct Default {
        HRESULT (netfw::INetFwRule::*get)(std::int32_t*) const;
        std::int32_t value;
    };
    for (const Default& d : {Default{&netfw::INetFwRule::get_Action, netfw::NET_FW_ACTION_ALLOW},
                             Default{&netfw::INetFwRule::get_Protocol, netfw::NET_FW_IP_PROTOCOL_ANY},
                             Default{&netfw::INetFwRule::get_Profiles, netfw::NET_FW_PROFILE2_ALL},
                             Default{&netfw::INetFwRule::get_Direction, netfw::NET_FW_RULE_DIR_IN}}) {
        EXPECT_EQ((rule.*d.get)(&n), com::S_OK);
        EXPECT_EQ(n, d.value);
    }

    ASSERT_EQ(elements->Next(1, &v, &fetched), com::S_OK);
    // Next succeeded for this element; its error, 2147500034 or 0x80004002, shows only when the
    // rule is asked for. The enumeration then moves on to the fourth rule.
    EXPECT_EQ(v.QueryRule(&rule), com::E_NOINTERFACE);
    ASSERT_EQ(elements->Next(1, &v, &fetched), com::S_OK);
    EXPECT_EQ(v.QueryRule(&rule), com::S_OK);
    EXPECT_EQ(elements->Next(1, &v, &fetched), com::S_FALSE);
    // At the end the count is reset to 0, so a caller can rely on it as well as on the code.
    EXPECT_EQ(fetched, 0u);
}

} // namespace
