// The DHCP engine against a real Kea server: classification of scopes configured by hand in
// Kea's own terms and of scopes the engine updated, with and without a thousand subnets.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "EngineRun.h"
#include "KeaProxy.h"
#include "KeaSuite.h"
#include "platform/dhcpsapi/kea/KeaServers.h"

using keatest::Classification;
using keatest::KeaSuite;
using nlohmann::json;

namespace {

// The order matters: result codes and the subnet's list of required classes are compared element
// by element in this order.
const std::vector<BootArch> kAllArches = {ArchLegacy, ArchUefiX86, ArchUefiX64};

// Builds one Kea client class that hands out a boot file and a TFTP server to the clients matching
// `test`. With `required` left true, Kea evaluates the class just for subnets that name it in
// require-client-classes; with false it is in force in every subnet.
json archClass(const std::string& name, const std::string& test, const std::string& file,
               const std::string& tftp, bool required = true) {
    json cls = {
        {"name", name},
        {"test", test},
        {"option-data",
         {{{"name", "boot-file-name"}, {"data", file}}, {{"name", "tftp-server-name"}, {"data", tftp}}}}};
    if (required) {
        cls["only-if-required"] = true;
    }
    return cls;
}

// Reads the whole file in binary mode so that two readings can be compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The prefix "PXEClient:Arch:" has 15 characters and the architecture 5 digits, hence the 20 in
// substring. For "00007", a client sending "PXEClient:Arch:00007:UNDI:003016" matches. The tests
// also compare this text with what the engine stored in Kea, so its spelling and spacing must stay
// equal to the engine's.
std::string option60(const char* arch) {
    return std::string("substring(option[60].hex,0,20) == 'PXEClient:Arch:") + arch + "'";
}

} // namespace

// Gives every test a new engine against the one Kea server that the suite shares. A test first
// calls Read(), because updates are judged against the configuration last read, then updates
// through the engine and checks the result with `server`, which asks Kea directly.
class KeaEngineTest : public KeaSuite {
protected:
    static void SetUpTestSuite() { StartSuite(keatest::ConfigWithUnrelatedParts(2)); }
    static void TearDownTestSuite() { StopSuite(); }

    void SetUp() override {
        KeaSuite::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before an engine is made.
        if (!IsSkipped() && !HasFatalFailure()) {
            engine = std::make_unique<CPxeCore>();
        }
    }
    void TearDown() override {
        // The engine goes first, so that the base class tears down with no engine left alive.
        engine.reset();
        KeaSuite::TearDown();
    }

    // Sends the program's management requests through `proxy` from here on.
    static void ThroughProxy(const keatest::KeaProxy& proxy) {
        ASSERT_NE(proxy.Port(), 0);
        // The variable is set before the access is installed again, and the final 1 replaces a
        // port already there. The change holds for the whole process, not just for this engine.
        setenv("BWR_DHCP_PORT", std::to_string(proxy.Port()).c_str(), 1);
        dhcpsapi::kea::InstallKeaServerAccess();
    }

    // Carries no PXE server address: the engine takes that from SetPxeIpAddress, which has to be
    // called before the update.
    static ScopeUpdateRequest Request(const std::wstring& scope, BootArch arch) {
        ScopeUpdateRequest request;
        request.scopeIp = scope;
        request.arch = arch;
        return request;
    }

    // Connects with the server's own credentials, reads the configuration and sorts its scopes by
    // state. The check is not fatal, since gtest allows fatal ones just in functions returning
    // void; after a failed read the test goes on with whatever the engine holds.
    Classification Read() {
        EXPECT_EQ(keatest::ConnectAndRead(*engine, ServerText(), server->User(), server->Password()), 0u)
            << dhcpsapi::kea::LastKeaDiagnostic();
        return keatest::Classify(*engine);
    }

    std::unique_ptr<CPxeCore> engine;
};

// Scopes an administrator set up in Kea's own configuration, the way its documentation shows:
// classes on option 60 or on the client architecture option 93, required by the subnet or in
// force everywhere, and plain subnet options.
TEST_F(KeaEngineTest, ScopesConfiguredByHandInKeaAreClassifiedRight) {
    json dhcp4 = keatest::PlainConfig(0);
    // The classes differ on purpose: "arch-7" names another TFTP server than "arch-0", so a scope
    // using both must list two addresses; "grub64" has the right test but a foreign boot file;
    // "ia32-everywhere" is the one class that no subnet has to require.
    dhcp4["client-classes"] = json::array({
        archClass("bios", option60("00000"), "boot\\pxeboot.n12", "10.9.0.1"),
        archClass("uefi32", option60("00006"), "EFI\\Boot\\bootia32.efi", "10.9.0.1"),
        archClass("uefi64", option60("00007"), "EFI\\Boot\\bootx64.efi", "10.9.0.1"),
        archClass("arch-0", "option[93].hex == 0x0000", "boot\\pxeboot.n12", "10.9.0.1"),
        archClass("arch-7", "option[93].hex == 0x0007", "EFI\\Boot\\bootx64.efi", "10.9.0.2"),
        archClass("grub64", option60("00007"), "EFI\\Boot\\grubx64.efi", "10.9.0.1"),
        archClass("ia32-everywhere", option60("00006"), "EFI\\Boot\\bootia32.efi", "10.9.0.3", false),
    });
    // Subnet 1 covers three architectures, subnet 2 has a boot file that is tied to no
    // architecture, and subnet 3 covers two of three. In the raw string both backslashes reach the
    // JSON parser, which turns them into one.
    dhcp4["subnet4"] = json::parse(R"J([
        {"id": 1, "subnet": "10.1.0.0/24", "require-client-classes": ["bios", "uefi32", "uefi64"]},
        {"id": 2, "subnet": "10.2.0.0/24", "option-data": [{"name": "boot-file-name", "data": "EFI\\Boot\\bootx64.efi"},
                                                            {"name": "tftp-server-name", "data": "10.9.0.1"}]},
        {"id": 3, "subnet": "10.3.0.0/24", "require-client-classes": ["arch-0", "arch-7"]}])J");
    // A subnet inside a shared network sits elsewhere in Kea's configuration than the plain ones,
    // and must still appear as a scope.
    dhcp4["shared-networks"] = json::parse(R"J([{"name": "lab", "subnet4": [
        {"id": 4, "subnet": "10.4.0.0/24", "require-client-classes": ["grub64"]}]}])J");
    std::string error;
    ASSERT_TRUE(server->ConfigSet(dhcp4, &error)) << error;

    const Classification c = Read();
    struct Expected {
        std::wstring key;
        ScopeState state;
        std::wstring boot;
        std::wstring tftp;
    };
    const Expected expected[] = {
        {L"10.1.0.0", ScopeFullyConfigured, L"Legacy, UEFIx86, UEFIx64", L"10.9.0.1"},
        {L"10.2.0.0", ScopeNotConfigured, L"", L""},
        {L"10.3.0.0", ScopePartiallyConfigured, L"Legacy, UEFIx64", L"10.9.0.1, 10.9.0.2"},
        {L"10.4.0.0", ScopeNotConfigured, L"", L""},
        {L"127.0.0.1", ScopePartiallyConfigured, L"UEFIx86", L"10.9.0.3"},
    };
    // Equal size together with the lookup of each distinct key below proves that there are no
    // further scopes.
    ASSERT_EQ(c.scopes.size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string(e.key.begin(), e.key.end()));
        ASSERT_EQ(c.scopes.count(e.key), 1u);
        const ScopeConfiguration& s = c.scopes.at(e.key);
        EXPECT_EQ(s.state, e.state);
        EXPECT_EQ(s.bootConfigurations, e.boot);
        EXPECT_EQ(s.tftpServerNames, e.tftp);
    }
    // A boot file that does not count as configured is still reported, so the scope shows what it
    // really hands out.
    EXPECT_EQ(c.scopes.at(L"10.4.0.0").uefiX64BootFile, L"EFI\\Boot\\grubx64.efi");
    EXPECT_EQ(c.scopes.at(L"127.0.0.1").isServerLevel, 1);
    EXPECT_EQ(c.fully, 1);
    EXPECT_EQ(c.partially, 2);
    EXPECT_EQ(c.notConfigured, 2);
}

// The scope list page's update of all three architectures: vendor classes, policies on option
// 60 and their values land in Kea, the scope reads back fully configured, nothing else
// changes, and doing it again sends nothing.
TEST_F(KeaEngineTest, UpdateOfEachArchitectureWithPoliciesAndItsRepetition) {
    Read();
    // What remains after removing the engine's own parts must stay the same text through every
    // update below.
    const std::string unrelated = keatest::WithoutOwnedParts(base).dump();
    engine->SetPxeIpAddress(L"10.0.0.5");
    // The updates run one by one, without BeginUpdate around them, so the configuration can be
    // checked after each architecture.
    for (BootArch arch : kAllArches) {
        ScopeUpdateRequest request;
        request.scopeIp = L"10.0.0.0";
        request.arch = arch;
        EXPECT_EQ(engine->UpdateConfiguration(request), 0u)
            << arch << ": " << dhcpsapi::kea::LastKeaDiagnostic();
        EXPECT_EQ(keatest::WithoutOwnedParts(server->ConfigGet()).dump(), unrelated) << "after arch " << arch;
    }
    // Reads the server again, so that the classification rests on what Kea holds.
    engine->EnumSubnets();
    Classification c = keatest::Classify(*engine);
    const ScopeConfiguration& scope = c.scopes.at(L"10.0.0.0");
    EXPECT_EQ(scope.state, ScopeFullyConfigured);
    EXPECT_EQ(scope.bootConfigurations, L"Legacy, UEFIx86, UEFIx64");
    EXPECT_EQ(scope.tftpServerNames, L"10.0.0.5");
    EXPECT_EQ(c.scopes.at(L"10.0.1.0").state, ScopeNotConfigured);
    EXPECT_EQ(c.scopes.at(L"127.0.0.1").state, ScopeNotConfigured);

    // What Kea holds: a vendor class and a scope-only policy class per architecture, matching
    // the start of option 60, and the subnet requiring the policies.
    const json now = server->ConfigGet();
    // Looked up by name, because the order of the classes in Kea is not under test.
    std::map<std::string, json> classes;
    for (const json& cls : now["client-classes"]) {
        classes[cls["name"].get<std::string>()] = cls;
    }
    // Same order as kAllArches, since the list of required policies built from it is compared with
    // its order.
    const std::pair<const char*, const char*> table[] = {{"PXEClient (BIOS x86 & x64)", "00000"},
                                                         {"PXEClient (UEFI x86)", "00006"},
                                                         {"PXEClient (UEFI x64)", "00007"}};
    json required = json::array();
    for (const auto& [name, arch] : table) {
        SCOPED_TRACE(name);
        ASSERT_EQ(classes.count(name), 1u);
        EXPECT_EQ(classes[name]["test"], option60(arch));
        EXPECT_EQ(classes[name]["user-context"]["bwr-pxe"]["type"], "vendor-class");
        const std::string policy = std::string(name) + " [10.0.0.0]";
        ASSERT_EQ(classes.count(policy), 1u);
        EXPECT_EQ(classes[policy]["test"], option60(arch));
        EXPECT_EQ(classes[policy]["only-if-required"], true);
        EXPECT_EQ(classes[policy]["option-data"].size(), 2u);
        EXPECT_EQ(classes[policy]["user-context"]["bwr-pxe"]["policy"], name);
        required.push_back(policy);
    }
    EXPECT_EQ(now["subnet4"][0]["require-client-classes"], required);

    // Compares counters around the repetition: further reads are allowed, further config-set or
    // config-write commands are not.
    const auto before = Backend()->GetCounters();
    const std::vector<win::DWORD> again = keatest::UpdateScope(*engine, L"10.0.0.0", kAllArches, L"10.0.0.5");
    EXPECT_EQ(again, (std::vector<win::DWORD>{0, 0, 0}));
    EXPECT_EQ(Backend()->GetCounters().configSets, before.configSets);
    EXPECT_EQ(Backend()->GetCounters().configWrites, before.configWrites);
    EXPECT_EQ(server->ConfigGet(), now);
}

// The server-level row: policies at server level (in force in every subnet after the subnet's
// own) and the server row fully configured; the scopes themselves are not.
TEST_F(KeaEngineTest, ServerLevelUpdate) {
    Read();
    const std::vector<win::DWORD> codes =
        keatest::UpdateScope(*engine, ServerText(), kAllArches, L"10.0.0.7");
    EXPECT_EQ(codes, (std::vector<win::DWORD>{0, 0, 0})) << dhcpsapi::kea::LastKeaDiagnostic();
    const Classification c = keatest::Classify(*engine);
    const ScopeConfiguration& row = c.scopes.at(ServerText());
    EXPECT_EQ(row.isServerLevel, 1);
    EXPECT_EQ(row.state, ScopeFullyConfigured);
    EXPECT_EQ(row.tftpServerNames, L"10.0.0.7");
    EXPECT_EQ(c.scopes.at(L"10.0.0.0").state, ScopeNotConfigured);

    const json now = server->ConfigGet();
    const json serverPolicies = json::parse(
        R"(["PXEClient (BIOS x86 & x64) [server]", "PXEClient (UEFI x86) [server]", "PXEClient (UEFI x64) [server]"])");
    EXPECT_EQ(now["subnet4"][0]["require-client-classes"], serverPolicies);
    // The subnet's own class stays in front and the server policies follow, four entries in all.
    // Kea evaluates required classes in list order and keeps an option value already set, so the
    // subnet's own choice wins.
    json second = json::array({"voip"});
    for (const json& name : serverPolicies) {
        second.push_back(name);
    }
    EXPECT_EQ(now["subnet4"][1]["require-client-classes"], second);
    EXPECT_EQ(keatest::WithoutOwnedParts(now).dump(), keatest::WithoutOwnedParts(base).dump());
}

// One update of three architectures is one change of the server: nothing reaches it before the
// update ends (a tool that dies half-way leaves it untouched), then one config-set and one
// config-write; the same update again sends no change.
TEST_F(KeaEngineTest, AnUpdateIsOneChangeOfTheServer) {
    keatest::KeaProxy proxy(server->Port());
    ThroughProxy(proxy);
    Read();
    // Forgets the commands of the first read, so that the list checked below starts with the
    // update.
    proxy.Clear();
    // `server` talks to Kea past the proxy, so this reading does not appear among the recorded
    // commands.
    const std::string before = server->ConfigGet().dump();
    engine->SetPxeIpAddress(L"10.0.0.5");
    ASSERT_EQ(engine->BeginUpdate(), 0u);
    for (BootArch arch : kAllArches) {
        EXPECT_EQ(engine->UpdateConfiguration(Request(L"10.0.0.0", arch)), 0u)
            << dhcpsapi::kea::LastKeaDiagnostic();
    }
    EXPECT_TRUE(proxy.Commands().empty());
    EXPECT_EQ(server->ConfigGet().dump(), before);
    EXPECT_EQ(engine->EndUpdate(), 0u) << dhcpsapi::kea::LastKeaDiagnostic();
    // EndUpdate first fetches the current configuration, to take in what others changed since the
    // read, and then sends the three architectures as a single change.
    EXPECT_EQ(proxy.Commands(), (std::vector<std::string>{"config-get", "config-set", "config-write"}));
    engine->EnumSubnets();
    EXPECT_EQ(keatest::Classify(*engine).scopes.at(L"10.0.0.0").state, ScopeFullyConfigured);

    proxy.Clear();
    EXPECT_EQ(keatest::UpdateScope(*engine, L"10.0.0.0", kAllArches, L"10.0.0.5"),
              (std::vector<win::DWORD>{0, 0, 0}));
    EXPECT_EQ(proxy.Count("config-set"), 0u);
    EXPECT_EQ(proxy.Count("config-write"), 0u);
}

// What colleagues change elsewhere between the read and the update is kept and the update goes
// through; a change to what the update writes refuses it (1237) until the server is read again.
TEST_F(KeaEngineTest, OthersEditsAreKeptConflictingOnesRefusedUntilReadAgain) {
    Read();
    // Set behind the engine's back after its read: a global value, a note on the very scope being
    // updated and an option on the other scope. None of them is something the update writes.
    json theirs = base;
    theirs["valid-lifetime"] = 7200;
    theirs["subnet4"][0]["user-context"]["rack"] = 8;
    theirs["subnet4"][1]["option-data"] = json::parse(R"([{"name": "domain-name", "data": "lab.example"}])");
    ASSERT_TRUE(server->ConfigSet(theirs));
    EXPECT_EQ(keatest::UpdateScope(*engine, L"10.0.0.0", kAllArches, L"10.0.0.5"),
              (std::vector<win::DWORD>{0, 0, 0}))
        << dhcpsapi::kea::LastKeaDiagnostic();
    const json now = server->ConfigGet();
    EXPECT_EQ(now["valid-lifetime"], 7200);
    EXPECT_EQ(now["subnet4"][0]["user-context"]["rack"], 8);
    EXPECT_EQ(now["subnet4"][1]["option-data"][0]["data"], "lab.example");
    EXPECT_EQ(keatest::Classify(*engine).scopes.at(L"10.0.0.0").state, ScopeFullyConfigured);

    struct Case {
        const char* what;
        std::function<void(json&)> edit;
    };
    const Case conflicts[] = {
        {"the scope's own boot file",
         [](json& c) {
             c["subnet4"][0]["option-data"].push_back({{"name", "boot-file-name"}, {"data", "x.0"}});
         }},
        {"a policy's boot file",
         [](json& c) {
             for (json& cls : c["client-classes"]) {
                 if (cls["name"] == "PXEClient (UEFI x64) [10.0.0.0]") {
                     cls["option-data"][0]["data"] = "EFI\\Boot\\grubx64.efi";
                 }
             }
         }},
        {"the scope's required classes",
         [](json& c) { c["subnet4"][0]["require-client-classes"].push_back("voip"); }},
    };
    for (const Case& c : conflicts) {
        SCOPED_TRACE(c.what);
        // Each round starts from the same updated configuration and a new read, so the previous
        // round's conflict and update leave no trace.
        ASSERT_TRUE(server->ConfigSet(now));
        engine->EnumSubnets();
        json edited = now;
        c.edit(edited);
        ASSERT_TRUE(server->ConfigSet(edited));
        // Taken from Kea and not from `edited`, since Kea may return a configuration in another
        // form than it was sent.
        const json theirsNow = server->ConfigGet();
        engine->SetPxeIpAddress(L"10.0.0.6");
        EXPECT_EQ(engine->UpdateConfiguration(Request(L"10.0.0.0", ArchUefiX64)), win::ERROR_RETRY);
        EXPECT_EQ(engine->UpdateConfiguration(Request(L"10.0.0.0", ArchUefiX64)), win::ERROR_RETRY)
            << "until the server is read again";
        EXPECT_EQ(server->ConfigGet(), theirsNow);
        // Reading again makes the colleague's edit the new starting point, and the same request
        // then goes through.
        engine->EnumSubnets();
        EXPECT_EQ(engine->UpdateConfiguration(Request(L"10.0.0.0", ArchUefiX64)), 0u)
            << dhcpsapi::kea::LastKeaDiagnostic();
    }
}

// A change the server refuses, or cannot save, fails the update and leaves the server running
// and holding exactly what it did.
TEST_F(KeaEngineTest, ARefusedChangeLeavesTheServerAsItWas) {
    const std::string file = server->Dhcp4ConfigFile();
    const std::string aside = file + ".aside";
    struct Case {
        const char* what;
        std::wstring pxe;
        win::DWORD code;
        std::function<void()> arrange, tidy;
    };
    const Case cases[] = {
        // Kea takes no option value that is only a separator.
        {"the server refuses the configuration", L",", win::ERROR_INVALID_PARAMETER, [] {}, [] {}},
        // A folder in the place of the file makes config-write fail.
        {"the server cannot save it", L"10.0.0.5", win::ERROR_GEN_FAILURE,
         [&] {
             // A fatal failure here leaves just this lambda, so the loop still reaches `tidy`.
             ASSERT_EQ(rename(file.c_str(), aside.c_str()), 0);
             ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
         },
         [&] {
             // The folder has to go first: a file cannot be renamed onto a folder.
             rmdir(file.c_str());
             rename(aside.c_str(), file.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read();
        // Both the running and the saved configuration are taken before `arrange`, while the file
        // is still in its place.
        const std::string running = server->ConfigGet().dump();
        const std::string saved = slurp(file);
        c.arrange();
        const std::vector<win::DWORD> codes = keatest::UpdateScope(*engine, L"10.0.0.0", kAllArches, c.pxe);
        // Puts the file back before the checks, as the last of them reads it.
        c.tidy();
        // The three architectures are one change, so its failure is reported for each of them.
        EXPECT_EQ(codes, std::vector<win::DWORD>(3, c.code)) << dhcpsapi::kea::LastKeaDiagnostic();
        // In the second case config-set succeeds before config-write fails, so an unchanged server
        // means that the earlier configuration was put back.
        EXPECT_EQ(server->ConfigGet().dump(), running);
        EXPECT_EQ(slurp(file), saved);
    }
}

// kea-dhcp4 ended without warning at each moment of an update: the file it starts from again is
// one it accepts, holding all of the update or none of it, and the update reports what happened.
TEST_F(KeaEngineTest, DaemonKilledDuringAnUpdateLeavesAllOrNothing) {
    keatest::KeaProxy proxy(server->Port());
    // When the daemon dies, relative to the command: before the proxy passes it on, while Kea
    // works on it, or after Kea answered.
    enum When { Arriving, Working, Answered };
    struct Moment {
        const char* what;
        std::string command;
        When when;
        bool updated;
    };
    // Kea's config-set changes just the running configuration, and config-write puts it in the
    // file. Killed before config-write arrives, the daemon leaves the old file; once it has
    // answered, the new one is there.
    const Moment moments[] = {
        {"as the new configuration arrives", "config-set", Arriving, false},
        {"while it takes the new configuration", "config-set", Working, false},
        {"as it is told to save it", "config-write", Arriving, false},
        {"once it saved it", "config-write", Answered, true},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        std::string error;
        ASSERT_TRUE(server->ConfigSet(base, &error)) << error;
        ThroughProxy(proxy);
        Read();
        const auto kill = [&] { EXPECT_TRUE(server->KillDhcp4()); };
        // The proxy asks this rule about each command. It refers to `m` and `kill` of this round,
        // so it has to be removed before the round ends.
        proxy.SetRule([&](const std::string& command) {
            keatest::ProxyAction action;
            if (command == m.command) {
                if (m.when == Arriving) {
                    // Killed before the rule returns, so the command finds no daemon.
                    kill();
                } else if (m.when == Working) {
                    action.whilePassing = kill;
                } else {
                    action.afterReply = kill;
                }
            }
            return action;
        });
        const std::vector<win::DWORD> codes =
            keatest::UpdateScope(*engine, L"10.0.0.0", kAllArches, L"10.0.0.5");
        proxy.SetRule(nullptr);
        for (win::DWORD code : codes) {
            // Success may be reported exactly when the file holds the update.
            EXPECT_EQ(code == 0, m.updated) << code;
        }

        // With -t Kea checks the file without serving. The two variables keep its PID and lock
        // files in the test server's own folder.
        const std::string check = "KEA_PIDFILE_DIR=" + server->Dir() + " KEA_LOCKFILE_DIR=" + server->Dir() +
                                  " kea-dhcp4 -t " + server->Dhcp4ConfigFile() + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << "kea-dhcp4 refuses the saved configuration";
        // With exceptions off, a half-written file gives a discarded value, which the next check
        // turns into a test failure.
        const json saved = json::parse(slurp(server->Dhcp4ConfigFile()), nullptr, false);
        ASSERT_TRUE(saved.is_object() && saved.contains("Dhcp4"));
        std::size_t owned = 0;
        for (const json& cls : saved["Dhcp4"].value("client-classes", json::array())) {
            owned += cls.contains("user-context") && cls["user-context"].contains("bwr-pxe") ? 1 : 0;
        }
        // Six are three vendor classes and three policies; any number between 0 and 6 would be a
        // partly saved update.
        EXPECT_EQ(owned, m.updated ? 6u : 0u);
        EXPECT_EQ(saved["Dhcp4"]["subnet4"][0].contains("require-client-classes"), m.updated);
        // The daemon is dead in every round, and the next round or test needs it running, started
        // from the file just checked.
        ASSERT_TRUE(server->StartDaemon("dhcp4"));
    }
}

// Checks that a large configuration is read completely and that updating one scope leaves the
// others as they were. The durations are recorded and not limited, so a slow machine does not fail
// the test.
TEST_F(KeaEngineTest, ThousandSubnets) {
    const json big = keatest::ConfigWithUnrelatedParts(1000);
    std::string error;
    ASSERT_TRUE(server->ConfigSet(big, &error)) << error;
    const json before = server->ConfigGet();

    auto started = std::chrono::steady_clock::now();
    Classification c = Read();
    const double readSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A thousand subnets and the server row.
    EXPECT_EQ(c.scopes.size(), 1001u);
    EXPECT_EQ(c.notConfigured, 1001);

    started = std::chrono::steady_clock::now();
    const std::vector<win::DWORD> codes =
        keatest::UpdateScope(*engine, L"10.3.231.0", kAllArches, L"10.0.0.5");
    const double updateSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(codes, (std::vector<win::DWORD>{0, 0, 0})) << dhcpsapi::kea::LastKeaDiagnostic();
    c = keatest::Classify(*engine);
    EXPECT_EQ(c.scopes.at(L"10.3.231.0").state, ScopeFullyConfigured);
    EXPECT_EQ(c.fully, 1);
    EXPECT_EQ(keatest::WithoutOwnedParts(server->ConfigGet()).dump(),
              keatest::WithoutOwnedParts(before).dump());
    RecordProperty("read_seconds", std::to_string(readSeconds));
    RecordProperty("update_seconds", std::to_string(updateSeconds));
}
