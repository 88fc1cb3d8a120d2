// pxe-probe against a real Kea: a scope the engine configured (through pxe-dhcp), where a client
// of each architecture gets the boot file that the engine's reading shows and fetches it from
// the TFTP server its firmware asks; a scope whose option 66 names a TFTP server on another
// machine, with and without next-server; and a scope sending option 60 "PXEClient" with no
// proxy behind it.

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

// Boot file names may carry backslashes, while the TFTP root is a tree of Linux folders:
// boot\x64\a.efi becomes boot/x64/a.efi. The name sent to the client is left alone, as this works
// on a copy.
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
        // GTEST_SKIP in the base only returns from the base's SetUp, so the skip has to be checked
        // for here.
        if (IsSkipped()) {
            return;
        }
        if (const std::string missing = keatest::KeaTestServer::MissingPrograms(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }

    // Runs before the members are destroyed, so Kea stops while its namespace still has a name.
    // `kea` is null when the test was skipped or never started it. The port variable belongs to
    // the whole process and would otherwise carry over into the next test.
    void TearDown() override {
        if (kea) {
            kea->Stop();
        }
        unsetenv("BWR_DHCP_PORT");
    }

    // Needs a network from MakeNetwork, because Kea runs in server namespace 0. A failed start
    // returns from this method only, before the port is exported; the calling test goes on with
    // the failure recorded.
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
        // The password travels in the environment instead of the command line, and only for the
        // length of this one command.
        setenv("BWR_DHCP_PASSWORD", win::Narrow(kea->Password()).c_str(), 1);
        const std::string command =
            "cd '" + folder.path + "' && " PXE_DHCP_PATH " --server 127.0.0.1 --user " +
            win::Narrow(kea->User()) + " " + arguments + " >dhcp-out.txt 2>dhcp-err.txt </dev/null";
        const int raw = std::system(command.c_str());
        unsetenv("BWR_DHCP_PASSWORD");
        probetest::ToolRun run;
        // A raw status of 256 decodes to exit code 1. When the shell did not exit normally, or
        // could not be started, the result is -1, which no exit code can equal.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = probetest::Slurp(folder.path + "/dhcp-out.txt");
        run.err = probetest::Slurp(folder.path + "/dhcp-err.txt");
        return run;
    }

    std::unique_ptr<keatest::KeaTestServer> kea;
};

// Goes round the whole chain: pxe-dhcp writes the scope, pxe-dhcp reads it back, and the names it
// read decide which files are put under the TFTP root. No boot file name is fixed in the test, so
// it follows whatever the engine chooses.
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
    // Stays null unless the scope is found, which the is_object check below relies on.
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
    // The two sizes differ, so the contents differ too, and a client that fetched the other
    // architecture's file would fail on both size and digest.
    AddBootFile(onDisk(legacyFile), 30'000);
    AddBootFile(onDisk(uefiFile), 1'200'000);
    StartDnsmasq(0, {"--enable-tftp", "--tftp-root=" + TftpRoot()}, 69);

    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --arch bios,uefi-x64,uefi-x86 --timeout 2", &run);
    // Only legacy and uefi-x64 were configured above, so the third architecture makes the exit
    // status 1 even though the other two boot.
    EXPECT_EQ(run.status, 1) << "UEFI x86 has no boot configuration: " << run.err;
    for (const auto& [name, file] :
         {std::pair<std::string, std::string>{"bios", legacyFile}, {"uefi-x64", uefiFile}}) {
        SCOPED_TRACE(name);
        const json& arch = Arch(report, name);
        // Asserted rather than expected, because the next line indexes the first offer.
        ASSERT_EQ(arch["offers"].size(), 1u);
        const json& offer = arch["offers"][0];
        EXPECT_EQ(offer["serverId"], pxe);
        EXPECT_EQ(offer["option66"], pxe) << "the engine's option 66";
        EXPECT_EQ(arch["choice"]["bootFile"], file);
        // The client asks next-server; UEFI without it asks the DHCP server, here the same
        // machine. The BIOS ROM without it has no server to ask.
        const std::string nextServer = offer["siaddr"];
        if (name == "bios" && nextServer == "0.0.0.0") {
            EXPECT_EQ(FindingIds(arch), (std::vector<std::string>{"no-tftp-server", "option66-ignored"}));
            EXPECT_EQ(arch["fetch"], nullptr);
            continue;
        }
        EXPECT_EQ(arch["choice"]["tftpServer"], nextServer == "0.0.0.0" ? pxe : nextServer);
        EXPECT_EQ(arch["fetch"]["status"], "done");
        EXPECT_EQ(arch["fetch"]["bytes"], SizeOf(onDisk(file)));
        EXPECT_EQ(arch["fetch"]["sha256"], Sha256Of(onDisk(file)));
        EXPECT_TRUE(arch["findings"].empty()) << arch["findings"].dump();
    }
    const json& x86 = Arch(report, "uefi-x86");
    EXPECT_EQ(FindingIds(x86), std::vector<std::string>{"no-boot-file"});
    EXPECT_EQ(x86["findings"][0]["code"], "PXE-E16") << "what UEFI shows for an offer without a boot file";
}

// The PXE server (TFTP) on another machine than Kea, named in option 66: without next-server the
// BIOS ROM has nothing to ask and UEFI asks Kea's machine, where nothing listens; with it, both
// boot.
TEST_F(ProbeKeaTest, OptionSixtySixAloneDoesNotReachTheTftpServer) {
    const std::string tftp = ProbeNetwork::ServerAddress(1);
    // The files do not depend on the network, so both rounds of the loop share them.
    AddBootFile("pxelinux.0", 20'000);
    AddBootFile("bootx64.efi", 80'000);
    for (const bool nextServer : {false, true}) {
        SCOPED_TRACE(nextServer ? "next-server set" : "option 66 only");
        ASSERT_TRUE(MakeNetwork(2));
        // The innermost braces are key and value pairs that form one object, and the outer list
        // makes it the only element of the array.
        json dhcp4 = scopeConfig(json::array({{{"name", "tftp-server-name"}, {"data", tftp}}}));
        // Option 93 carries the client architecture: 0x0000 is BIOS and 0x0007 is UEFI x64, so
        // each class hands out its own file name.
        dhcp4["client-classes"] = json::parse(R"J([
          {"name": "bios", "test": "option[93].hex == 0x0000",
           "option-data": [{"name": "boot-file-name", "data": "pxelinux.0"}]},
          {"name": "efi64", "test": "option[93].hex == 0x0007",
           "option-data": [{"name": "boot-file-name", "data": "bootx64.efi"}]}])J");
        if (nextServer) {
            dhcp4["subnet4"][0]["next-server"] = tftp;
        }
        startKea(dhcp4);
        StartDnsmasq(1, {"--enable-tftp", "--tftp-root=" + TftpRoot()}, 69);
        probetest::ToolRun run;
        const json report = ProbeJson("--interface vc --arch bios,uefi-x64 --timeout 2", &run);
        const json& bios = Arch(report, "bios");
        const json& uefi = Arch(report, "uefi-x64");
        if (nextServer) {
            EXPECT_EQ(run.status, 0) << run.out;
            for (const json* arch : {&bios, &uefi}) {
                EXPECT_EQ((*arch)["choice"]["tftpServer"], tftp);
                EXPECT_EQ((*arch)["fetch"]["status"], "done");
                EXPECT_TRUE((*arch)["wouldBoot"]);
            }
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(FindingIds(bios), (std::vector<std::string>{"no-tftp-server", "option66-ignored"}));
            // The order matters in this comparison, and the code checked below at index 1 belongs
            // to tftp-unreachable.
            EXPECT_EQ(FindingIds(uefi), (std::vector<std::string>{"option66-ignored", "tftp-unreachable"}));
            EXPECT_EQ(uefi["choice"]["tftpServer"], ProbeNetwork::ServerAddress(0));
            EXPECT_EQ(uefi["findings"][1]["code"], "PXE-E99");
        }
        // Kea runs inside this network, so it stops first. The next round reuses the same
        // namespace names, which are built from the process id, so the old ones must be gone by
        // then.
        kea->Stop();
        kea.reset();
        net.reset();
    }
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
    // Option 60 sends the client to a boot server at the address of the DHCP server itself, where
    // only Kea runs, so the offer leads to no boot file.
    EXPECT_EQ(arch["bootServer"]["address"], ProbeNetwork::ServerAddress(0));
    EXPECT_EQ(FindingIds(arch), std::vector<std::string>{"pxeclient-without-proxy"});
    EXPECT_EQ(arch["findings"][0]["code"], "PXE-E16");
}
