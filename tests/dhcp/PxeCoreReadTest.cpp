/*
 * Checks how CPxeCore::EnumSubnets fills scopeOptions from a fake DHCP server, which records each
 * call and can be told to fail chosen ones. A read first pages through the subnets, then reads the
 * server level and each scope in turn, asking for the policy options of the three architectures
 * before the plain ones. The tests compare the resulting map, the recorded calls and the log,
 * since each shows something the others can't: values, order and failures. The fake server here
 * demands no user, so no logon comes first. Several tests also check that the buffers handed out
 * by the API have been released.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>

#include "FakeDhcpServer.h"
#include "LogCapture.h"
#include "dhcp/PxeCore.h"

namespace {

using dhcpsapi::OptionScopeType;
using testsupport::FakeDhcpServer;
using testsupport::Ip;
using testsupport::LogCapture;
using testsupport::RecordedCall;

// The three policy names are what the engine asks the server for, so they must match its own
// spelling exactly. They stand for ArchLegacy, ArchUefiX86 and ArchUefiX64, which are 1, 2 and 3.
const std::wstring kLegacy = L"PXEClient (BIOS x86 & x64)";
const std::wstring kX86 = L"PXEClient (UEFI x86)";
const std::wstring kX64 = L"PXEClient (UEFI x64)";
// The rulers that frame a failure report in the log. The line breaks at the start of this one and
// at the end of kS2 belong to the logged text and are compared too.
const std::wstring kS1 = L"\n\n------------------------------------------------------------------------------"
                         L"----------------------------";
const std::wstring kS2 = L"----------------------------------------------------------------------------------"
                         L"-------------------------\n";

// The kind is 0 for a value that arrived as text and 1 for one that arrived as an IP address.
OptionSetting Setting(std::uint32_t id, const std::wstring& name, const std::wstring& value, int kind,
                      const std::wstring& policy, BootArch arch) {
    return OptionSetting{id, name, value, kind, policy, arch};
}

class PxeCoreRead : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::StartTestLogger();
        dhcpsapi::RegisterModule();
        dhcpsapi::SetDhcpServerBackend(server);
        // The functions are bound at this call, so the module has to be registered first. Later
        // changes to the registered exports do not reach this engine.
        engine.LoadDhcpApi();
        engine.dhcpServerIp = L"10.0.0.1";
    }
    void TearDown() override {
        dhcpsapi::SetDhcpServerBackend(nullptr);
        // Puts the full export table back, because one test registers a module that lacks a
        // function.
        dhcpsapi::RegisterModule();
    }

    // A new rule replaces the previous one and stays in force until it is replaced or
    // server->inject is set to null.
    void failWhen(std::function<bool(const RecordedCall&)> match, win::DWORD code) {
        server->failWhen(std::move(match), code);
    }

    std::shared_ptr<FakeDhcpServer> server = std::make_shared<FakeDhcpServer>();
    CPxeCore engine;
};

TEST_F(PxeCoreRead, ReadsServerLevelAndEveryScope) {
    const auto scopeA = Ip(10, 1, 0, 0);
    const auto scopeB = Ip(9, 0, 0, 0);
    // The lower address comes first here so that the server's order differs from the text order of
    // the map keys.
    server->subnets = {scopeB, scopeA};
    server->addPolicy(kLegacy, true, 0);
    server->setText(kLegacy, true, 0, 67, L"boot\\pxeboot.n12");
    server->setText(kLegacy, true, 0, 66, L"10.0.0.5");
    server->setText(L"", true, 0, 67, L"server.default");
    server->addPolicy(kX64, false, scopeA);
    server->setText(kX64, false, scopeA, 67, L"EFI\\Boot\\bootx64.efi");
    server->setText(kX64, false, scopeA, 66, L"10.0.0.6");
    // A plain address for option 66, beside the text value the x64 policy has for the same option.
    // Both are kept as separate settings, told apart by policy and architecture.
    server->setAddress(false, scopeA, 66, Ip(10, 0, 0, 7));

    ASSERT_EQ(engine.EnumSubnets(), 0u);
    EXPECT_FALSE(engine.policiesUnavailable);

    // Settings are listed in reading order: policies by architecture, 67 before 66 in each, and
    // the plain options last. The plain 66 is not set at server level, so it adds no entry.
    const std::vector<OptionSetting> serverLevel = {
        Setting(67, L"Boot File Name", L"boot\\pxeboot.n12", 0, kLegacy, ArchLegacy),
        Setting(66, L"TFTP Server Name", L"10.0.0.5", 0, kLegacy, ArchLegacy),
        Setting(67, L"Boot File Name", L"server.default", 0, L"", ArchNone),
    };
    const std::vector<OptionSetting> scope = {
        Setting(67, L"Boot File Name", L"EFI\\Boot\\bootx64.efi", 0, kX64, ArchUefiX64),
        Setting(66, L"TFTP Server Name", L"10.0.0.6", 0, kX64, ArchUefiX64),
        Setting(66, L"TFTP Server Name", L"10.0.0.7", 1, L"", ArchNone),
    };
    // The size is checked before the lookups below, because indexing the map adds a missing key
    // and would hide a scope that was never read.
    ASSERT_EQ(engine.scopeOptions.size(), 3u);
    EXPECT_EQ(engine.scopeOptions[L"10.0.0.1"], serverLevel);
    EXPECT_EQ(engine.scopeOptions[L"10.1.0.0"], scope);
    EXPECT_TRUE(engine.scopeOptions[L"9.0.0.0"].empty());
    EXPECT_EQ(engine.scopeOptions.begin()->first, L"10.0.0.1");
    EXPECT_EQ(dhcpsapi::OutstandingAllocations(), 0u);

    // What each policy read passed: flags 0, no vendor, the policy of each architecture in
    // turn, 67 before 66 (66 only after a 67 that was read), the global scope for the server
    // and the subnet address for a scope.
    using Read = std::tuple<OptionScopeType, win::DWORD, std::wstring, win::DWORD>;
    const auto G = OptionScopeType::Global;
    const auto S = OptionScopeType::Subnet;
    const std::vector<Read> expected = {
        {G, 0, kLegacy, 67},      {G, 0, kLegacy, 66},   {G, 0, kX86, 67},      {G, 0, kX64, 67},
        {S, scopeB, kLegacy, 67}, {S, scopeB, kX86, 67}, {S, scopeB, kX64, 67}, {S, scopeA, kLegacy, 67},
        {S, scopeA, kX86, 67},    {S, scopeA, kX64, 67}, {S, scopeA, kX64, 66},
    };
    std::vector<Read> reads;
    for (const RecordedCall* c : server->callsOf("V4GetOptionValue")) {
        EXPECT_EQ(c->server, L"10.0.0.1");
        EXPECT_EQ(c->flags, 0u);
        EXPECT_EQ(c->vendorName, L"");
        reads.emplace_back(c->scope.scopeType, c->scope.subnetAddress, c->policyName, c->optionId);
    }
    EXPECT_EQ(reads, expected);
    const auto plain = server->callsOf("GetOptionValue");
    // Two plain reads for each of the three places. Unlike a policy's 66, the plain 66 is read
    // even when the 67 is not set, as in 10.1.0.0.
    ASSERT_EQ(plain.size(), 6u);
    EXPECT_EQ(plain[0]->scope.scopeType, OptionScopeType::Global);
    EXPECT_EQ(plain[2]->scope.subnetAddress, scopeB);
    EXPECT_EQ(plain[4]->optionId, 67u);
    EXPECT_EQ(plain[5]->optionId, 66u);
}

TEST_F(PxeCoreRead, PoliciesUnavailableIsSetByEachCauseAndResetByTheNextRead) {
    server->subnets = {Ip(10, 1, 0, 0), Ip(10, 2, 0, 0)};
    server->setText(L"", false, Ip(10, 1, 0, 0), 67, L"EFI\\Boot\\bootx64.efi");

    // An unbound policy read: no policy call at all, plain options still read everywhere.
    win::ModuleExports exports = dhcpsapi::ModuleExports();
    // Only the policy function is removed, so loading still succeeds for the rest and the engine
    // must cope with one missing binding.
    exports.erase("DhcpV4GetOptionValue");
    win::RegisterModule(L"dhcpsapi.dll", exports);
    {
        // A new engine is needed because binding happens in LoadDhcpApi; the fixture's engine
        // already holds the full set.
        CPxeCore unbound;
        unbound.LoadDhcpApi();
        unbound.dhcpServerIp = L"10.0.0.1";
        ASSERT_EQ(unbound.EnumSubnets(), 0u);
        EXPECT_TRUE(unbound.policiesUnavailable);
        EXPECT_TRUE(server->callsOf("V4GetOptionValue").empty());
        // Server level and two scopes, each with a 67 and a 66, give six.
        EXPECT_EQ(server->callsOf("GetOptionValue").size(), 6u);
        EXPECT_EQ(unbound.scopeOptions.size(), 3u);
    }

    // A server without policy support: one policy call answers 1745, no other is made.
    server->calls.clear();
    server->policySupport = false;
    // This engine was bound before the export was removed, so it can still make the policy call
    // and learn from the answer that policies are not supported.
    ASSERT_EQ(engine.EnumSubnets(), 0u);
    EXPECT_TRUE(engine.policiesUnavailable);
    // The single call is the first policy read at server level. Its answer holds for the rest of
    // this read, so the later architectures and both scopes skip their policy calls.
    EXPECT_EQ(server->callsOf("V4GetOptionValue").size(), 1u);
    EXPECT_EQ(engine.scopeOptions[L"10.1.0.0"].size(), 1u);

    // The next read starts afresh.
    server->calls.clear();
    server->policySupport = true;
    ASSERT_EQ(engine.EnumSubnets(), 0u);
    EXPECT_FALSE(engine.policiesUnavailable);
    // Three places times three policies. No 66 follows, since that needs a 67 that was read.
    EXPECT_EQ(server->callsOf("V4GetOptionValue").size(), 9u); // each 67 read answers 20111
}

// A server lists its subnets a page of at most 1000 at a time; every page is read, in the
// server's order, and a page that fails fails the whole read.
TEST_F(PxeCoreRead, EveryPageOfSubnetsIsRead) {
    server->policySupport = false; // one plain read pair per scope keeps the log short
    for (unsigned i = 0; i < 2500; ++i) {
        server->subnets.push_back(Ip(10 + i % 7, i >> 8, i & 255, 0)); // not in text order
    }
    LogCapture log;
    ASSERT_EQ(engine.EnumSubnets(), 0u);
    EXPECT_EQ(engine.lastReadResult, 0u);
    std::vector<win::DWORD> handles;
    for (const RecordedCall* c : server->callsOf("EnumSubnets")) {
        handles.push_back(c->resumeHandle);
    }
    // Three calls fetch pages of 1000, 1000 and 500, each later call resuming where the previous
    // page ended. A fourth call would show up here.
    EXPECT_EQ(handles, (std::vector<win::DWORD>{0, 1000, 2000}));
    // One entry for each of the 2500 scopes and one for the server level.
    EXPECT_EQ(engine.scopeOptions.size(), 2501u);
    std::vector<win::DWORD> readOrder;
    for (const RecordedCall* c : server->callsOf("GetOptionValue")) {
        // Counting only the subnet reads of option 67 gives one entry per scope and leaves out the
        // server level. The order has to come from the call record, as the map does not keep it.
        if (c->optionId == 67 && c->scope.scopeType == OptionScopeType::Subnet) {
            readOrder.push_back(c->scope.subnetAddress);
        }
    }
    EXPECT_EQ(readOrder, server->subnets);
    EXPECT_EQ(log.countContaining(L"Error in retrieving subnets"), 0u);
    EXPECT_EQ(dhcpsapi::OutstandingAllocations(), 0u);
}

// Subnets are enumerated completely before any option is read, so a failed or empty enumeration
// leaves the map empty, without even a server-level entry. An empty list still returns 0 but is
// logged at error level.
TEST_F(PxeCoreRead, FailedEnumerationLeavesNoScopes) {
    struct Case {
        const char* name;
        std::size_t subnets;
        std::function<bool(const RecordedCall&)> fails;
        win::DWORD result;
        // Counts calls of every kind, so an option read after the enumeration would also raise it.
        std::size_t calls;
        const wchar_t* line;
    };
    const auto enumeration = [](const RecordedCall& call) { return call.op == "EnumSubnets"; };
    // The first page is asked for with handle 0, so a nonzero handle picks out the later pages.
    const auto secondPage = [](const RecordedCall& call) {
        return call.op == "EnumSubnets" && call.resumeHandle != 0;
    };
    // With 1500 subnets the first page of 1000 succeeds and the second call fails. The 1000
    // already received are dropped rather than read as a partial list.
    const Case cases[] = {
        {"server unreachable", 2, enumeration, 1722, 1,
         L"CPxeCore::EnumSubnets() Error in retrieving subnets in DHCP. Return Code(1722)"},
        {"the second page fails", 1500, secondPage, 1722, 2,
         L"CPxeCore::EnumSubnets() Error in retrieving subnets in DHCP. Return Code(1722)"},
        {"no subnet", 0, nullptr, 0, 1, L"CPxeCore::EnumSubnets() DHCP server has no defined subnets.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->calls.clear();
        server->subnets.clear();
        for (std::size_t i = 0; i < c.subnets; ++i) {
            server->subnets.push_back(
                Ip(10, static_cast<unsigned>(i >> 8), static_cast<unsigned>(i & 255), 0));
        }
        if (c.fails) {
            failWhen(c.fails, win::RPC_S_SERVER_UNAVAILABLE);
        } else {
            // Removes the rule left by the previous case, which would otherwise make this
            // enumeration fail as well.
            server->inject = nullptr;
        }
        // An entry from an imagined earlier read. It must be gone even when the new read fails, so
        // old data is not mistaken for current data.
        engine.scopeOptions[L"stale"] = {};
        LogCapture log;
        EXPECT_EQ(engine.EnumSubnets(), c.result);
        EXPECT_EQ(engine.lastReadResult, c.result);
        EXPECT_TRUE(engine.scopeOptions.empty());
        EXPECT_EQ(server->calls.size(), c.calls); // nothing read after the enumeration
        EXPECT_TRUE(
            log.containsSequence({{L"info", L"CPxeCore::EnumSubnets() Start Retrieve EnumSubnets in DHCP "
                                            L"Server"},
                                  {L"error", c.line}}))
            << log.dump();
        EXPECT_EQ(dhcpsapi::OutstandingAllocations(), 0u);
    }
}

// A single failed option read costs only its own setting: the remaining reads go on and
// EnumSubnets still returns 0.
TEST_F(PxeCoreRead, AReadThatFailsHalfWayKeepsWhatWasRead) {
    const auto scope = Ip(10, 1, 0, 0);
    server->subnets = {scope};
    for (const std::wstring& p : {kLegacy, kX86, kX64}) {
        server->addPolicy(p, false, scope);
        server->setText(p, false, scope, 67, L"file of " + p);
        server->setText(p, false, scope, 66, L"10.0.0.5");
    }
    server->setText(L"", false, scope, 66, L"10.0.0.9");
    // The x86 policy's TFTP read and the plain boot-file read fail.
    failWhen(
        [](const RecordedCall& c) {
            // The policy failure is limited to the subnet, while the plain 67 fails at server
            // level too. The rule stays active for the direct calls further down.
            return (c.op == "V4GetOptionValue" && c.policyName == kX86 && c.optionId == 66 &&
                    c.scope.scopeType == OptionScopeType::Subnet) ||
                   (c.op == "GetOptionValue" && c.optionId == 67);
        },
        win::RPC_S_CALL_FAILED);

    EXPECT_EQ(engine.EnumSubnets(), 0u);
    const std::vector<OptionSetting>& got = engine.scopeOptions[L"10.1.0.0"];
    std::vector<std::pair<BootArch, std::uint32_t>> seen;
    for (const OptionSetting& s : got) {
        seen.emplace_back(s.arch, s.optionId);
    }
    // The first number is the architecture. The x86 policy keeps its 67 without a 66, and the
    // plain options, listed as 0, keep the 66 although the 67 before it failed.
    EXPECT_EQ(seen, (std::vector<std::pair<BootArch, std::uint32_t>>{
                        {1, 67}, {1, 66}, {2, 67}, {3, 67}, {3, 66}, {0, 66}}));
    // Called directly, the method does report the failed x86 TFTP read, as -1; EnumSubnets does
    // not pass that on. The entry x is just scratch space for the output.
    EXPECT_EQ(
        engine.RetrieveConfigurationFromSubnetPolicies(L"10.1.0.0", ArchUefiX86, engine.scopeOptions[L"x"]),
        -1);
    // Capture starts after the call above, so its failure report is not among the entries compared
    // below.
    LogCapture log;
    // Only architectures 1 to 3 have a policy. Both 4 and 0, just outside that range, give -1 and
    // one log line each, with no failure report from a read.
    EXPECT_EQ(engine.RetrieveConfigurationFromSubnetPolicies(L"10.1.0.0", 4, engine.scopeOptions[L"x"]), -1);
    EXPECT_EQ(engine.RetrieveConfigurationFromServerPolicies(0, engine.scopeOptions[L"x"]), -1);
    EXPECT_EQ(log.entries(), (std::vector<testsupport::LogEntry>{{L"error", L"Unknown boot name"},
                                                                 {L"error", L"Unknown boot name"}}));
    // The plain read returns 0 although its 67 still fails, because the 66 read after it succeeds.
    EXPECT_EQ(
        engine.RetrieveConfigurationFromServerForSingleBoot(false, "10.1.0.0", engine.scopeOptions[L"x"]),
        0u);
    EXPECT_EQ(dhcpsapi::OutstandingAllocations(), 0u);
}

// Each case makes one read fail with one code and compares the report the engine logs, text and
// level. The wording differs between the server, scope and plain paths, so a change to one path
// should affect only its own cases.
TEST_F(PxeCoreRead, FailedReadsLogTheirReport) {
    using Lines = std::vector<testsupport::LogEntry>;
    const std::wstring srv = L"CPxeCore::RetrieveConfigurationFromServerPolicies() ";
    const std::wstring sub = L"CPxeCore::RetrieveConfigurationFromSubnetPolicies() ";
    // Ends in a space, which d2 below leaves out. The scope policy's 66 report uses the form
    // without it, and the comparison includes that space.
    auto d = [](int code) {
        return L"Failed to retrieve the configuration details. Code: " + std::to_wstring(code) + L" ";
    };
    auto d2 = [](int code) {
        return L"Failed to retrieve the configuration details. Code: " + std::to_wstring(code);
    };
    struct Case {
        const char* name;
        std::string op;
        // True selects the server-level read, false the one for the subnet.
        bool global;
        win::DWORD option;
        win::DWORD code;
        Lines lines;
    };
    // Code 1745 is special only on the server's 67 read, where it means no policy support and the
    // report gives no cause; on 66 it is explained like other codes. The scope's 66 report puts
    // its summary line before the ruler, while the others begin with the ruler. Levels differ too:
    // an unlisted code on 67 is an error for the server but info for a scope. Spacing and spelling
    // must match the engine's text.
    const Case cases[] = {
        {"server policy 67, no policy",
         "V4GetOptionValue",
         true,
         67,
         20111,
         {{L"info", kS1},
          {L"info", srv + d(20111)},
          {L"info", d(20111) + L"Cause: No Policies configured "},
          {L"info", kS2}}},
        {"server policy 67, no scope",
         "V4GetOptionValue",
         true,
         67,
         20005,
         {{L"info", kS1},
          {L"info", srv + d(20005)},
          {L"info", d(20005) + L"Cause: Specified Scope does not exist on the DHCP server"},
          {L"info", kS2}}},
        {"server policy 67, other",
         "V4GetOptionValue",
         true,
         67,
         1722,
         {{L"info", kS1},
          {L"info", srv + d(1722)},
          {L"error", d(1722) + L"Cause: The RPC server is unavailable."},
          {L"info", kS2}}},
        {"server policy 67, no policy support",
         "V4GetOptionValue",
         true,
         67,
         1745,
         {{L"info", kS1}, {L"info", srv + d(1745)}, {L"info", kS2}}},
        {"server policy 66, no policy",
         "V4GetOptionValue",
         true,
         66,
         20111,
         {{L"info", kS1},
          {L"info", srv + d(20111)},
          {L"info", d(20111) + L"No Policies configured "},
          {L"info", kS2}}},
        {"server policy 66, 1745 is an ordinary code",
         "V4GetOptionValue",
         true,
         66,
         1745,
         {{L"info", kS1},
          {L"info", srv + d(1745)},
          {L"info", d(1745) + L"Cause: The procedure number is out of range."},
          {L"info", kS2}}},
        {"scope policy 67, no scope",
         "V4GetOptionValue",
         false,
         67,
         20005,
         {{L"info", kS1},
          {L"info", sub + d(20005)},
          {L"info", d(20005) + L"Cause: Specified Scope does not exist on the DHCP server"},
          {L"info", kS2}}},
        {"scope policy 67, other",
         "V4GetOptionValue",
         false,
         67,
         5,
         {{L"info", kS1},
          {L"info", sub + d(5)},
          {L"info", d(5) + L"Cause: Access is denied."},
          {L"info", kS2}}},
        {"scope policy 66, no policy",
         "V4GetOptionValue",
         false,
         66,
         20111,
         {{L"info", sub + d2(20111)},
          {L"info", kS1},
          {L"info", d2(20111) + L"Cause: No Policies configured "},
          {L"info", kS2}}},
        {"scope policy 66, no scope",
         "V4GetOptionValue",
         false,
         66,
         20005,
         {{L"info", sub + d2(20005)},
          {L"info", kS1},
          {L"info", d2(20005) + L"Cause:Specified Scope does not exist on the DHCP server "},
          {L"info", kS2}}},
        {"scope policy 66, other",
         "V4GetOptionValue",
         false,
         66,
         5,
         {{L"info", sub + d2(5)}, {L"info", kS1}, {L"error", L"Cause : Access is denied."}, {L"info", kS2}}},
        {"plain 67, no scope",
         "GetOptionValue",
         false,
         67,
         20005,
         {{L"info", kS1},
          {L"info", L"Failed to retrieve the Boot Filename value from the DHCP server"},
          {L"info", L"\nGiven Scope not Present in the server"},
          {L"info", kS2},
          {L"info",
           L"CPxeCore::RetrieveConfigurationFromServerForSingleBoot() retrieving boot file name Return "
           L"Code(20005)"}}},
        {"plain 66, not set",
         "GetOptionValue",
         true,
         66,
         2,
         {{L"info", kS1},
          {L"info", L"Failed to retrieve the TFTP Server's value from the DHCP server"},
          {L"info", kS2},
          {L"info",
           L"CPxeCore::RetrieveConfigurationFromServerForSingleBoot() retrieveing tftp server value Return "
           L"Code(2)"}}},
    };
    // Every option is set in every place, with and without a policy, so the injected failure is
    // the only one. The 67 values also matter for the 66 cases, since a policy's 66 is read only
    // after its 67 succeeded.
    server->subnets = {Ip(10, 1, 0, 0)};
    for (const std::wstring& p : {kLegacy, kX86, kX64}) {
        server->addPolicy(p, true, 0);
        server->addPolicy(p, false, Ip(10, 1, 0, 0));
        for (win::DWORD option : {66u, 67u}) {
            server->setText(p, true, 0, option, L"v");
            server->setText(p, false, Ip(10, 1, 0, 0), option, L"v");
            server->setText(L"", true, 0, option, L"v");
            server->setText(L"", false, Ip(10, 1, 0, 0), option, L"v");
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the legacy policy's read (or the plain read) fails.
        failWhen(
            [&c](const RecordedCall& call) {
                // Comparing the two booleans matches the server level when global is true and the
                // subnet when it is false. The policy name is checked only for policy calls.
                return call.op == c.op && call.optionId == c.option &&
                       (call.scope.scopeType == OptionScopeType::Global) == c.global &&
                       (call.op == "GetOptionValue" || call.policyName == kLegacy);
            },
            c.code);
        LogCapture log;
        // The result is ignored, as a failed option read does not make the enumeration fail; the
        // log is what counts here.
        engine.EnumSubnets();
        EXPECT_TRUE(log.containsSequence(c.lines)) << log.dump();
    }
}

// Calls the conversion directly on a hand-made value, without the server. Only an address gives
// kind 1; text, numbers and bytes all become strings of kind 0.
TEST_F(PxeCoreRead, FillOptionSettingTakesTheLastElement) {
    struct Case {
        const char* name;
        std::vector<dhcpsapi::OptionDataElement> elements;
        std::wstring value;
        int kind;
    };
    using dhcpsapi::OptionDataType;
    auto text = [](const std::wstring& t) {
        dhcpsapi::OptionDataElement e;
        e.type = OptionDataType::String;
        e.text = t;
        return e;
    };
    // Addresses and plain numbers share the number field, so the type decides whether it is
    // written dotted or in decimal.
    auto ip = [](win::DWORD v) {
        dhcpsapi::OptionDataElement e;
        e.type = OptionDataType::IpAddress;
        e.number = v;
        return e;
    };
    dhcpsapi::OptionDataElement number;
    number.type = OptionDataType::DWord;
    number.number = 4011;
    dhcpsapi::OptionDataElement bytes;
    bytes.type = OptionDataType::Binary;
    bytes.binary = {0x0A, 0xFF};
    // With an address followed by text, the text replaces both the value and the kind, giving
    // later and 0. Bytes become two uppercase digits each, so 0A keeps its leading zero.
    const Case cases[] = {
        {"string", {text(L"boot\\x.efi")}, L"boot\\x.efi", 0},
        {"address", {ip(Ip(10, 0, 0, 5))}, L"10.0.0.5", 1},
        {"last element wins", {ip(Ip(10, 0, 0, 5)), text(L"later")}, L"later", 0},
        {"no element keeps the value", {}, L"before", 7},
        {"number in decimal", {number}, L"4011", 0},
        {"bytes in hexadecimal", {bytes}, L"0AFF", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dhcpsapi::OptionValue value;
        value.optionId = 66;
        value.value.elements = c.elements;
        OptionSetting s;
        s.value = L"before";
        // No conversion here yields 7, so finding it afterwards proves the kind was left alone
        // when there is no element.
        s.valueKind = 7;
        engine.FillOptionSetting(&value, s);
        // The number and name come from the option itself, so they are filled in even when the
        // element list is empty.
        EXPECT_EQ(s.optionId, 66u);
        EXPECT_EQ(s.optionName, L"TFTP Server Name");
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(s.valueKind, c.kind);
    }
}

} // namespace
