// The proof of a write: a real DHCP exchange between network namespaces this test creates.
// Kea serves two veth links; after the engine updated scopes and the server level, a DHCP
// client of each architecture receives exactly the TFTP server and boot file the
// classification shows, in options 66/67 and in the header's next-server (siaddr) and file
// fields that PXE firmware reads, with the Windows precedence for both: scope policy, scope
// options, server policy, server options. What the reading side predicts for each client is
// what the server sent.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "EngineRun.h"
#include "KeaSuite.h"
#include "platform/dhcpsapi/DhcpSapi.h"
#include "platform/dhcpsapi/kea/KeaConfigModel.h"
#include "platform/win/Modules.h"
#include "platform/win/TextConvert.h"

using keatest::KeaSuite;
using nlohmann::json;

namespace {

const std::string kId = std::to_string(getpid());
const std::string kServerNs = "bwrk-s-" + kId;
const std::string kClientNs = "bwrk-c-" + kId;

bool sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string programMissing() {
    for (const char* program : {"ip", "busybox"}) {
        if (!sh(std::string("command -v ") + program)) {
            return std::string(program) + " is not installed";
        }
    }
    return {};
}

void removeNamespaces() {
    sh("ip netns del " + kServerNs);
    sh("ip netns del " + kClientNs);
}

// Two links: vs1/vc1 for the scope 10.213.1.0/24, vs2/vc2 for 10.213.2.0/24.
bool makeNamespaces(std::string* error) {
    removeNamespaces();
    const std::string s = "ip -n " + kServerNs, c = "ip -n " + kClientNs;
    const std::vector<std::string> steps = {
        "ip netns add " + kServerNs,
        "ip netns add " + kClientNs,
        s + " link set lo up",
        c + " link set lo up",
        s + " link add vs1 type veth peer name vc1 netns " + kClientNs,
        s + " link add vs2 type veth peer name vc2 netns " + kClientNs,
        s + " addr add 10.213.1.1/24 dev vs1",
        s + " addr add 10.213.2.1/24 dev vs2",
        s + " link set vs1 up",
        s + " link set vs2 up",
        c + " link set vc1 up",
        c + " link set vc2 up",
    };
    for (const std::string& step : steps) {
        if (!sh(step)) {
            *error = "failed: " + step;
            return false;
        }
    }
    return true;
}

json wireConfig() {
    return json::parse(R"J({
      "interfaces-config": {"interfaces": ["vs1", "vs2"]},
      "valid-lifetime": 600,
      "subnet4": [
        {"id": 1, "subnet": "10.213.1.0/24", "interface": "vs1",
         "pools": [{"pool": "10.213.1.100 - 10.213.1.199"}],
         "option-data": [{"name": "tftp-server-name", "data": "10.213.1.50"},
                         {"name": "boot-file-name", "data": "plain\\scope.0"}]},
        {"id": 2, "subnet": "10.213.2.0/24", "interface": "vs2",
         "pools": [{"pool": "10.213.2.100 - 10.213.2.199"}]}]})J");
}

// What a PXE client of `arch` asking for options 66 and 67 on `link` receives (udhcpc names the
// header fields siaddr and boot_file).
std::map<std::string, std::string> dhcpClient(const std::string& link, const std::string& arch,
                                              const std::filesystem::path& folder) {
    const std::filesystem::path out = folder / ("env-" + link + "-" + arch);
    const std::filesystem::path script = folder / "udhcpc.sh";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\ncase \"$1\" in bound|renew) env > \"$(dirname \"$0\")/env-$interface-$ARCH\" ;; "
             "esac\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::remove(out);
    sh("ARCH=" + arch + " ip netns exec " + kClientNs + " busybox udhcpc -i " + link +
       " -f -q -n -t 10 -T 2 -A 1 -V PXEClient:Arch:" + arch + ":UNDI:002001 -O tftp -O bootfile -s " +
       script.string());
    std::map<std::string, std::string> env;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            env[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return env;
}

// What a client must receive: options 66/67 and the header's next-server and file fields.
struct Received {
    const char* link;
    const char* arch;
    std::wstring tftp;
    std::wstring bootFile;
    const char* why;
};

// Each client receives `tftp` in option 66 and in next-server, `bootFile` in option 67 and in the
// file field, and the reading predicts exactly what it received.
void expectClients(const std::vector<Received>& cases, const std::filesystem::path& folder,
                   dhcpsapi::kea::KeaDhcpBackend& backend) {
    for (const Received& k : cases) {
        SCOPED_TRACE(std::string(k.link) + " arch " + k.arch + ": " + k.why);
        auto env = dhcpClient(k.link, k.arch, folder);
        ASSERT_TRUE(env.count("ip")) << "no lease";
        if (env["siaddr"] == "0.0.0.0") {
            env["siaddr"] = "";
        }
        EXPECT_EQ(env["tftp"], win::Narrow(k.tftp));
        EXPECT_EQ(env["bootfile"], win::Narrow(k.bootFile));
        EXPECT_EQ(env["siaddr"], win::Narrow(k.tftp)) << "next-server";
        EXPECT_EQ(env["boot_file"], win::Narrow(k.bootFile)) << "file field";

        dhcpsapi::kea::KeaClientOffer offer;
        const std::string scope = std::string("10.213.") + (k.link == std::string("vc1") ? "1" : "2") + ".0";
        ASSERT_EQ(
            backend.ClientOffer(dhcpsapi::kea::SubnetNetwork(scope), std::stoul(k.arch), "127.0.0.1", &offer),
            0u);
        EXPECT_EQ(offer.tftpServerName, env["tftp"]) << "predicted option 66";
        EXPECT_EQ(offer.bootFileName, env["bootfile"]) << "predicted option 67";
        EXPECT_EQ(offer.nextServer, env["siaddr"]) << "predicted next-server";
        EXPECT_EQ(offer.file, env["boot_file"]) << "predicted file field";
    }
}

// An engine whose DHCP module lacks the policy calls, so that it writes plain options.
void connectWithoutPolicies(CPxeCore& engine, const std::wstring& server, const std::wstring& user,
                            const std::wstring& password) {
    win::ModuleExports exports = dhcpsapi::ModuleExports();
    exports.erase("DhcpV4CreatePolicy");
    win::RegisterModule(L"dhcpsapi.dll", exports);
    engine.LoadDhcpApi();
    engine.setDhcpServerIp(server);
    ASSERT_EQ(engine.ConnectToServer(user, password), 0u);
    engine.LogonToServer(user, password);
    dhcpsapi::RegisterModule();
    ASSERT_TRUE(engine.policiesUnavailable);
}

} // namespace

class KeaWireTest : public KeaSuite {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            skipReason = "needs root to create network namespaces";
            return;
        }
        if (std::string missing = programMissing(); !missing.empty()) {
            skipReason = missing;
            return;
        }
        if (!makeNamespaces(&startError)) {
            return;
        }
        keatest::StartOptions options;
        options.netns = kServerNs;
        StartSuite(wireConfig(), options);
    }
    static void TearDownTestSuite() {
        StopSuite();
        removeNamespaces();
    }

    void SetUp() override {
        KeaSuite::SetUp();
        char pattern[] = "/tmp/bwr-kea-wire-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        KeaSuite::TearDown();
    }

    std::filesystem::path folder;
};

// With policies: one scope (which also carries plain scope options of its own) and the server
// level.
TEST_F(KeaWireTest, ClientsOfEachArchitectureReceiveWhatTheClassificationShows) {
    CPxeCore engine;
    ASSERT_EQ(keatest::ConnectAndRead(engine, ServerText(), server->User(), server->Password()), 0u);
    EXPECT_EQ(keatest::UpdateScope(engine, L"10.213.1.0", {ArchLegacy, ArchUefiX64}, L"10.213.1.10"),
              (std::vector<win::DWORD>{0, 0}));
    EXPECT_EQ(keatest::UpdateScope(engine, ServerText(), {ArchUefiX86, ArchUefiX64}, L"10.213.9.9"),
              (std::vector<win::DWORD>{0, 0}));
    const keatest::Classification c = keatest::Classify(engine);
    const ScopeConfiguration& scope = c.scopes.at(L"10.213.1.0");
    const ScopeConfiguration& serverLevel = c.scopes.at(ServerText());
    EXPECT_EQ(scope.bootConfigurations, L"Legacy, UEFIx64");
    EXPECT_EQ(serverLevel.bootConfigurations, L"UEFIx86, UEFIx64");
    EXPECT_EQ(c.scopes.at(L"10.213.2.0").state, ScopeNotConfigured);

    expectClients(
        {
            {"vc1", "00000", scope.legacyTftpServer, scope.legacyBootFile, "scope policy"},
            {"vc1", "00007", scope.uefiX64TftpServer, scope.uefiX64BootFile,
             "scope policy beats server policy"},
            {"vc1", "00006", L"10.213.1.50", L"plain\\scope.0", "scope options beat server policy"},
            {"vc1", "00009", L"10.213.1.50", L"plain\\scope.0", "scope options for other clients"},
            {"vc2", "00006", serverLevel.uefiX86TftpServer, serverLevel.uefiX86BootFile, "server policy"},
            {"vc2", "00007", serverLevel.uefiX64TftpServer, serverLevel.uefiX64BootFile, "server policy"},
            {"vc2", "00000", L"", L"", "nothing for legacy on the second scope"},
        },
        folder, *Backend());
    EXPECT_EQ(scope.legacyBootFile, L"boot\\pxeboot.n12");
    EXPECT_EQ(scope.legacyTftpServer, L"10.213.1.10");
    EXPECT_EQ(serverLevel.uefiX86BootFile, L"EFI\\Boot\\bootia32.efi");
}

// Without policies the boot configuration goes into plain scope and server options; a server
// policy still beats the server options, and scope options beat both.
TEST_F(KeaWireTest, PlainOptionsKeepThePrecedenceBelowAndAbovePolicies) {
    CPxeCore withPolicies;
    ASSERT_EQ(keatest::ConnectAndRead(withPolicies, ServerText(), server->User(), server->Password()), 0u);
    EXPECT_EQ(keatest::UpdateScope(withPolicies, ServerText(), {ArchUefiX64}, L"10.213.9.9"),
              (std::vector<win::DWORD>{0}));

    CPxeCore plain;
    ASSERT_NO_FATAL_FAILURE(connectWithoutPolicies(plain, ServerText(), server->User(), server->Password()));
    EXPECT_EQ(keatest::UpdateScope(plain, ServerText(), {ArchLegacy}, L"10.213.9.8"),
              (std::vector<win::DWORD>{0}));
    EXPECT_EQ(keatest::UpdateScope(plain, L"10.213.1.0", {ArchUefiX86}, L"10.213.1.20"),
              (std::vector<win::DWORD>{0}));
    const keatest::Classification c = keatest::Classify(plain);
    EXPECT_EQ(c.scopes.at(L"10.213.1.0").uefiX86BootFile, L"EFI\\Boot\\bootia32.efi");
    EXPECT_EQ(c.scopes.at(ServerText()).legacyTftpServer, L"10.213.9.8");

    expectClients(
        {
            {"vc1", "00007", L"10.213.1.20", L"EFI\\Boot\\bootia32.efi", "scope options beat server policy"},
            {"vc1", "00000", L"10.213.1.20", L"EFI\\Boot\\bootia32.efi", "scope options beat server options"},
            {"vc2", "00007", L"10.213.9.9", L"EFI\\Boot\\bootx64.efi", "server policy beats server options"},
            {"vc2", "00000", L"10.213.9.8", L"boot\\pxeboot.n12", "server options"},
        },
        folder, *Backend());
}
