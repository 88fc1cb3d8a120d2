/*
 * Checks what CPxeCore writes to a DHCP server when a scope is set up for a boot architecture.
 * Calls go through the registered dhcpsapi module to a fake server that records them, can be told
 * to fail chosen ones, and keeps the resulting classes, policies and option values. Tests look at
 * the recorded calls, at the stored state, at the log, or at the scope as PopulateScopes reads it
 * back. Two ways of writing are covered: a vendor class and policy per architecture, and plain
 * scope options when the server or the library offers no policies. The fixture must attach the
 * fake and bind the entry points before an update is made.
 */
#include <gtest/gtest.h>

#include <memory>

#include "FakeDhcpServer.h"
#include "LogCapture.h"
#include "dhcp/PxeCore.h"
#include "dhcp/ScopeClassifier.h"

namespace {

using dhcpsapi::OptionDataType;
using dhcpsapi::OptionScopeType;
using testsupport::FakeDhcpServer;
using testsupport::Ip;
using testsupport::LogCapture;
using testsupport::RecordedCall;

// Each name serves both as the vendor class and as the policy made for it, and textOf looks values
// up by it. They must match the engine's own text exactly.
const std::wstring kLegacy = L"PXEClient (BIOS x86 & x64)";
const std::wstring kX86 = L"PXEClient (UEFI x86)";
const std::wstring kX64 = L"PXEClient (UEFI x64)";
const win::DWORD kScope = Ip(10, 1, 0, 0);
// What an update returns for an architecture it does not know. As a DWORD, -1 is 0xFFFFFFFF.
constexpr win::DWORD kFailed = static_cast<win::DWORD>(-1);

// Copies the characters without the terminating null, as the class data and the policy condition
// are expected to hold them.
std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

ScopeUpdateRequest Request(const std::wstring& scope, BootArch arch) {
    ScopeUpdateRequest r;
    r.scopeIp = scope;
    r.arch = arch;
    return r;
}

// The fake server is shared with the module's backend, while the engine belongs to the test. A
// test that needs other bindings makes its own engine, since this one is bound in SetUp.
class PxeCoreWrite : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::StartTestLogger();
        dhcpsapi::RegisterModule();
        dhcpsapi::SetDhcpServerBackend(server);
        server->subnets = {kScope};
        // Must follow RegisterModule, because the entry points are looked up in the module
        // registered at that moment.
        engine.LoadDhcpApi();
        // This address also marks the server-level row: a request whose scopeIp equals it is
        // written as global, not to a subnet.
        engine.dhcpServerIp = L"10.0.0.1";
        engine.pxeIp = L"10.0.0.5";
    }
    void TearDown() override {
        // The backend is shared, so it is taken away here; otherwise calls made by a later test
        // could still reach this test's server.
        dhcpsapi::SetDhcpServerBackend(nullptr);
        dhcpsapi::RegisterModule();
    }

    void failWhen(std::function<bool(const RecordedCall&)> match, win::DWORD code) {
        server->failWhen(std::move(match), code);
    }

    // Lists the subnets first and then classifies them, so the result comes from the reading code
    // and not from the fake's tables. A failed listing is reported but does not stop the helper.
    ScopeConfiguration readBack(const std::wstring& key) {
        EXPECT_EQ(engine.EnumSubnets(), 0u);
        ScopeMap map;
        // The counters are needed only to make the call; the result is taken from the map alone.
        std::int32_t f = 0, p = 0, n = 0;
        PopulateScopes(engine, {map, f, p, n}, L"test.cpp", 1, nullptr);
        return map[key];
    }

    std::shared_ptr<FakeDhcpServer> server = std::make_shared<FakeDhcpServer>();
    CPxeCore engine;
};

TEST_F(PxeCoreWrite, EachArchitectureGetsClassPolicyAndTwoValues) {
    for (BootArch arch : {ArchLegacy, ArchUefiX86, ArchUefiX64}) {
        EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", arch)), 0u);
    }
    // The data text is expected in three places: widened as the class comment, and as raw bytes in
    // both the class data and the policy condition.
    struct Row {
        std::wstring name;
        std::string data;
        std::wstring description;
        std::wstring bootFile;
    };
    // The rows stand in the order of the architectures in the loop above, because the recorded
    // calls are matched to them by position.
    const Row rows[] = {
        {kLegacy, "PXEClient:Arch:00000", L"Delivers the correct bootfile for BIOS machines",
         L"boot\\pxeboot.n12"},
        {kX86, "PXEClient:Arch:00006", L"Delivers the correct bootfile for (UEFI x86) machines",
         L"EFI\\Boot\\bootia32.efi"},
        {kX64, "PXEClient:Arch:00007", L"Delivers the correct bootfile for (UEFI x64)",
         L"EFI\\Boot\\bootx64.efi"},
    };
    // callsOf hands out pointers to recorded calls, so they are checked before the server is used
    // again.
    const auto classCalls = server->callsOf("CreateClass");
    const auto policyCalls = server->callsOf("V4CreatePolicy");
    const auto valueCalls = server->callsOf("V4SetOptionValue");
    // The counts are asserted because the loop below indexes by them: three architectures with two
    // option values each make six.
    ASSERT_EQ(classCalls.size(), 3u);
    ASSERT_EQ(policyCalls.size(), 3u);
    ASSERT_EQ(valueCalls.size(), 6u);
    // With policies available, the plain option call must not be used at all; it would set a value
    // for clients of every kind.
    EXPECT_TRUE(server->callsOf("SetOptionValue").empty());
    for (std::size_t i = 0; i < 3; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(i);
        const dhcpsapi::ClassInfo& c = classCalls[i]->classInfo;
        EXPECT_EQ(classCalls[i]->server, L"10.0.0.1");
        EXPECT_EQ(c.className, row.name);
        EXPECT_EQ(c.classComment, std::wstring(row.data.begin(), row.data.end()));
        EXPECT_EQ(c.classDataLength, 20u);
        EXPECT_EQ(c.classData, Bytes(row.data)); // 20 bytes, no terminator
        EXPECT_EQ(c.isVendor, 1);
        EXPECT_EQ(c.flags, 3u);

        const dhcpsapi::Policy& p = policyCalls[i]->policy;
        EXPECT_EQ(p.policyName, row.name);
        // A scope policy names its subnet and is not global; the server-level test below expects
        // the reverse.
        EXPECT_EQ(p.isGlobalPolicy, 0);
        EXPECT_EQ(p.subnet, kScope);
        EXPECT_EQ(p.processingOrder, 0u);
        EXPECT_EQ(p.description, row.description);
        EXPECT_EQ(p.enabled, 1);
        EXPECT_TRUE(p.ranges.empty());
        ASSERT_EQ(p.conditions.size(), 1u);
        const dhcpsapi::PolicyCondition& cond = p.conditions[0];
        EXPECT_EQ(cond.parentExpr, 0u);
        EXPECT_EQ(cond.type, dhcpsapi::PolicyAttributeType::Option);
        // Option 60 is the vendor class a client sends. PXE clients add more after the
        // architecture number, so the policy compares the beginning only; an equality test on
        // these 20 bytes would miss them.
        EXPECT_EQ(cond.optionId, 60u);
        EXPECT_EQ(cond.subOptionId, 0u);
        EXPECT_EQ(cond.vendorName, L"");
        EXPECT_EQ(cond.comparator, dhcpsapi::PolicyComparator::BeginsWith);
        EXPECT_EQ(cond.value, Bytes(row.data));
        EXPECT_EQ(cond.valueLength, 20u);
        // A single condition under a single OR expression, so that one match is enough for the
        // policy to apply.
        ASSERT_EQ(p.expressions.size(), 1u);
        EXPECT_EQ(p.expressions[0].parentExpr, 0u);
        EXPECT_EQ(p.expressions[0].op, dhcpsapi::PolicyOperator::Or);

        for (std::size_t k = 0; k < 2; ++k) {
            // Each architecture owns two neighbouring calls, boot file (67) first and TFTP server
            // (66) second. For i = 2 and k = 1 this is call 5, the TFTP server of the x64 policy.
            const RecordedCall& v = *valueCalls[2 * i + k];
            EXPECT_EQ(v.flags, 0u);
            EXPECT_EQ(v.optionId, k == 0 ? 67u : 66u);
            EXPECT_EQ(v.policyName, row.name);
            EXPECT_EQ(v.vendorName, L"");
            EXPECT_EQ(v.scope.scopeType, OptionScopeType::Subnet);
            EXPECT_EQ(v.scope.subnetAddress, kScope);
            ASSERT_EQ(v.data.elements.size(), 1u);
            EXPECT_EQ(v.data.elements[0].type, OptionDataType::String);
            // Under a policy the TFTP server is written as text; the plain path in a later test
            // writes it as a numeric address.
            EXPECT_EQ(v.data.elements[0].text, k == 0 ? row.bootFile : L"10.0.0.5");
        }
    }
    const ScopeConfiguration shown = readBack(L"10.1.0.0");
    EXPECT_EQ(shown.state, ScopeFullyConfigured);
    EXPECT_EQ(shown.bootConfigurations, L"Legacy, UEFIx86, UEFIx64");
    // Three policies hold the same TFTP address, but it is shown once.
    EXPECT_EQ(shown.tftpServerNames, L"10.0.0.5");
}

// The requested address equals the engine's dhcpServerIp, so the policy becomes global with subnet
// 0 and its values go to the global scope.
TEST_F(PxeCoreWrite, ServerLevelRowMakesServerPoliciesAndGlobalValues) {
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.0.0.1", ArchUefiX64)), 0u);
    const auto policies = server->callsOf("V4CreatePolicy");
    ASSERT_EQ(policies.size(), 1u);
    EXPECT_EQ(policies[0]->policy.isGlobalPolicy, 1);
    EXPECT_EQ(policies[0]->policy.subnet, 0u);
    for (const RecordedCall* v : server->callsOf("V4SetOptionValue")) {
        EXPECT_EQ(v->scope.scopeType, OptionScopeType::Global);
    }
    // The loop above would also pass with no calls at all; this shows that the boot file really
    // arrived under the global policy.
    EXPECT_EQ(server->textOf(kX64, true, 0, 67), std::optional<std::wstring>(L"EFI\\Boot\\bootx64.efi"));
    const ScopeConfiguration shown = readBack(L"10.0.0.1");
    EXPECT_EQ(shown.isServerLevel, 1);
    EXPECT_EQ(shown.bootConfigurations, L"UEFIx64");
}

TEST_F(PxeCoreWrite, RepeatingAnUpdateSucceedsAndOverwritesValues) {
    ASSERT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", ArchLegacy)), 0u);
    // Changing the address between two otherwise equal updates is what makes an overwritten value
    // visible.
    engine.SetPxeIpAddress(L"10.0.0.8");
    LogCapture log;
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", ArchLegacy)), 0u);
    // The class and policy already exist the second time. The engine counts that as success and
    // goes on to the values, without making duplicates.
    EXPECT_EQ(server->classes.size(), 1u);
    EXPECT_EQ(server->policies.size(), 1u);
    EXPECT_EQ(server->textOf(kLegacy, false, kScope, 66), std::optional<std::wstring>(L"10.0.0.8"));
    EXPECT_TRUE(log.containsMessage(L"CPxeCore::CreateVendorClass() Success Ret Code(0)")) << log.dump();
    EXPECT_TRUE(log.containsMessage(L"CPxeCore::CreatePolicy() Success Ret Code(0)"));
    EXPECT_TRUE(log.containsMessage(L"CPxeCore::UpdateConfiguration() RetCode(0)"));
}

TEST_F(PxeCoreWrite, ServerWithoutPoliciesGetsPlainOptionsInTheSameCall) {
    // The fake now answers the policy call with 1745, RPC_S_PROCNUM_OUT_OF_RANGE, the code for a
    // procedure the server does not have. The engine takes it as a sign to use plain options, not
    // as a failure.
    server->policySupport = false;
    LogCapture log;
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", ArchUefiX64)), 0u);
    EXPECT_TRUE(engine.policiesUnavailable);
    EXPECT_EQ(server->classes.count(kX64), 1u); // the class made before the 1745 stays
    std::vector<std::string> ops;
    for (const RecordedCall& c : server->calls) {
        ops.push_back(c.op);
    }
    // The retry is part of the same change.
    EXPECT_EQ(ops, (std::vector<std::string>{"BeginChanges", "CreateClass", "V4CreatePolicy",
                                             "SetOptionValue", "SetOptionValue", "EndChanges"}));
    const auto plain = server->callsOf("SetOptionValue");
    // The plain path writes the TFTP server before the boot file, the reverse of the policy path,
    // and as a numeric address rather than text.
    EXPECT_EQ(plain[0]->optionId, 66u);
    ASSERT_EQ(plain[0]->data.elements.size(), 1u);
    EXPECT_EQ(plain[0]->data.elements[0].type, OptionDataType::IpAddress);
    EXPECT_EQ(plain[0]->data.elements[0].number, Ip(10, 0, 0, 5));
    EXPECT_EQ(plain[1]->optionId, 67u);
    EXPECT_EQ(plain[1]->data.elements[0].text, L"EFI\\Boot\\bootx64.efi");
    EXPECT_EQ(plain[1]->scope.subnetAddress, kScope);
    // One result line, from the retried call; no failure line.
    EXPECT_EQ(log.countContaining(L"CPxeCore::UpdateConfiguration() RetCode("), 1u) << log.dump();
    EXPECT_TRUE(log.containsMessage(L"CPxeCore::UpdateConfiguration() RetCode(0)"));
    EXPECT_EQ(log.countContaining(L"Failed to update the configuration in DHCP server"), 0u);

    // The server answering 1745 to the plain call too: no second retry.
    failWhen([](const RecordedCall& c) { return c.op == "SetOptionValue"; }, win::RPC_S_PROCNUM_OUT_OF_RANGE);
    // The first update left this flag set. Unless it is cleared, the update would go straight to
    // plain options and the retry would not be tested.
    engine.policiesUnavailable = false;
    server->calls.clear();
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", ArchUefiX64)), win::RPC_S_PROCNUM_OUT_OF_RANGE);
    // The first plain call fails and ends the update, so the boot file is not tried and no second
    // round begins.
    EXPECT_EQ(server->callsOf("SetOptionValue").size(), 1u);
}

// Plain options hold one value per scope for all clients, so the x64 boot file replaces the legacy
// one. The flag is set by hand, which makes the engine skip classes and policies from the start.
TEST_F(PxeCoreWrite, SingleBootKeepsTheLastArchitecture) {
    engine.policiesUnavailable = true;
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", ArchLegacy)), 0u);
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", ArchUefiX64)), 0u);
    EXPECT_TRUE(server->callsOf("CreateClass").empty());
    EXPECT_TRUE(server->callsOf("V4SetOptionValue").empty());
    EXPECT_EQ(server->textOf(L"", false, kScope, 67), std::optional<std::wstring>(L"EFI\\Boot\\bootx64.efi"));
    EXPECT_EQ(server->textOf(L"", false, kScope, 66), std::optional<std::wstring>(L"10.0.0.5"));

    // Read back from a server without policies, the scope serves 64-bit UEFI clients.
    server->policySupport = false;
    const ScopeConfiguration shown = readBack(L"10.1.0.0");
    EXPECT_EQ(shown.state, ScopeFullyConfigured);
    EXPECT_EQ(shown.bootConfigurations, L"UEFIx64");
}

TEST_F(PxeCoreWrite, UnknownArchitectureIsAFailureInBothModes) {
    LogCapture log;
    engine.policiesUnavailable = true;
    // In this mode the TFTP server is written before the architecture is looked at, so the update
    // fails with one value already on the server.
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", 4)), kFailed);
    EXPECT_EQ(server->textOf(L"", false, kScope, 66),
              std::optional<std::wstring>(L"10.0.0.5")); // stays written
    EXPECT_TRUE(log.containsSequence(
        {{L"error", L"\nERROR: Invalid configuration. Failed to update the configuration in dhcp server"},
         {L"error",
          L"CPxeCore::UpdateSingleBootConfiguration() ERROR: Invalid configuration. Failed to update the "
          L"configuration in dhcp server"}}))
        << log.dump();

    engine.policiesUnavailable = false;
    server->calls.clear();
    // The value 0 is refused although the legacy class data ends in 00000: BootArch has its own
    // numbering and must not be filled with the number a client sends. With policies the check
    // comes before any write.
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", 0)), kFailed);
    std::vector<std::string> ops;
    for (const RecordedCall& c : server->calls) {
        ops.push_back(c.op);
    }
    EXPECT_EQ(ops, (std::vector<std::string>{"BeginChanges", "EndChanges"})); // nothing written
}

// Each update is one change of the server, opened before its first write and made after its
// last; updates between BeginUpdate and EndUpdate make one change together.
TEST_F(PxeCoreWrite, UpdatesAreChangesOfTheServer) {
    // The flag of EndChanges tells a change that is made from one that is only closed, so it is
    // shown in the operation name. Without it both would look the same in the list.
    const auto opsSeen = [&] {
        std::vector<std::string> ops;
        for (const RecordedCall& c : server->calls) {
            ops.push_back(c.op == "EndChanges" && c.flags == 1 ? "EndChanges+commit" : c.op);
        }
        return ops;
    };
    const std::vector<std::string> oneArch = {"CreateClass", "V4CreatePolicy", "V4SetOptionValue",
                                              "V4SetOptionValue"};
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", ArchLegacy)), 0u);
    std::vector<std::string> expected = {"BeginChanges"};
    expected.insert(expected.end(), oneArch.begin(), oneArch.end());
    expected.push_back("EndChanges+commit");
    EXPECT_EQ(opsSeen(), expected);

    server->calls.clear();
    // While this update is open, the inner updates join its change instead of opening their own.
    // Three times four writes between one begin and one end make 14 recorded calls.
    EXPECT_EQ(engine.BeginUpdate(), 0u);
    for (BootArch arch : {ArchLegacy, ArchUefiX86, ArchUefiX64}) {
        EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", arch)), 0u);
    }
    EXPECT_EQ(server->callsOf("EndChanges").size(), 0u) << "nothing is made before EndUpdate";
    EXPECT_EQ(engine.EndUpdate(), 0u);
    expected = {"BeginChanges"};
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), oneArch.begin(), oneArch.end());
    }
    expected.push_back("EndChanges+commit");
    EXPECT_EQ(opsSeen(), expected);
    // The update was closed just above, so a second EndUpdate is refused with a code rather than
    // ignored.
    EXPECT_EQ(engine.EndUpdate(), win::ERROR_INVALID_PARAMETER) << "no update is open";
}

// A change the server cannot make fails the update that holds it, with its code and the
// update's failure lines; the steps that were answered are not reported as failed.
TEST_F(PxeCoreWrite, AChangeTheServerCannotMakeFailsTheUpdate) {
    // Only the closing call fails, so every write before it is answered with success. The rule
    // stays in force for the grouped updates further down.
    failWhen([](const RecordedCall& c) { return c.op == "EndChanges"; }, win::ERROR_RETRY);
    LogCapture log;
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", ArchUefiX64)), win::ERROR_RETRY);
    EXPECT_TRUE(log.containsSequence({{L"error", L"Failed to update the configuration in DHCP server"},
                                      {L"info", L"CPxeCore::UpdateConfiguration() RetCode(1237)"}}))
        << log.dump();
    // The architecture's steps went through, so blaming one of them in the log would mislead.
    EXPECT_EQ(log.countContaining(L"UpdateConfigurationForUefiX64() Failed"), 0u);

    LogCapture grouped;
    EXPECT_EQ(engine.BeginUpdate(), 0u);
    // Inside an open update the inner calls return 0 although the change will fail later. A caller
    // must therefore look at what EndUpdate returns; 1237 in the log is ERROR_RETRY.
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", ArchLegacy)), 0u);
    EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", ArchUefiX64)), 0u);
    EXPECT_EQ(engine.EndUpdate(), win::ERROR_RETRY);
    EXPECT_TRUE(grouped.containsSequence({{L"error", L"Failed to update the configuration in DHCP server"},
                                          {L"info", L"CPxeCore::EndUpdate() RetCode(1237)"}}))
        << grouped.dump();
    // One result line for each inner update, both reporting 0; the failure appears under EndUpdate
    // alone.
    EXPECT_EQ(grouped.countContaining(L"CPxeCore::UpdateConfiguration() RetCode(0)"), 2u);
}

TEST_F(PxeCoreWrite, UnboundEntriesAreNeverCalled) {
    // Without DhcpCreateClass nothing is bound, and nothing says so before a read.
    win::ModuleExports exports = dhcpsapi::ModuleExports();
    exports.erase("DhcpCreateClass");
    win::RegisterModule(L"dhcpsapi.dll", exports);
    // The fixture's engine was bound to the full module in SetUp, so the reduced module needs an
    // engine of its own.
    CPxeCore bare;
    bare.LoadDhcpApi();
    bare.dhcpServerIp = L"10.0.0.1";
    bare.pxeIp = L"10.0.0.5";
    // Loading leaves the flag false in this case, so the update itself has to notice the null
    // entry points. It then sets the flag and writes plain options instead of calling through
    // them.
    ASSERT_FALSE(bare.policiesUnavailable);
    EXPECT_EQ(bare.UpdateConfiguration(Request(L"10.1.0.0", ArchUefiX86)), 0u);
    EXPECT_TRUE(bare.policiesUnavailable);
    EXPECT_EQ(server->textOf(L"", false, kScope, 67),
              std::optional<std::wstring>(L"EFI\\Boot\\bootia32.efi"));
}

// Makes one step fail per case and checks the returned code, the log lines and what is left on the
// server. An update does not undo earlier steps, so a class made before the failure stays.
TEST_F(PxeCoreWrite, FailedStepsLogTheirLines) {
    using Lines = std::vector<testsupport::LogEntry>;
    const std::wstring denied = L"Access is denied.";
    // op and option together pick the failing call, with option 0 for calls that carry no option
    // id. single chooses the plain path. lines need not be the whole log; most cases list just the
    // lines that belong to their step.
    struct Case {
        const char* name;
        BootArch arch;
        bool single;
        std::string op;
        win::DWORD option;
        win::DWORD code;
        Lines lines;
        std::size_t classes; // what stays on the server
    };
    // classes is 0 when the class call itself fails or the plain path is used, and 1 when a later
    // step fails. Code 20005 has no system text, so that case expects no cause line, only the
    // result and the failed architecture.
    const Case cases[] = {
        {"x86 class",
         ArchUefiX86,
         false,
         "CreateClass",
         0,
         5,
         {{L"error",
           L"CPxeCore::CreateVendorClass() Failed to create the PXEClient (UEFI x86) class in DHCP server. "
           L"Cause : Access is denied. "},
          {L"error", L"\n\n----------------------------------------------------------------------------------"
                     L"------------------"},
          {L"error",
           L"Failed to create the PXEClient (UEFI x86) class in DHCP server. Cause : Access is denied."},
          {L"error",
           L"-----------------------------------------------------------------------------------------------"
           L"------------\n"},
          {L"info", L"CPxeCore::CreateVendorClass() Success Ret Code(5)"},
          {L"error",
           L"CPxeCore::UpdateConfigurationForUefiX86() Failed to create vendor class for uefi 32 bit in "
           L"dhcp configuration. Code: 5 Cause: " +
               denied},
          {L"error",
           L"CPxeCore::UpdateMultipleBootConfiguration() UpdateConfigurationForUefiX86() Failed Error "
           L"Code(5)"},
          {L"error", L"Failed to update the configuration in DHCP server"},
          {L"info", L"CPxeCore::UpdateConfiguration() RetCode(5)"}},
         0},
        {"x64 policy",
         ArchUefiX64,
         false,
         "V4CreatePolicy",
         0,
         5,
         {{L"error",
           L"CPxeCore::CreatePolicy() Failed to create PXEClient (UEFI x64) policy in DHCP server. Cause: "
           L"Access is denied. "},
          {L"error", L"\n\n----------------------------------------------------------------------------------"
                     L"------------------"},
          {L"error",
           L"Failed to create PXEClient (UEFI x64) policy in DHCP server. Cause: Access is denied."},
          {L"error",
           L"-----------------------------------------------------------------------------------------------"
           L"------------\n"},
          {L"info", L"CPxeCore::CreatePolicy() Success Ret Code(5)"},
          {L"error",
           L"CPxeCore::UpdateConfigurationForUefiX64() Failed to create policy for uefi 64 bit in dhcp "
           L"configuration. Code: 5 Cause: " +
               denied}},
         1},
        {"legacy boot file",
         ArchLegacy,
         false,
         "V4SetOptionValue",
         67,
         5,
         {{L"error",
           L"CPxeCore::SetOptionValue() Failed to update the option value. Code: 5  Cause: " + denied},
          {L"error",
           L"CPxeCore::UpdateConfigurationForLegacy() Failed to update boot file name for legacy in dhcp "
           L"configuration. Code: 5 Cause: " +
               denied}},
         1},
        {"x86 tftp server",
         ArchUefiX86,
         false,
         "V4SetOptionValue",
         66,
         5,
         {{L"error",
           L"CPxeCore::UpdateConfigurationForUefiX86() Failed to update tftp server for uefi 32 bit in dhcp "
           L"configuration. Code: 5 Cause: " +
               denied}},
         1},
        {"x64 boot file",
         ArchUefiX64,
         false,
         "V4SetOptionValue",
         67,
         5,
         {{L"error",
           L"CPxeCore::UpdateConfigurationForUefiX64() Failed to update boot file name for uefi 64 bit in "
           L"dhcp configuration. Code: 5 Cause: " +
               denied}},
         1},
        {"legacy tftp server",
         ArchLegacy,
         false,
         "V4SetOptionValue",
         66,
         5,
         {{L"error",
           L"CPxeCore::UpdateConfigurationForLegacy() Failed to update tftp server name for legacy in dhcp "
           L"configuration. Code: 5 Cause: " +
               denied}},
         1},
        {"single tftp server",
         ArchLegacy,
         true,
         "SetOptionValue",
         66,
         5,
         {{L"error", L"CPxeCore::UpdateSingleBootConfiguration() Failed to update tftp server name in dhcp "
                     L"configuration. Code: 5 Cause: " +
                         denied}},
         0},
        {"single x86 boot file",
         ArchUefiX86,
         true,
         "SetOptionValue",
         67,
         5,
         {{L"error",
           L"CPxeCore::UpdateSingleBootConfiguration() Failed to update bootfile name for uefi 32 bit in "
           L"dhcp configuration. Code: 5 Cause: " +
               denied}},
         0},
        {"single legacy boot file",
         ArchLegacy,
         true,
         "SetOptionValue",
         67,
         5,
         {{L"error",
           L"CPxeCore::UpdateSingleBootConfiguration() Failed to update bootfile name for legacy in dhcp "
           L"configuration. Code: 5 Cause: " +
               denied}},
         0},
        {"a server code without system text logs only the result",
         ArchUefiX64,
         false,
         "V4CreatePolicy",
         0,
         20005,
         {{L"info", L"CPxeCore::CreatePolicy() Success Ret Code(20005)"},
          {L"error",
           L"CPxeCore::UpdateMultipleBootConfiguration() UpdateConfigurationForUefiX64() Failed Error "
           L"Code(20005)"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one server, so classes and policies of the previous case are removed; a
        // leftover class would spoil the count checked at the end.
        server->classes.clear();
        server->policies.clear();
        server->calls.clear();
        engine.policiesUnavailable = c.single;
        // A new rule has to replace the last one: if the CreateClass rule of the first case were
        // still active, the third would fail at its class instead of its boot file. The lambda
        // refers to the array element, which outlives the update.
        failWhen([&c](const RecordedCall& call) { return call.op == c.op && call.optionId == c.option; },
                 c.code);
        // Opened after the preparation, so the log holds only the lines of this case's update.
        LogCapture log;
        EXPECT_EQ(engine.UpdateConfiguration(Request(L"10.1.0.0", c.arch)), c.code);
        EXPECT_TRUE(log.containsSequence(c.lines)) << log.dump();
        EXPECT_EQ(server->classes.size(), c.classes);
        // The full stop matters: the result lines contain "Success Ret Code", which this search
        // does not match. A line reporting plain success must not appear when a step has failed.
        EXPECT_EQ(log.countContaining(L"Success."), 0u);
    }
}

} // namespace
