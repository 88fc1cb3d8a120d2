// pxe-probe against a real Kea whose scope the engine configured (through pxe-dhcp): a client
// of each architecture gets exactly the boot file and TFTP server that the engine's reading
// shows, and fetches that file from a TFTP server; and a scope sending option 60 "PXEClient"
// with no proxy behind it.

#include <cstdlib>

#include "KeaTestServer.h"
#include "ProbeFixture.h"
#include "platform/win/TextConvert.h"

using nlohmann::json;
using probetest::ProbeFixture;
using probetest::ProbeNetwork;

namespace {

json scopeConfig(const json& options = json::array()) {
    json dhcp4 = json::parse(R"J({
      "interfaces-config": {"interfaces": ["vs"]},
      "valid-lifetime": 600,
      "subnet4": [{"id": 1, "subnet": "10.215.1.0/24", "interface": "vs",
                   "pools": [{"pool": "10.215.1.100 - 10.215.1.150"}]}]})J");
    dhcp4["subnet4"][0]["option-data"] = options;
    return dhcp4;
}

std::string onDisk(std::string path) {
    for (char& c : path) {
        c = c == '\\' ? '/' : c;
    }
    return path;
}

} // namespace

class ProbeKeaTest : public ProbeFixture {
protected:
    void SetUp() override {
        ProbeFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (const std::string missing = keatest::KeaTestServer::MissingPrograms(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }

    void TearDown() override {
        if (kea) {
            kea->Stop();
        }
        unsetenv("BWR_DHCP_PORT");
    }

    void startKea(const json& dhcp4) {
        kea = std::make_unique<keatest::KeaTestServer>();
        keatest::StartOptions options;
        options.netns = net->ServerNs(0);
        options.interfaces = {"vs"};
        std::string error;
        ASSERT_TRUE(kea->Start(dhcp4, &error, options)) << error;
        setenv("BWR_DHCP_PORT", std::to_string(kea->Port()).c_str(), 1);
    }

    // pxe-dhcp on this host, talking to the Kea test server's agent on the loopback.
    probetest::ToolRun pxeDhcp(const std::string& arguments) {
        setenv("BWR_DHCP_PASSWORD", win::Narrow(kea->Password()).c_str(), 1);
        const std::string command =
            "cd '" + folder.path + "' && " PXE_DHCP_PATH " --server 127.0.0.1 --user " +
            win::Narrow(kea->User()) + " " + arguments + " >dhcp-out.txt 2>dhcp-err.txt </dev/null";
        const int raw = std::system(command.c_str());
        unsetenv("BWR_DHCP_PASSWORD");
        probetest::ToolRun run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = probetest::Slurp(folder.path + "/dhcp-out.txt");
        run.err = probetest::Slurp(folder.path + "/dhcp-err.txt");
        return run;
    }

    std::unique_ptr<keatest::KeaTestServer> kea;
};

TEST_F(ProbeKeaTest, ClientsGetWhatTheEngineConfiguredAndFetchIt) {
    ASSERT_TRUE(MakeNetwork(1));
    startKea(scopeConfig());
    const std::string pxe = ProbeNetwork::ServerAddress(0);
    const probetest::ToolRun update =
        pxeDhcp("update --scope 10.215.1.0 --arch legacy,uefi-x64 --pxe " + pxe);
    ASSERT_EQ(update.status, 0) << update.err << update.out;
    const probetest::ToolRun read = pxeDhcp("scopes --json");
    ASSERT_EQ(read.status, 0) << read.err;
    const json scopes = json::parse(read.out);
    json scope;
    for (const json& s : scopes["scopes"]) {
        if (s["scopeIp"] == "10.215.1.0") {
            scope = s;
        }
    }
    ASSERT_TRUE(scope.is_object()) << read.out;
    const std::string legacyFile = scope["legacyBootFile"], uefiFile = scope["uefiX64BootFile"];
    ASSERT_FALSE(legacyFile.empty());
    ASSERT_FALSE(uefiFile.empty());
    AddBootFile(onDisk(legacyFile), 30'000);
    AddBootFile(onDisk(uefiFile), 1'200'000);
    StartDnsmasq(0, {"--enable-tftp", "--tftp-root=" + TftpRoot()}, 69);

    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --arch bios,uefi-x64,uefi-x86 --timeout 2", &run);
    EXPECT_EQ(run.status, 1) << "UEFI x86 has no boot configuration: " << run.err;
    struct Expected {
        const char* arch;
        std::string file;
        std::string tftp;
    };
    for (const Expected& e : {Expected{"bios", legacyFile, scope["legacyTftpServer"]},
                              Expected{"uefi-x64", uefiFile, scope["uefiX64TftpServer"]}}) {
        SCOPED_TRACE(e.arch);
        const json& arch = Arch(report, e.arch);
        ASSERT_EQ(arch["offers"].size(), 1u);
        EXPECT_EQ(arch["offers"][0]["serverId"], pxe);
        EXPECT_EQ(arch["choice"]["bootFile"], e.file);
        EXPECT_EQ(arch["choice"]["tftpServer"], e.tftp);
        EXPECT_EQ(arch["fetch"]["status"], "done");
        EXPECT_EQ(arch["fetch"]["bytes"], SizeOf(onDisk(e.file)));
        EXPECT_EQ(arch["fetch"]["sha256"], Sha256Of(onDisk(e.file)));
        EXPECT_TRUE(arch["findings"].empty()) << arch["findings"].dump();
    }
    const json& x86 = Arch(report, "uefi-x86");
    EXPECT_EQ(FindingIds(x86), std::vector<std::string>{"no-boot-file"});
    EXPECT_EQ(x86["findings"][0]["code"], "PXE-E53");
}

TEST_F(ProbeKeaTest, OptionSixtyWithoutAProxyLeavesClientsWaiting) {
    ASSERT_TRUE(MakeNetwork(1));
    startKea(scopeConfig(json::array({{{"name", "vendor-class-identifier"}, {"data", "PXEClient"}}})));
    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --arch uefi-x64 --timeout 2", &run);
    EXPECT_EQ(run.status, 1) << run.err;
    const json& arch = Arch(report, "uefi-x64");
    ASSERT_EQ(arch["offers"].size(), 1u);
    EXPECT_EQ(arch["offers"][0]["option60"], "PXEClient");
    EXPECT_EQ(arch["bootServer"]["address"], ProbeNetwork::ServerAddress(0));
    EXPECT_EQ(FindingIds(arch), std::vector<std::string>{"pxeclient-without-proxy"});
    EXPECT_EQ(arch["findings"][0]["code"], "PXE-E55");
}
