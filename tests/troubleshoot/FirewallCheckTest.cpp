/*
 * Describes firewalls in JSON and checks the verdict, the collected rule rows, the COM bookkeeping
 * and the trace output of the firewall check. checkFirewall first looks at whether the active
 * profiles are enabled, then collects block rules into the state, and goes on to allow rules only
 * if no block rule was found. queryFirewallRules does the collecting for one action and is also
 * called directly to test port matching. useMachine has to come before the check, and the thread's
 * last error is set first because a non-zero value changes the code reported on failure.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "platform/firewall/Com.h"
#include "platform/win/LastError.h"
#include "troubleshoot/CheckFixture.h"
#include "troubleshoot/FirewallCheck.h"

namespace {

using checktest::json;
using checktest::rowTexts;
using Rows = std::vector<std::string>;

class FirewallCheck : public checktest::CheckTest {};

// An enabled rule for UDP with no program, in the Domain and Private profiles.
json rule(const char* name, int action, int direction, json localPorts, json remotePorts = nullptr,
          json extra = json::object()) {
    json r = {{"name", name},   {"enabled", true}, {"action", action},
              {"protocol", 17}, {"profiles", 3},   {"direction", direction}};
    // A null argument leaves the property out, whereas an empty string would be stored as a real
    // value. The outbound rules in the table use this to have remote ports only.
    if (!localPorts.is_null()) {
        r["localPorts"] = localPorts;
    }
    if (!remotePorts.is_null()) {
        r["remotePorts"] = remotePorts;
    }
    // Merged last so that it can override the defaults above: {{"protocol", 6}} turns the rule
    // into a TCP rule, and {{"enabled", false}} switches it off.
    r.update(extra);
    return r;
}

// These go into the rule description as they are and follow the action and direction values of the
// Windows Firewall API.
constexpr int kBlock = 0;
constexpr int kAllow = 1;
constexpr int kIn = 1;
constexpr int kOut = 2;

// Profile 1 is the only active one and it is enabled, so the check gets past the profile test and
// reaches the rules.
json firewallOn(json rules) {
    return {{"currentProfiles", 1}, {"enabled", {{"1", true}}}, {"rules", rules}};
}

// The verdict is settled in this order: firewall off for the active profiles, any blocking row, no
// allowing row, then coverage. Coverage needs ports 69 and 4011 both inbound and outbound; the
// remarks name what is missing, with 4011 before 69. Inbound coverage comes from the local ports
// and outbound coverage from the remote ports.
TEST_F(FirewallCheck, Verdicts) {
    const json allowInAll = rule("Allow in", kAllow, kIn, "*");
    const json allowOutAll = rule("Allow out", kAllow, kOut, nullptr, "*");
    // Each rule is tested for port 69 and then for 4011 before the next rule is looked at. "*"
    // matches both, so the rule yields two equal rows that show "All Ports" instead of the port.
    const Rows allowBothRows = {"Allow in|UDP|Domain, Private|All Ports||Inbound Rule",
                                "Allow in|UDP|Domain, Private|All Ports||Inbound Rule",
                                "Allow out|UDP|Domain, Private||All Ports|Outbound Rule",
                                "Allow out|UDP|Domain, Private||All Ports|Outbound Rule"};
    struct Case {
        const char* name;
        json firewall;
        int code; // -1: the last-error value (0 here)
        int severity;
        const wchar_t* status;
        const wchar_t* remarks;
        Rows blocking;
        Rows allowing;
    };
    // In the first row the active profiles are 3, that is 1 and 2, and both are off; profile 4 is
    // on but not active, so it does not count. For the rule with local port 69 and remote ports
    // "*", the query for 69 matches both columns, while the query for 4011 matches only the remote
    // one and leaves the local column blank. That covers outbound for both ports, so the two
    // inbound rules are reported as missing.
    const Case cases[] = {
        {"firewall off for every active profile",
         {{"currentProfiles", 3},
          {"enabled", {{"1", false}, {"2", false}, {"4", true}}},
          {"rules", {rule("Block", kBlock, kIn, "*")}}},
         100,
         CheckSeverity::Success,
         L"Success",
         L"Firewall Not Enabled for Currently Active Network Profiles",
         {},
         {}},
        {"one block rule for all ports is listed once per port",
         firewallOn({rule("Block TFTP", kBlock, kIn, "*"), allowInAll}),
         0,
         CheckSeverity::Failure,
         L"Firewall Blocked the PXE Server",
         L"PXE Server is blocked by firewall",
         {"Block TFTP|UDP|Domain, Private|All Ports||Inbound Rule",
          "Block TFTP|UDP|Domain, Private|All Ports||Inbound Rule"},
         {}},
        {"a block rule naming both ports",
         firewallOn({rule("Block", kBlock, kOut, "69,4011", nullptr, {{"profiles", 5}})}),
         0,
         CheckSeverity::Failure,
         L"Firewall Blocked the PXE Server",
         L"PXE Server is blocked by firewall",
         {"Block|UDP|Domain, Public|69||Outbound Rule", "Block|UDP|Domain, Public|4011||Outbound Rule"},
         {}},
        {"disabled, program-bound, TCP and ICMP block rules do not block",
         firewallOn({rule("off", kBlock, kIn, "*", nullptr, {{"enabled", false}}),
                     rule("program", kBlock, kIn, "*", nullptr, {{"applicationName", "C:\\x.exe"}}),
                     rule("tcp", kBlock, kIn, "*", nullptr, {{"protocol", 6}}),
                     rule("icmp", kBlock, kIn, "*", nullptr, {{"protocol", 1}}),
                     rule("hopopt", kBlock, kIn, "*", nullptr, {{"protocol", 0}}), allowInAll, allowOutAll}),
         0,
         CheckSeverity::Success,
         L"Success",
         L"Bootwright PXE Server is not blocked by the firewall",
         {},
         allowBothRows},
        {"an empty program name does not bind the rule",
         firewallOn({rule("Block", kBlock, kIn, "69", nullptr, {{"applicationName", ""}})}),
         0,
         CheckSeverity::Failure,
         L"Firewall Blocked the PXE Server",
         L"PXE Server is blocked by firewall",
         {"Block|UDP|Domain, Private|69||Inbound Rule"},
         {}},
        {"a single inbound allow rule for port 69",
         firewallOn({rule("TFTP", kAllow, kIn, "69")}),
         0,
         CheckSeverity::Warning,
         L"Firewall Rules Missing",
         L"Inbound & Outbound rules for \"UDP Protocol\" PORT 4011 is Missing, Outbound rule for \"UDP "
         L"Protocol\" PORT 69 is Missing",
         {},
         {"TFTP|UDP|Domain, Private|69||Inbound Rule"}},
        {"no allow rule",
         firewallOn(json::array()),
         0,
         CheckSeverity::Warning,
         L"Warning",
         L"No Firewall Rule is added to allow the PXE Service",
         {},
         {}},
        {"the range 67-69 does not match",
         firewallOn({rule("range", kAllow, kIn, "67-69")}),
         0,
         CheckSeverity::Warning,
         L"Warning",
         L"No Firewall Rule is added to allow the PXE Service",
         {},
         {}},
        {"a rule for any protocol counts with an empty protocol",
         firewallOn({rule("any in", kAllow, kIn, "69,4011", nullptr, {{"protocol", 256}}),
                     rule("any out", kAllow, kOut, nullptr, "*", {{"protocol", 256}})}),
         0,
         CheckSeverity::Success,
         L"Success",
         L"Bootwright PXE Server is not blocked by the firewall",
         {},
         {"any in||Domain, Private|69||Inbound Rule", "any in||Domain, Private|4011||Inbound Rule",
          "any out||Domain, Private||All Ports|Outbound Rule",
          "any out||Domain, Private||All Ports|Outbound Rule"}},
        {"an outbound rule with local port 69 and no remote ports is listed but covers nothing",
         firewallOn({rule("out local", kAllow, kOut, "69")}),
         0,
         CheckSeverity::Warning,
         L"Firewall Rules Missing",
         L"Inbound & Outbound rules for \"UDP Protocol\" PORT 4011 is Missing, Inbound & Outbound rules for "
         L"\"UDP "
         L"Protocol\" PORT 69 is Missing",
         {},
         {"out local|UDP|Domain, Private|69||Outbound Rule"}},
        {"an outbound rule with local port 69 and remote ports * counts through its remote ports",
         firewallOn({rule("out", kAllow, kOut, "69", "*")}),
         0,
         CheckSeverity::Warning,
         L"Firewall Rules Missing",
         L"Inbound rule for \"UDP Protocol\" PORT 4011 is Missing, Inbound rule for \"UDP Protocol\" PORT 69 "
         L"is "
         L"Missing",
         {},
         {"out|UDP|Domain, Private|69|All Ports|Outbound Rule",
          "out|UDP|Domain, Private||All Ports|Outbound Rule"}},
        {"a rule whose every property is unreadable is listed without texts and blocks",
         firewallOn({{{"name", {{"$error", 5}}},
                      {"enabled", {{"$error", 5}}},
                      {"action", {{"$error", 5}}},
                      {"applicationName", {{"$error", 5}}},
                      {"protocol", {{"$error", 5}}},
                      {"localPorts", {{"$error", 5}}},
                      {"remotePorts", {{"$error", 5}}},
                      {"profiles", {{"$error", 5}}},
                      {"direction", {{"$error", 5}}}}}),
         0,
         CheckSeverity::Failure,
         L"Firewall Blocked the PXE Server",
         L"PXE Server is blocked by firewall",
         {"|||||", "|||||"},
         {}},
        {"unreadable ports: the rule is not collected",
         firewallOn({rule("ports?", kAllow, kIn, {{"$error", 5}}, {{"$error", 5}})}),
         0,
         CheckSeverity::Warning,
         L"Warning",
         L"No Firewall Rule is added to allow the PXE Service",
         {},
         {}},
        {"an element that is not a rule ends the enumeration",
         firewallOn({allowInAll, {{"$error", 5}}, allowOutAll}),
         0,
         CheckSeverity::Warning,
         L"Firewall Rules Missing",
         L"Outbound rule for \"UDP Protocol\" PORT 4011 is Missing, Outbound rule for \"UDP Protocol\" PORT "
         L"69 is "
         L"Missing",
         {},
         {"Allow in|UDP|Domain, Private|All Ports||Inbound Rule",
          "Allow in|UDP|Domain, Private|All Ports||Inbound Rule"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        useMachine({{"firewall", tc.firewall}});
        TroubleshootState state;
        // Clears anything an earlier call left behind, since a non-zero last error would replace
        // the expected code when a check fails.
        win::SetLastError(0);
        const CheckResult r = checkFirewall(state);
        EXPECT_EQ(r.code, tc.code);
        EXPECT_EQ(r.severity, tc.severity);
        EXPECT_EQ(r.status, tc.status);
        EXPECT_EQ(r.remarks, tc.remarks);
        // With a blocking row the allow rules are not queried. The rows with a block verdict
        // therefore expect an empty allowing list, even where the machine has a matching allow
        // rule.
        EXPECT_EQ(rowTexts(state.blockingRules), tc.blocking);
        EXPECT_EQ(rowTexts(state.allowingRules), tc.allowing);
        // The check has to release the COM initialisation it made, whichever verdict it reached; a
        // leftover apartment would also carry over into the next case.
        EXPECT_EQ(com::CurrentApartment(), com::Apartment::None);
    }
}

// The port list is split at commas and each entry is compared as a whole string. Blanks are not
// trimmed, so "68, 69" holds the entry " 69", which is not "69". Ranges are not expanded, empty
// entries are harmless, and "*" alone stands for every port. Substring matching would wrongly
// accept "169" and "690,40110".
TEST_F(FirewallCheck, PortsMatchAsWholeEntries) {
    struct Case {
        const char* localPorts;
        Rows matched; // localPorts column of the rows for "69" then "4011"
    };
    const Case cases[] = {
        {"69", {"69"}},
        {"68,69", {"69"}},
        {"69,4011", {"69", "4011"}},
        {"4011,,69", {"69", "4011"}},
        {"69,", {"69"}},
        {",69", {"69"}},
        {"*", {"All Ports", "All Ports"}},
        {"169", {}},
        {"69-70", {}},
        {"67-69", {}},
        {"68, 69", {}},
        {" 69", {}},
        {"", {}},
        {"4011", {"4011"}},
        {"690,40110", {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.localPorts);
        useMachine({{"firewall", firewallOn({rule("r", kAllow, kIn, tc.localPorts)})}});
        std::vector<FirewallRuleRow> rows;
        // The ports are passed in the order 69, 4011, and the rows follow that order and not the
        // rule's own, as "4011,,69" shows. A query that matches nothing is still a success; the
        // severity stays None because the verdict is left to checkFirewall.
        const CheckResult r = queryFirewallRules({L"69", L"4011"}, rows, kAllow);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.severity, CheckSeverity::None);
        Rows matched;
        for (const auto& row : rows) {
            matched.push_back(win::Narrow(row.localPorts));
        }
        EXPECT_EQ(matched, tc.matched);
    }
}

// Makes one step of the query fail at a time. Each failure must give the same status and remarks,
// release COM and leave the rows of an earlier run in place.
TEST_F(FirewallCheck, QueryFailuresAreTheCheckResultAndKeepEarlierRows) {
    // The HRESULT form of Win32 error 5: failure bit, facility 7, code 5. As a signed int it is
    // negative, -2147024891, so the cast is needed to compare it with the int code.
    const int accessDenied = static_cast<int>(0x80070005u);
    struct Case {
        const char* name;
        json description;
        int code; // with the last error 0 before the check
    };
    const Case cases[] = {
        {"COM cannot be initialised",
         {{"firewall", {{"$error", {{"step", "initialize"}, {"code", 5}}}}}},
         accessDenied},
        {"the policy object cannot be created",
         {{"firewall", {{"$error", {{"step", "policy"}, {"code", 5}}}}}},
         accessDenied},
        {"the profile types cannot be read",
         {{"firewall", {{"$error", {{"step", "profiles"}, {"code", 5}}}}}},
         accessDenied},
        {"a profile's state cannot be read",
         {{"firewall", {{"currentProfiles", 2}, {"enabled", {{"2", {{"$error", 5}}}}}}}},
         accessDenied},
        {"the rule collection cannot be read",
         {{"firewall", {{"$error", {{"step", "rules"}, {"code", 5}}}}}},
         accessDenied},
        {"the count cannot be read",
         {{"firewall", {{"$error", {{"step", "count"}, {"code", 5}}}}}},
         accessDenied},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        useMachine(tc.description);
        TroubleshootState state;
        // Stands for a row from an earlier run. It must survive, so the list may only be replaced
        // once the query has got past the steps that fail here.
        state.blockingRules.push_back({L"earlier", L"UDP", L"", L"69", L"", L"Inbound Rule"});
        // A non-zero last error takes precedence over the HRESULT: the first round expects the
        // case's own code and the second expects 1234. Both rounds use the same state, so the size
        // check also catches a failed run that adds rows.
        for (win::DWORD lastError : {0u, 1234u}) {
            win::SetLastError(lastError);
            const CheckResult r = checkFirewall(state);
            EXPECT_EQ(r.code, lastError == 0 ? tc.code : 1234);
            EXPECT_EQ(r.severity, CheckSeverity::Failure);
            EXPECT_EQ(r.status, L"Failed");
            EXPECT_EQ(r.remarks, L"Information could not be retrieved");
            EXPECT_EQ(state.blockingRules.size(), 1u);
            // Also holds when the initialisation itself failed, where there is nothing to release.
            EXPECT_EQ(com::CurrentApartment(), com::Apartment::None);
        }
    }
}

// COM answers a second initialisation differently depending on whether the threading model agrees
// with the one already in force. Trying both models makes sure that the check works when they
// agree and when they clash.
TEST_F(FirewallCheck, RunsInsideAnyApartmentTheThreadAlreadyHas) {
    useMachine({{"firewall", firewallOn({rule("Block", kBlock, kIn, "69")})}});
    for (win::DWORD model : {com::COINIT_MULTITHREADED, com::COINIT_APARTMENTTHREADED}) {
        // Apartments belong to a thread, so each model gets a new one, and the test's own thread
        // stays uninitialised.
        std::thread([&] {
            // A fatal failure here only returns from the lambda; the join still happens and the
            // loop goes on with the next model.
            ASSERT_EQ(com::CoInitializeEx(nullptr, model), com::S_OK);
            TroubleshootState state;
            EXPECT_EQ(checkFirewall(state).status, L"Firewall Blocked the PXE Server");
            // The one remaining count is the thread's own. 0 would mean that the check released an
            // initialisation it did not own, and 2 that it kept one of its own.
            EXPECT_EQ(com::InitializeCount(), 1) << "the query releases only what it initialised";
            EXPECT_NE(com::CurrentApartment(), com::Apartment::None);
            com::CoUninitialize();
        }).join();
    }
}

// Puts the one blocking rule behind 5000 TCP rules and a disabled one, so the enumeration has to
// run to its end to find it. The trace shows which rules were looked at, including those that
// yield no row.
TEST_F(FirewallCheck, ThousandsOfRulesAndTheConsoleTrace) {
    json rules = json::array();
    for (int i = 0; i < 5000; ++i) {
        rules.push_back(
            rule(("tcp " + std::to_string(i)).c_str(), kBlock, kIn, "69", nullptr, {{"protocol", 6}}));
    }
    rules.push_back(rule("disabled", kBlock, kIn, "69", nullptr, {{"enabled", false}}));
    rules.push_back(rule("last", kBlock, kIn, "69,4011"));
    useMachine({{"firewall", firewallOn(rules)}});

    std::FILE* trace = std::tmpfile();
    ASSERT_NE(trace, nullptr);
    // The stream is handed over for this one call and taken back right after it, before fclose, so
    // that nothing can write to a closed file.
    setFirewallTraceStream(trace);
    TroubleshootState state;
    const CheckResult r = checkFirewall(state);
    setFirewallTraceStream(nullptr);

    EXPECT_EQ(r.status, L"Firewall Blocked the PXE Server");
    EXPECT_EQ(rowTexts(state.blockingRules), (Rows{"last|UDP|Domain, Private|69||Inbound Rule",
                                                   "last|UDP|Domain, Private|4011||Inbound Rule"}));
    // C requires a repositioning call between writing to a stream and reading from it; this one
    // also goes back to the start.
    std::rewind(trace);
    // One MiB is ample: 10002 trace lines of 23 bytes are about 230 KB. The string is then cut to
    // the number of bytes actually read.
    std::string text(1 << 20, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), trace));
    std::fclose(trace);
    std::string expected;
    // 5000 TCP rules and the last rule make 5001 enabled ones, each traced for two ports, so 10002
    // lines. The TCP rules are traced although their protocol excludes them, and the disabled rule
    // is not. Since a blocking rule is found, no allow query follows that would double the output.
    for (int i = 0; i < 5001 * 2; ++i) { // every enabled rule, once per port, in the block query only
        expected += "Enabled:          TRUE\n";
    }
    EXPECT_EQ(text, expected);
}

} // namespace
