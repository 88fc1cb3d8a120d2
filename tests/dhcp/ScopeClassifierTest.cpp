/*
 * Checks how the option settings read for one DHCP scope become a state, a list of boot
 * configurations and a TFTP server text. Small builders make settings with or without a policy
 * architecture, and a table of cases runs them through ClassifyScope. Further tests look at the
 * raw fields it keeps, at PopulateScopes, which applies the classification to the scopes held by
 * an engine and fills a map, three counters and the log, and at the key order of that map.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "dhcp/ScopeClassifier.h"

namespace {

// The expected results depend on these exact spellings, including case: the table has a lower-case
// x64 path that counts as not configured.
const std::wstring kLegacyFile = L"boot\\pxeboot.n12";
const std::wstring kX86File = L"EFI\\Boot\\bootia32.efi";
const std::wstring kX64File = L"EFI\\Boot\\bootx64.efi";

// Gives the policy name that goes with an architecture. ArchNone falls to the default and gets an
// empty name, which is how Plain builds a setting outside any policy.
const wchar_t* policyNameOf(BootArch arch) {
    switch (arch) {
    case ArchLegacy:
        return L"PXEClient (BIOS x86 & x64)";
    case ArchUefiX86:
        return L"PXEClient (UEFI x86)";
    case ArchUefiX64:
        return L"PXEClient (UEFI x64)";
    default:
        return L"";
    }
}

// Builds a setting whose architecture and policy name agree. The cases pass 1, 2 and 3 for legacy,
// UEFI x86 and UEFI x64, with option 67 holding the boot file and option 66 the TFTP server.
OptionSetting Pol(BootArch arch, std::uint32_t id, const std::wstring& value) {
    OptionSetting s;
    s.optionId = id;
    s.value = value;
    s.arch = arch;
    s.policyName = policyNameOf(arch);
    return s;
}

OptionSetting Plain(std::uint32_t id, const std::wstring& value) {
    return Pol(ArchNone, id, value);
}

// The part of a ScopeConfiguration that each table row fixes. The flags are compared as integers,
// 1 for configured and 0 for not.
struct Expect {
    ScopeState state;
    std::wstring boot;
    std::wstring tftp;
    std::int32_t legacy, x86, x64; // configured flags
};

// One row of the table. The flag single is handed to ClassifyScope and selects whether plain
// options count (true) or policy options do (false).
struct Case {
    const char* name;
    bool single;
    std::vector<OptionSetting> settings;
    Expect expect;
};

TEST(ScopeClassifier, ClassifiesEachKindOfScope) {
    const std::wstring a = L"10.0.0.5";
    const std::wstring b = L"10.0.0.6";
    const Case cases[] = {
        {"all three policies complete, one server",
         false,
         {Pol(1, 67, kLegacyFile), Pol(1, 66, a), Pol(2, 67, kX86File), Pol(2, 66, a), Pol(3, 67, kX64File),
          Pol(3, 66, a)},
         {ScopeFullyConfigured, L"Legacy, UEFIx86, UEFIx64", a, 1, 1, 1}},
        {"legacy and x64 complete, two servers",
         false,
         {Pol(1, 67, kLegacyFile), Pol(1, 66, a), Pol(3, 67, kX64File), Pol(3, 66, b)},
         {ScopePartiallyConfigured, L"Legacy, UEFIx64", a + L", " + b, 1, 0, 1}},
        {"x86 policy with another boot file",
         false,
         {Pol(1, 67, kLegacyFile), Pol(1, 66, a), Pol(2, 67, L"boot\\x86\\other.com"), Pol(2, 66, a),
          Pol(3, 67, kX64File), Pol(3, 66, a)},
         {ScopePartiallyConfigured, L"Legacy, UEFIx64", a, 1, 0, 1}},
        {"boot file compared case-sensitively",
         false,
         {Pol(3, 67, L"efi\\boot\\bootx64.efi"), Pol(3, 66, a)},
         {ScopeNotConfigured, L"", L"", 0, 0, 0}},
        {"no option at all", false, {}, {ScopeNotConfigured, L"", L"", 0, 0, 0}},
        {"plain options do not count while policies exist",
         false,
         {Plain(67, kX64File), Plain(66, a)},
         {ScopeNotConfigured, L"", L"", 0, 0, 0}},
        {"single mode, x64 boot file and a TFTP server",
         true,
         {Plain(67, kX64File), Plain(66, a)},
         {ScopeFullyConfigured, L"UEFIx64", a, 0, 0, 1}},
        {"single mode, legacy boot file without TFTP server",
         true,
         {Plain(67, kLegacyFile)},
         {ScopeNotConfigured, L"", L"", 0, 0, 0}},
        {"single mode, legacy boot file taken by legacy only",
         true,
         {Plain(67, kLegacyFile), Plain(66, a)},
         {ScopeFullyConfigured, L"Legacy", a, 1, 0, 0}},
        {"equal TFTP fields show one server even when nothing is configured",
         false,
         {Pol(1, 66, a), Pol(2, 66, a), Pol(3, 66, a)},
         {ScopeNotConfigured, L"", a, 0, 0, 0}},
        {"unequal TFTP fields list only the configured architectures",
         false,
         {Pol(1, 66, b), Pol(3, 67, kX64File), Pol(3, 66, a)},
         {ScopePartiallyConfigured, L"UEFIx64", a, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure below, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        const ScopeConfiguration r = ClassifyScope(L"10.1.0.0", c.settings, c.single, L"10.0.0.1");
        EXPECT_EQ(r.state, c.expect.state);
        EXPECT_EQ(r.bootConfigurations, c.expect.boot);
        EXPECT_EQ(r.tftpServerNames, c.expect.tftp);
        EXPECT_EQ(r.legacyConfigured, c.expect.legacy);
        EXPECT_EQ(r.uefiX86Configured, c.expect.x86);
        EXPECT_EQ(r.uefiX64Configured, c.expect.x64);
        EXPECT_EQ(r.isServerLevel, 0);
    }
}

// The boot file and TFTP fields keep what was read even when it does not make an architecture
// configured, so a wrong file name stays visible.
TEST(ScopeClassifier, FieldsShowWhatWasRead) {
    // With policies: the x86 field shows the other file.
    ScopeConfiguration r =
        ClassifyScope(L"10.1.0.0", {Pol(2, 67, L"other.efi"), Pol(2, 66, L"10.0.0.9")}, false, L"10.0.0.1");
    EXPECT_EQ(r.uefiX86BootFile, L"other.efi");
    EXPECT_EQ(r.uefiX86TftpServer, L"10.0.0.9");
    EXPECT_EQ(r.legacyBootFile, L"");

    // Single mode: a file looked at by every architecture up to the one it belongs to.
    r = ClassifyScope(L"10.1.0.0", {Plain(67, kX64File), Plain(66, L"10.0.0.5")}, true, L"10.0.0.1");
    EXPECT_EQ(r.legacyBootFile, kX64File);
    EXPECT_EQ(r.uefiX86BootFile, kX64File);
    EXPECT_EQ(r.uefiX64BootFile, kX64File);
    EXPECT_EQ(r.legacyTftpServer, L"10.0.0.5");
    EXPECT_EQ(r.uefiX86TftpServer, L"10.0.0.5");
    EXPECT_EQ(r.uefiX64TftpServer, L"10.0.0.5");

    // The legacy file belongs to the first architecture looked at, so the search ends there and
    // the x86 field stays empty.
    r = ClassifyScope(L"10.1.0.0", {Plain(67, kLegacyFile)}, true, L"10.0.0.1");
    EXPECT_EQ(r.legacyBootFile, kLegacyFile);
    EXPECT_EQ(r.uefiX86BootFile, L"");
}

TEST(ScopeClassifier, PopulateScopesFillsMapCountersAndPostsSummary) {
    testsupport::StartTestLogger();
    testsupport::LogCapture log;

    CPxeCore engine;
    engine.dhcpServerIp = L"10.0.0.1";
    // This key equals dhcpServerIp, which is what marks the entry as server level further down.
    engine.scopeOptions[L"10.0.0.1"] = {Pol(1, 67, kLegacyFile), Pol(1, 66, L"10.0.0.5")};
    engine.scopeOptions[L"9.0.0.0"] = {};
    engine.scopeOptions[L"10.2.0.0"] = {Pol(1, 67, kLegacyFile), Pol(1, 66, L"10.0.0.5"),
                                        Pol(2, 67, kX86File),    Pol(2, 66, L"10.0.0.5"),
                                        Pol(3, 67, kX64File),    Pol(3, 66, L"10.0.0.5")};

    ScopeMap scopeMap;
    // An entry from an earlier run must be gone afterwards; the exact key list below would show it
    // if it stayed.
    scopeMap[L"stale"] = ScopeConfiguration{};
    // Non-zero starting values prove that the counters are reset: merely adding to them would give
    // 8 instead of 1.
    std::int32_t fully = 7, partially = 7, notConfigured = 7;
    int posted = 0;
    PopulateScopes(engine, {scopeMap, fully, partially, notConfigured}, L"BWRPXEConfiguratorDlg.cpp", 321,
                   [&] { ++posted; });

    EXPECT_EQ(posted, 1);
    EXPECT_EQ(fully, 1);
    EXPECT_EQ(partially, 1);
    EXPECT_EQ(notConfigured, 1);

    // The keys are copied before the lookups with operator[], because that operator would insert a
    // missing key and hide its absence.
    std::vector<std::wstring> keys;
    for (const auto& [k, v] : scopeMap) {
        keys.push_back(k);
    }
    // Code-unit order: "10.0.0.1" < "10.2.0.0" < "9.0.0.0".
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"10.0.0.1", L"10.2.0.0", L"9.0.0.0"}));
    EXPECT_EQ(scopeMap[L"10.0.0.1"].isServerLevel, 1);
    EXPECT_EQ(scopeMap[L"10.0.0.1"].state, ScopePartiallyConfigured);
    EXPECT_EQ(scopeMap[L"10.2.0.0"].isServerLevel, 0);

    EXPECT_TRUE(log.containsSequence(
        {{L"info", L"[BWRPXEConfiguratorDlg.cpp:321] Populating Scopes Retrieved from DHCP Server"},
         {L"info", L"Scope IP: 10.0.0.1, Boot Configurations: Legacy, TFTP Server Name: 10.0.0.5 "},
         {L"info",
          L"Scope IP: 10.2.0.0, Boot Configurations: Legacy, UEFIx86, UEFIx64, TFTP Server Name: 10.0.0.5 "},
         {L"info", L"Scope IP: 9.0.0.0, Boot Configurations: , TFTP Server Name:  "}}))
        << log.dump();
}

// The same plain options are classified twice, with only policiesUnavailable changed. When it is
// set, plain options count and the scope is full; when it is cleared, they are ignored. A null
// callback is accepted here.
TEST(ScopeClassifier, SingleModeFollowsTheEngineFlag) {
    CPxeCore engine;
    engine.dhcpServerIp = L"10.0.0.1";
    engine.scopeOptions[L"10.3.0.0"] = {Plain(67, kX86File), Plain(66, L"10.0.0.5")};
    ScopeMap scopeMap;
    std::int32_t fully = 0, partially = 0, notConfigured = 0;

    engine.policiesUnavailable = true;
    PopulateScopes(engine, {scopeMap, fully, partially, notConfigured}, L"x.cpp", 1, nullptr);
    EXPECT_EQ(scopeMap[L"10.3.0.0"].state, ScopeFullyConfigured);
    EXPECT_EQ(fully, 1);

    // The second run reuses the map and counters, so fully going from 1 back to 0 also shows that
    // nothing carries over.
    engine.policiesUnavailable = false;
    PopulateScopes(engine, {scopeMap, fully, partially, notConfigured}, L"x.cpp", 1, nullptr);
    EXPECT_EQ(scopeMap[L"10.3.0.0"].state, ScopeNotConfigured);
    EXPECT_EQ(fully, 0);
    EXPECT_EQ(notConfigured, 1);
}

TEST(ScopeClassifier, KeysSortByUtf16CodeUnits) {
    Utf16Less less;
    EXPECT_TRUE(less(L"10.0.0.0", L"9.0.0.0"));
    EXPECT_FALSE(less(L"9.0.0.0", L"10.0.0.0"));
    EXPECT_TRUE(less(L"10.0", L"10.0.0.0"));
    // A character beyond the basic plane is a surrogate pair in UTF-16 and sorts below U+E000.
    EXPECT_TRUE(less(L"\U0001F600", L"\uE000"));
    // U+1F600 becomes D83D DE00 in UTF-16, and D83D is below E000. Comparing whole code points
    // would give the opposite order.
    EXPECT_FALSE(less(L"\uE000", L"\U0001F600"));
}

} // namespace
