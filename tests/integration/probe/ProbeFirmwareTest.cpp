// What the probe does as each firmware family does, on the wire in network namespaces the tests
// make: the TFTP server it asks (next-server, never option 66), its DISCOVERs on the firmware's
// schedule and a server slow to offer, warnings that leave a client booting, and the TFTP
// requests and windows of each family against a server that knows windowsize.

#include <map>
#include <mutex>

#include "CraftedServer.h"
#include "ProbeFixture.h"

using nlohmann::json;
using probetest::CraftedServer;
using probetest::DhcpArgs;
using probetest::operator+; // NOLINT(misc-unused-using-decls): used, but tidy does not see operators
using probetest::ProbeFixture;
using probetest::ProbeNetwork;

namespace {

const std::string kServer = ProbeNetwork::ServerAddress(0);

} // namespace

class ProbeFirmwareTest : public ProbeFixture {};

// The configuration real firmware was seen failing on: option 66 names the PXE server (another
// machine than the DHCP server, which runs no TFTP server) and next-server is not set. The BIOS
// ROM has no TFTP server to ask; UEFI asks the DHCP server, where nothing listens. With
// next-server set, both boot.
TEST_F(ProbeFirmwareTest, ClientsAskNextServerNotOptionSixtySix) {
    const std::string pxeServer = ProbeNetwork::ServerAddress(1);
    AddBootFile("pxelinux.0", 20'000);
    AddBootFile("bootx64.efi", 60'000);
    for (const bool nextServer : {false, true}) {
        SCOPED_TRACE(nextServer ? "next-server set" : "option 66 only");
        ASSERT_TRUE(MakeNetwork(2));
        // A DHCP server configured with options 66 and 67, next-server as the case says.
        CraftedServer dhcp(net->ServerNs(0), [&](const probe::DhcpMessage& discover) {
            probe::DhcpMessage offer = probetest::OfferFor(discover, kServer, "10.215.1.160");
            const probe::Bytes* arch = discover.Option(probe::OptClientArch);
            const bool bios = arch != nullptr && *arch == probe::Bytes{0, 0};
            offer.SetOption(probe::OptTftpServerName, pxeServer);
            offer.SetOption(probe::OptBootFileName, std::string(bios ? "pxelinux.0" : "bootx64.efi"));
            offer.siaddr = nextServer ? *probe::ParseAddress(pxeServer) : 0;
            return std::vector<probe::Bytes>{probe::EncodeDhcp(offer)};
        });
        std::string error;
        ASSERT_TRUE(dhcp.Ready(&error)) << error;
        StartDnsmasq(1, TftpArgs(), 69);
        probetest::ToolRun run;
        const json report = ProbeJson("--interface vc --timeout 2 --arch bios,uefi-x64", &run);
        const json& bios = Arch(report, "bios");
        const json& uefi = Arch(report, "uefi-x64");
        ASSERT_EQ(bios["offers"].size(), 1u);
        EXPECT_EQ(bios["offers"][0]["option66"], pxeServer);
        EXPECT_EQ(bios["offers"][0]["siaddr"], nextServer ? pxeServer : "0.0.0.0");
        if (nextServer) {
            EXPECT_EQ(run.status, 0) << run.out;
            for (const json* arch : {&bios, &uefi}) {
                EXPECT_EQ((*arch)["choice"]["tftpServer"], pxeServer);
                EXPECT_EQ((*arch)["fetch"]["status"], "done");
                EXPECT_TRUE((*arch)["findings"].empty()) << (*arch)["findings"].dump(2);
                EXPECT_TRUE((*arch)["wouldBoot"]);
            }
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(bios["choice"]["tftpServer"], "");
        EXPECT_EQ(bios["fetch"], nullptr) << "no TFTP request at all";
        EXPECT_EQ(FindingIds(bios), (std::vector<std::string>{"no-tftp-server", "option66-ignored"}));
        EXPECT_EQ(bios["findings"][1]["severity"], "warning");
        EXPECT_EQ(uefi["choice"]["tftpServer"], kServer) << "the DHCP server's identifier";
        EXPECT_EQ(uefi["fetch"]["status"], "unreachable");
        EXPECT_EQ(FindingIds(uefi), (std::vector<std::string>{"option66-ignored", "tftp-unreachable"}));
        EXPECT_EQ(uefi["findings"][1]["code"], "PXE-E99");
        for (const json* arch : {&bios, &uefi}) {
            EXPECT_NE((*arch)["findings"][0]["fix"].get<std::string>().find("next-server"),
                      std::string::npos);
            EXPECT_FALSE((*arch)["wouldBoot"]);
        }
        net.reset();
    }
}

// Two DHCP servers naming different files: worth a warning, but the client boots the first.
TEST_F(ProbeFirmwareTest, DisagreeingServersWarnButBoot) {
    ASSERT_TRUE(MakeNetwork(2));
    AddBootFile("a.0", 1000);
    AddBootFile("b.0", 2000);
    StartDnsmasq(0, DhcpArgs("10.215.1.100,10.215.1.120") + TftpArgs() +
                        std::vector<std::string>{"--dhcp-boot=a.0,," + kServer});
    StartDnsmasq(1, DhcpArgs("10.215.1.130,10.215.1.150") +
                        std::vector<std::string>{"--dhcp-boot=b.0,," + kServer});
    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --timeout 2 --arch bios", &run);
    EXPECT_EQ(run.status, 0) << "a warning alone: " << run.out;
    const json& arch = Arch(report, "bios");
    EXPECT_EQ(FindingIds(arch), std::vector<std::string>{"servers-disagree"});
    EXPECT_EQ(arch["findings"][0]["severity"], "warning");
    EXPECT_EQ(arch["fetch"]["status"], "done");
    EXPECT_TRUE(arch["wouldBoot"]);
    const probetest::ToolRun text = net->Probe("--interface vc --timeout 2 --arch bios", folder.path);
    EXPECT_NE(text.out.find("would boot, 1 warning"), std::string::npos) << text.out;
}

// A stock dnsmasq pings each address it is about to offer, and offers it seconds later: the
// client's DISCOVERs go on until the offer comes.
TEST_F(ProbeFirmwareTest, ASlowServerIsWaitedFor) {
    ASSERT_TRUE(MakeNetwork(1));
    AddBootFile("bootx64.efi", 10'000);
    StartDnsmasq(0, DhcpArgs() + TftpArgs() + std::vector<std::string>{"--dhcp-boot=bootx64.efi,," + kServer},
                 67, true);
    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --timeout 1 --arch uefi-x64", &run);
    EXPECT_EQ(run.status, 0) << run.out;
    const json& arch = Arch(report, "uefi-x64");
    ASSERT_EQ(arch["offers"].size(), 1u);
    EXPECT_GT(arch["offers"][0]["ms"].get<double>(), 1000.0) << "later than the window";
    EXPECT_TRUE(arch["findings"].empty()) << arch["findings"].dump(2);
    EXPECT_TRUE(arch["wouldBoot"]);
}

// A server that answers only a client's third DISCOVER: each family sends it when its firmware
// does (the BIOS ROM 3 s after the first, UEFI 12 s), with `secs` counting.
TEST_F(ProbeFirmwareTest, DiscoversFollowTheFirmwareSchedule) {
    ASSERT_TRUE(MakeNetwork(1));
    std::mutex mutex;
    std::map<std::uint32_t, std::vector<int>> secs; // per transaction
    CraftedServer crafted(net->ServerNs(0), [&](const probe::DhcpMessage& discover) {
        std::lock_guard lock(mutex);
        std::vector<int>& seen = secs[discover.xid];
        seen.push_back(discover.secs);
        if (seen.size() < 3) {
            return std::vector<probe::Bytes>{};
        }
        return std::vector<probe::Bytes>{
            probe::EncodeDhcp(probetest::OfferFor(discover, kServer, "10.215.1.160"))};
    });
    std::string error;
    ASSERT_TRUE(crafted.Ready(&error)) << error;
    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --timeout 1 --no-fetch --arch bios,uefi-x64", &run);
    for (const auto& [name, times] :
         {std::pair<std::string, std::vector<double>>{"bios", {0, 1, 3}}, {"uefi-x64", {0, 4, 12}}}) {
        SCOPED_TRACE(name);
        const json& arch = Arch(report, name);
        // Never early; late only by what a busy machine adds.
        const json& sent = arch["discovers"];
        ASSERT_EQ(sent.size(), times.size()) << sent.dump();
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_GE(sent[i].get<double>(), times[i] - 0.01) << i;
            EXPECT_LT(sent[i].get<double>(), times[i] + 1.0) << i;
        }
        ASSERT_EQ(arch["offers"].size(), 1u);
        EXPECT_GE(arch["offers"][0]["ms"].get<double>(), times.back() * 1000 - 10);
        EXPECT_EQ(FindingIds(arch), std::vector<std::string>{"no-boot-file"}) << "the offer names none";
        std::lock_guard lock(mutex);
        const std::vector<int>& seen = secs[arch["client"]["xid"].get<std::uint32_t>()];
        std::vector<int> expected;
        for (const auto& t : sent) {
            expected.push_back(static_cast<int>(t.get<double>()));
        }
        EXPECT_EQ(seen, expected) << "secs of each DISCOVER";
    }
}

// A TFTP server that knows windowsize (atftpd): UEFI clients ask the size alone, then read
// four blocks per acknowledgement; the BIOS ROM reads block by block.
TEST_F(ProbeFirmwareTest, UefiReadsInWindowsFromATftpServerThatKnowsThem) {
    if (!ProbeNetwork::Sh("command -v atftpd")) {
        GTEST_SKIP() << "atftpd is not installed";
    }
    ASSERT_TRUE(MakeNetwork(2));
    const std::string tftp = ProbeNetwork::ServerAddress(1);
    struct Expected {
        const char* arch;
        const char* file;
        std::size_t size;
        int blockSize;
        json windowSize;
        json requests;
    };
    const json bios = {"tsize 0 blksize 1432"};
    const json uefi = {"tsize 0 blksize 1468 windowsize 4", "blksize 1468 windowsize 4"};
    const Expected expected[] = {
        {"bios", "bios.0", 30'000, 1432, nullptr, bios},
        {"uefi-x64", "x64.efi", 1468 * 4 * 40 + 77, 1468, 4, uefi},
        {"arm64", "aa64.efi", 1468 * 8, 1468, 4, uefi}, // ends with an empty block
    };
    std::vector<std::string> options = {"--dhcp-match=set:arm,option:client-arch,11"};
    for (const Expected& e : expected) {
        AddBootFile(e.file, e.size);
        std::string boot = "--dhcp-boot=tag:";
        boot += std::string(e.arch) == "bios" ? "bios" : std::string(e.arch) == "arm64" ? "arm" : "efi64";
        boot.append(",").append(e.file).append(",,").append(tftp);
        options.push_back(boot);
    }
    StartDnsmasq(0, DhcpArgs() + options);
    std::string error;
    ASSERT_TRUE(net->StartInServer(1,
                                   {"atftpd", "--daemon", "--no-fork", "--bind-address", tftp, "--port", "69",
                                    "--logfile", "-", "--verbose=6", TftpRoot()},
                                   "udp", 69, folder.path + "/atftpd.log", &error))
        << error;
    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --timeout 2 --arch bios,uefi-x64,arm64", &run);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.arch);
        const json& fetch = Arch(report, e.arch)["fetch"];
        EXPECT_EQ(fetch["status"], "done") << fetch.dump(2);
        EXPECT_EQ(fetch["server"], tftp);
        EXPECT_EQ(fetch["bytes"], e.size);
        EXPECT_EQ(fetch["announcedSize"], e.size);
        EXPECT_EQ(fetch["blockSize"], e.blockSize);
        EXPECT_EQ(fetch["windowSize"], e.windowSize);
        EXPECT_EQ(fetch["requests"], e.requests);
        EXPECT_EQ(fetch["retransmits"], 0);
        EXPECT_EQ(fetch["sha256"], Sha256Of(e.file));
    }
}
