// pxe-probe on the wire, in network namespaces the tests make: dnsmasq as DHCP server,
// proxyDHCP and TFTP server with real files, a web server for HTTP boot, and a crafted DHCP
// server for answers no real server sends. Each fault has a small fixture and its finding.

#include <functional>

#include "CraftedServer.h"
#include "ProbeFixture.h"
#include "probe/PxeOptions.h"

using nlohmann::json;
using probetest::CraftedServer;
using probetest::ProbeFixture;
using probetest::ProbeNetwork;

using probetest::DhcpArgs;
using probetest::operator+; // NOLINT(misc-unused-using-decls): used, but tidy does not see operators

namespace {

// The address of server namespace 0, 10.215.1.1. At namespace scope, lambdas can use it without
// capturing it.
const std::string kServer = ProbeNetwork::ServerAddress(0);

} // namespace

class ProbeWireTest : public ProbeFixture {
protected:
    // A web server for HTTP boot on port 8080 of the first server, serving the TFTP root.
    void startWebServer() {
        std::string error;
        // -f keeps httpd in the foreground, so the spawned process is the server itself. The wait
        // is on TCP 8080, the port in the URLs that httpBoot builds.
        ASSERT_TRUE(net->StartInServer(0,
                                       {"busybox", "httpd", "-f", "-p", kServer + ":8080", "-h", TftpRoot()},
                                       "tcp", 8080, folder.path + "/httpd.log", &error))
            << error;
    }

    // The http tag is set by DhcpArgs, so these arguments only work together with it. Option 60 is
    // forced, which makes dnsmasq send it whether or not the client asked for it.
    std::vector<std::string> httpBoot(const std::string& path) const {
        return {"--dhcp-option-force=tag:http,60,HTTPClient",
                "--dhcp-boot=tag:http,http://" + kServer + ":8080/" + path};
    }
};

// Covers the plain good case for two architectures in one run, with the boot file delivered in a
// different way to each. The probe's report, its own log and dnsmasq's log are then checked
// against each other and against the files on disk.
TEST_F(ProbeWireTest, EachArchitectureGetsAndFetchesItsBootFile) {
    ASSERT_TRUE(MakeNetwork(1));
    AddBootFile("boot/pxeboot.n12", 25'000);
    AddBootFile("boot/x64/bootx64.efi", 1'000'000);
    // BIOS through the header's file and siaddr, UEFI x64 through options 66 and 67.
    StartDnsmasq(0, DhcpArgs() + TftpArgs() +
                        std::vector<std::string>{"--dhcp-boot=tag:bios,boot\\pxeboot.n12,," + kServer,
                                                 "--dhcp-option=tag:efi64,66," + kServer,
                                                 "--dhcp-option=tag:efi64,67,boot/x64/bootx64.efi"});
    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --arch bios,uefi-x64 --timeout 2", &run);
    EXPECT_EQ(run.status, 0) << run.err << run.out;

    // `file` is the name as the server sent it and the report must repeat it; `onDisk` is where
    // the same file lies under the TFTP root. They differ for BIOS, whose name is sent with a
    // backslash. `requests` lists the options of each TFTP read request in order.
    struct Expected {
        const char* arch;
        std::string file;
        std::string onDisk;
        std::string vendorClass;
        int blockSize;
        json requests;
        json windowSize;
    };
    // BIOS sends a single request, while UEFI first asks for the size and then makes a second
    // request without tsize for the transfer. BIOS never asks for a window size, so its entry is
    // null rather than 1.
    const Expected expected[] = {
        {"bios",
         "boot\\pxeboot.n12",
         "boot/pxeboot.n12",
         "PXEClient:Arch:00000:UNDI:002001",
         1432,
         {"tsize 0 blksize 1432"},
         nullptr},
        // dnsmasq leaves windowsize out of its OACK: one block per acknowledgement.
        {"uefi-x64",
         "boot/x64/bootx64.efi",
         "boot/x64/bootx64.efi",
         "PXEClient:Arch:00007:UNDI:003000",
         1468,
         {"tsize 0 blksize 1468 windowsize 4", "blksize 1468 windowsize 4"},
         1},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.arch);
        const json& arch = Arch(report, e.arch);
        EXPECT_EQ(arch["vendorClass"], e.vendorClass);
        EXPECT_EQ(arch["discovers"], json::array({0.0})) << "answered at once: one DISCOVER";
        EXPECT_EQ(arch["offers"].size(), 1u);
        EXPECT_EQ(arch["malformed"], 0);
        EXPECT_GT(arch["lastOfferMs"].get<double>(), 0.0);
        EXPECT_EQ(arch["choice"]["bootFile"], e.file);
        EXPECT_EQ(arch["choice"]["tftpServer"], kServer);
        EXPECT_EQ(arch["choice"]["source"], "dhcp");
        const json& fetch = arch["fetch"];
        EXPECT_EQ(fetch["status"], "done");
        // The bytes received and the size announced through tsize must both equal the real file
        // size, 25000 for BIOS and 1000000 for UEFI x64.
        EXPECT_EQ(fetch["bytes"], SizeOf(e.onDisk));
        EXPECT_EQ(fetch["announcedSize"], SizeOf(e.onDisk));
        EXPECT_EQ(fetch["blockSize"], e.blockSize);
        EXPECT_EQ(fetch["requests"], e.requests);
        EXPECT_EQ(fetch["windowSize"], e.windowSize);
        EXPECT_EQ(fetch["sha256"], Sha256Of(e.onDisk));
        EXPECT_EQ(fetch["savedTo"], nullptr) << "nothing is kept without --save";
        EXPECT_TRUE(arch["findings"].empty()) << arch["findings"].dump();
        EXPECT_TRUE(arch["wouldBoot"]);
    }
    std::string toolLog;
    // Reads whatever files are in Logs, so the test does not depend on the name of the log.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path + "/Logs")) {
        toolLog += probetest::Slurp(entry.path());
    }
    EXPECT_NE(toolLog.find("pxe-probe uefi-x64: 1 answer(s), 0 malformed, boot boot/x64/bootx64.efi from " +
                           kServer + ", fetched 1000000 bytes, would boot"),
              std::string::npos)
        << toolLog;
    const std::string log = probetest::Slurp(DnsmasqLog(0));
    // Finding the DISCOVER shows that dnsmasq does log DHCP messages, which gives the missing
    // REQUEST below its meaning.
    EXPECT_NE(log.find("DHCPDISCOVER"), std::string::npos);
    EXPECT_EQ(log.find("DHCPREQUEST"), std::string::npos) << "no lease without --request";
}

// A table of faults, each run in a network of its own. A case gives the servers to start, the
// exact list of findings and the PXE code of the first one; the loop below does the rest in the
// same way for each case.
TEST_F(ProbeWireTest, EachFaultGivesItsFindingAndPxeCode) {
    struct Case {
        const char* name;
        const char* arch;
        // Called only after MakeNetwork has run for the case, because starting a server needs
        // `net`.
        std::function<void()> setUp;
        std::vector<std::string> findings;
        const char* code; // of the first finding
    };
    // No interface has this address: the servers are .1 and .2, the client is .200 and the pool
    // runs from .100 to .150. Nothing answers there at all, which gives tftp-open-timeout.
    const std::string nobodyThere = "10.215.1.77";
    // This machine exists and is up but runs no TFTP server, which gives tftp-unreachable instead
    // of a timeout.
    const std::string noTftpThere = ProbeNetwork::ServerAddress(1);
    // The empty field between the commas is the server name, so the text becomes
    // --dhcp-boot=boot/missing.0,,10.215.1.1. With `tftp` false the DHCP server does not serve
    // files itself.
    const auto dhcpBoot = [this](const std::string& file, const std::string& server, bool tftp = true) {
        StartDnsmasq(0, DhcpArgs() + (tftp ? TftpArgs() : std::vector<std::string>{}) +
                            std::vector<std::string>{"--dhcp-boot=" + file + ",," + server});
    };
    const std::vector<Case> cases = {
        {"no DHCP server", "bios", [] {}, {"no-offer"}, "PXE-E51"},
        {"boot file missing on the TFTP server (BIOS)",
         "bios",
         [&] { dhcpBoot("boot/missing.0", kServer); },
         {"file-not-found"},
         "PXE-E3B"},
        {"boot file missing on the TFTP server (UEFI)",
         "uefi-x64",
         [&] { dhcpBoot("boot/x64/missing.efi", kServer); },
         {"file-not-found"},
         "PXE-E23"},
        {"boot file the TFTP server may not read",
         "uefi-x64",
         [&] {
             AddBootFile("locked.efi", 100);
             // Takes back the 0644 that AddBootFile has just set. dnsmasq serves files as an
             // unprivileged user, so it finds the file but may not open it.
             std::filesystem::permissions(TftpRoot() + "/locked.efi", std::filesystem::perms::none);
             dhcpBoot("locked.efi", kServer);
         },
         {"access-violation"},
         "PXE-E23"},
        {"no machine at the next-server address",
         "uefi-x64",
         [&] { dhcpBoot("bootx64.efi", nobodyThere, false); },
         {"tftp-open-timeout"},
         "PXE-E18"},
        {"no TFTP server on the next-server machine",
         "uefi-x64",
         [&] { dhcpBoot("bootx64.efi", noTftpThere, false); },
         {"tftp-unreachable"},
         "PXE-E99"},
        {"a DHCP server without a boot file (BIOS)",
         "bios",
         [this] { StartDnsmasq(0, DhcpArgs()); },
         {"no-boot-file"},
         "PXE-E53"},
        {"a DHCP server without a boot file (UEFI)",
         "uefi-x64",
         [this] { StartDnsmasq(0, DhcpArgs()); },
         {"no-boot-file"},
         "PXE-E16"},
        {"a BIOS client handed bootx64.efi",
         "bios",
         [&] {
             // The content is random bytes, and the fetch itself can succeed; the fault lies in an
             // EFI file being offered to a BIOS client.
             AddBootFile("bootx64.efi", 3000);
             dhcpBoot("bootx64.efi", kServer);
         },
         {"wrong-arch-file"},
         nullptr},
        {"an HTTP boot URL the web server does not have",
         "http-x64",
         [this] {
             // missing.efi is never written to the TFTP root, which is also the web server's
             // folder.
             StartDnsmasq(0, DhcpArgs() + httpBoot("missing.efi"));
             startWebServer();
         },
         {"http-failed"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two servers in each round, so that the address in `noTftpThere` belongs to a real
        // machine.
        ASSERT_TRUE(MakeNetwork(2));
        c.setUp();
        probetest::ToolRun run;
        const json report = ProbeJson(std::string("--interface vc --timeout 2 --arch ") + c.arch, &run);
        EXPECT_EQ(run.status, 1) << run.err;
        const json& arch = Arch(report, c.arch);
        EXPECT_EQ(FindingIds(arch), c.findings) << arch.dump(2);
        // The comparison above does not stop the test, and indexing an empty array is undefined,
        // hence the check.
        if (!arch["findings"].empty()) {
            const json& first = arch["findings"][0];
            // A null `code` means that the finding must carry a JSON null. The two cases are kept
            // apart because a JSON string cannot be made from a null pointer.
            EXPECT_EQ(first["code"], c.code == nullptr ? json(nullptr) : json(c.code));
            EXPECT_EQ(first["severity"], "error");
            EXPECT_FALSE(first["cause"].get<std::string>().empty());
            EXPECT_FALSE(first["fix"].get<std::string>().empty());
            EXPECT_FALSE(first["detail"].get<std::string>().empty());
        }
        EXPECT_FALSE(arch["wouldBoot"]);
        // Ends this case's servers before the folder they serve from is emptied, and frees the
        // namespace names for the next round.
        net.reset();
        // Files of one case must not be there for the next, where a file that is meant to be
        // missing could otherwise turn up.
        std::filesystem::remove_all(TftpRoot());
        std::filesystem::create_directories(TftpRoot());
    }
}

TEST_F(ProbeWireTest, ProxyDhcpGivesTheBootFileOnPort4011) {
    ASSERT_TRUE(MakeNetwork(2));
    AddBootFile("pxelinux.0", 40'000);
    AddBootFile("efi/bootx64.efi", 70'000);
    // A DHCP server with no boot file, as installed (it pings each address for seconds before
    // it offers it), and a PXE server (proxyDHCP and TFTP) beside it that answers at once: the
    // client waits for the address past the window.
    StartDnsmasq(0, DhcpArgs(), 67, true);
    // The word proxy in the range makes dnsmasq hand out boot information but no addresses. The
    // service name pxelinux has no suffix, so dnsmasq adds .0 and the client gets pxelinux.0;
    // bootx64.efi has one and stays as it is.
    StartDnsmasq(1, TftpArgs() +
                        std::vector<std::string>{"--dhcp-range=10.215.1.0,proxy,255.255.255.0",
                                                 "--pxe-service=x86PC,Network boot,pxelinux",
                                                 "--pxe-service=X86-64_EFI,Network boot,efi/bootx64.efi"});
    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --arch bios,uefi-x64 --timeout 1", &run);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    for (const auto& [name, file] :
         {std::pair<std::string, std::string>{"bios", "pxelinux.0"}, {"uefi-x64", "efi/bootx64.efi"}}) {
        SCOPED_TRACE(name);
        const json& arch = Arch(report, name);
        // Asserted, because the lines below index into the offers.
        ASSERT_GE(arch["offers"].size(), 2u) << "the DHCP server's and the proxy's";
        EXPECT_EQ(arch["offers"][0]["kind"], "proxy") << "the proxy answers first";
        // choice.offer is an index into `offers`. Index 0 is the proxy, which gives no address, so
        // the chosen offer has to be a later one.
        EXPECT_GT(arch["choice"]["offer"].get<std::size_t>(), 0u);
        // The chosen offer came after more than 1000 ms, past the one second of --timeout, so the
        // probe must have gone on waiting for an address.
        EXPECT_GT(arch["offers"][arch["choice"]["offer"].get<std::size_t>()]["ms"].get<double>(), 1000.0);
        EXPECT_EQ(arch["choice"]["tftpServer"], ProbeNetwork::ServerAddress(1));
        // The source is boot-server when the file name came from the proxy's answer; in the test
        // with a single DHCP server it is dhcp.
        EXPECT_EQ(arch["choice"]["source"], "boot-server") << arch.dump(2);
        EXPECT_EQ(arch["fetch"]["status"], "done");
        EXPECT_EQ(arch["fetch"]["sha256"], Sha256Of(file));
        EXPECT_TRUE(arch["findings"].empty()) << arch["findings"].dump();
    }
}

TEST_F(ProbeWireTest, CraftedAnswersAreCountedOrFollowed) {
    ASSERT_TRUE(MakeNetwork(2));
    // Three broken offers and a good one from a made-up server; a proxyDHCP offer from the
    // same server, whose port 4011 stays silent.
    CraftedServer crafted(net->ServerNs(1), [](const probe::DhcpMessage& discover) {
        using namespace probe;
        // The other messages are made from this one or by the same helper, so each broken offer
        // differs from the good one in a single respect.
        DhcpMessage good = probetest::OfferFor(discover, "10.215.1.2", "10.215.1.160");
        Bytes truncated = EncodeDhcp(good);
        // The fixed header and the magic cookie take 240 bytes, so the cut leaves only six bytes
        // of options.
        truncated.resize(246); // inside option 54
        DhcpMessage overflow = good;
        // Option 52 allows the values 1 to 3, so 9 makes the offer malformed.
        overflow.SetOption(OptOverload, Bytes{9});
        DhcpMessage bad43 = good;
        bad43.SetOption(OptVendorClass, "PXEClient");
        // The sub-option's length of 9 is right, but its content is not: two bytes of type, then a
        // count of 5 addresses, which would need 20 bytes, where only 6 follow.
        bad43.SetOption(OptVendorSpecific, Bytes{PxeBootServers, 9, 0x80, 0, 5, 10, 215, 1, 2, 0, 0});
        DhcpMessage proxy = probetest::OfferFor(discover, "10.215.1.2", "0.0.0.0");
        proxy.SetOption(OptVendorClass, "PXEClient");
        return std::vector<Bytes>{truncated, EncodeDhcp(overflow), EncodeDhcp(bad43), EncodeDhcp(good),
                                  EncodeDhcp(proxy)};
    });
    std::string error;
    ASSERT_TRUE(crafted.Ready(&error)) << error;
    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --arch uefi-x64 --timeout 2", &run);
    EXPECT_EQ(run.status, 1) << run.err;
    const json& arch = Arch(report, "uefi-x64");
    // Of the five answers, the truncated one, the one with the bad overload and the one with the
    // bad option 43 count as malformed; the good one and the proxy's remain as offers.
    EXPECT_EQ(arch["malformed"], 3);
    EXPECT_EQ(arch["malformedReasons"].size(), 3u);
    ASSERT_EQ(arch["offers"].size(), 2u);
    EXPECT_EQ(arch["bootServer"]["address"], "10.215.1.2");
    EXPECT_EQ(arch["bootServer"]["asked"], true);
    // The boot server was asked and did not answer, and the good offer cannot fill the gap, so the
    // run ends without a boot file.
    EXPECT_EQ(FindingIds(arch), std::vector<std::string>{"proxy-silent"});
    EXPECT_EQ(arch["findings"][0]["code"], "PXE-E16") << "UEFI is left without a usable offer";
}

// Interface errors must end with status 2 and exactly one line on stderr, and usage errors with
// status 64. No server is started, since none of these runs should get as far as sending anything.
TEST_F(ProbeWireTest, BadInterfacesAreOneLineErrorsWithoutWaiting) {
    ASSERT_TRUE(MakeNetwork(1));
    const std::string c = "ip -n " + net->ClientNs();
    // vd is never set up. vn is set up below while its peer vn2 stays down, which leaves vn
    // without a carrier. The loopback was already brought up by Create.
    ASSERT_TRUE(ProbeNetwork::Sh(c + " link add vd type veth peer name vd2"));
    ASSERT_TRUE(ProbeNetwork::Sh(c + " link add vn type veth peer name vn2"));
    ASSERT_TRUE(ProbeNetwork::Sh(c + " link set vn up"));
    struct Case {
        const char* interface;
        const char* message;
    };
    for (const Case& k :
         {Case{"nope0", "pxe-probe: no interface named nope0\n"},
          Case{"vd", "pxe-probe: interface vd is down\n"},
          Case{"vn", "pxe-probe: interface vn has no carrier (is the cable or its peer connected?)\n"},
          Case{"lo", "pxe-probe: lo is a loopback interface; PXE clients boot from a network link\n"}}) {
        SCOPED_TRACE(k.interface);
        const probetest::ToolRun run =
            net->Probe(std::string("--timeout 3 --interface ") + k.interface, folder.path);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, k.message);
        // Less than the 3 seconds of --timeout, so the probe must have stopped before waiting for
        // offers.
        EXPECT_LT(run.seconds, 2.0);
    }
    const std::pair<const char*, const char*> usages[] = {
        {"--interface vc --arch sparc",
         "pxe-probe: unknown architecture 'sparc' (bios, uefi-x86, uefi-x64, uefi-x64-alt, arm64, http-x64)"},
        {"--arch bios", "pxe-probe: --interface is required"},
        {"--interface vc --timeout 0", "pxe-probe: --timeout takes seconds from 0.1 to 60, not '0'"},
        {"--interface vc --save /nonexistent/folder",
         "pxe-probe: --save: '/nonexistent/folder' is not a folder"},
        {"--interface vc --timeout", "pxe-probe: --timeout needs a value"},
    };
    for (const auto& [arguments, message] : usages) {
        const probetest::ToolRun usage = net->Probe(arguments, folder.path);
        EXPECT_EQ(usage.status, 64) << arguments;
        // Only the first line is compared, so more text may follow it.
        EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')), message);
    }
}

TEST_F(ProbeWireTest, WithoutPrivilegesItSaysSo) {
    ASSERT_TRUE(MakeNetwork(1));
    // Entering the namespace needs root, so the privileges are dropped inside it, between "ip
    // netns exec" and the probe. That is why this goes through InClient and not Probe.
    const probetest::ToolRun run = net->InClient(
        "setpriv --reuid=65534 --regid=65534 --clear-groups " PXE_PROBE_PATH " --interface vc", folder.path);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err,
              "pxe-probe: needs root, or the capabilities CAP_NET_RAW and CAP_NET_BIND_SERVICE, to send "
              "DHCP from UDP port 68 on an interface\n");
}

// Two runs against the same dnsmasq. The first has no address to fetch from and must not take a
// lease; the second may take one with --request, and has to give it back afterwards.
TEST_F(ProbeWireTest, AnInterfaceWithoutAddressFetchesOnlyWithALease) {
    ASSERT_TRUE(MakeNetwork(1, false));
    AddBootFile("bootx64.efi", 5000);
    StartDnsmasq(0,
                 DhcpArgs() + TftpArgs() + std::vector<std::string>{"--dhcp-boot=bootx64.efi,," + kServer});

    probetest::ToolRun run;
    json report = ProbeJson("--interface vc --arch uefi-x64 --timeout 2", &run);
    EXPECT_EQ(run.status, 2) << "the download could not be tried";
    EXPECT_EQ(report["address"], nullptr);
    const json& skipped = Arch(report, "uefi-x64");
    EXPECT_EQ(skipped["choice"]["bootFile"], "bootx64.efi");
    EXPECT_EQ(skipped["fetch"]["status"], "skipped");
    EXPECT_NE(skipped["fetch"]["errorText"].get<std::string>().find("--request"), std::string::npos);
    // Checked before the second run, which adds its own REQUEST to the same log.
    EXPECT_EQ(probetest::Slurp(DnsmasqLog(0)).find("DHCPREQUEST"), std::string::npos);

    const std::string saved = folder.path + "/saved";
    // --save takes an existing folder and does not accept a missing one.
    std::filesystem::create_directories(saved);
    // Assigning to `report` replaces the tree that `skipped` refers into, so `skipped` must not be
    // used from here on.
    report = ProbeJson("--interface vc --arch uefi-x64 --timeout 2 --request --save " + saved, &run);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    const json& leased = Arch(report, "uefi-x64");
    EXPECT_EQ(leased["fetch"]["status"], "done");
    EXPECT_EQ(leased["fetch"]["sha256"], Sha256Of("bootx64.efi"));
    // The saved name is the architecture, a hyphen and the boot file name, which keeps files of
    // different architectures apart.
    EXPECT_EQ(leased["fetch"]["savedTo"], saved + "/uefi-x64-bootx64.efi");
    EXPECT_EQ(probetest::Slurp(saved + "/uefi-x64-bootx64.efi"),
              probetest::Slurp(TftpRoot() + "/bootx64.efi"));
    const std::string log = probetest::Slurp(DnsmasqLog(0));
    EXPECT_NE(log.find("DHCPACK"), std::string::npos);
    // The release shows that the lease went back to the server; the address check below shows that
    // the interface was cleaned up as well.
    EXPECT_NE(log.find("DHCPRELEASE"), std::string::npos) << log;
    const probetest::ToolRun addresses = net->InClient("ip -4 addr show vc", folder.path);
    EXPECT_EQ(addresses.out.find("inet "), std::string::npos) << "the leased address is gone again";
}

TEST_F(ProbeWireTest, HttpBootFetchesTheUrl) {
    // SkipReason does not look for busybox, because only the HTTP tests need it.
    if (!ProbeNetwork::Sh("command -v busybox")) {
        GTEST_SKIP() << "busybox is not installed";
    }
    ASSERT_TRUE(MakeNetwork(1));
    AddBootFile("boot/bootx64.efi", 300'000);
    // No TFTP arguments are given, so the file can only arrive through the web server.
    StartDnsmasq(0, DhcpArgs() + httpBoot("boot/bootx64.efi"));
    startWebServer();
    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --arch http-x64 --timeout 2", &run);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    const json& arch = Arch(report, "http-x64");
    EXPECT_EQ(arch["vendorClass"], "HTTPClient:Arch:00016:UNDI:003000");
    EXPECT_EQ(arch["fetch"]["protocol"], "http");
    EXPECT_EQ(arch["fetch"]["status"], "done");
    EXPECT_EQ(arch["fetch"]["bytes"], SizeOf("boot/bootx64.efi"));
    EXPECT_EQ(arch["fetch"]["sha256"], Sha256Of("boot/bootx64.efi"));
}

// Names from the wire reach the terminal escaped and the JSON report stays JSON, whatever bytes
// a server puts in them.
TEST_F(ProbeWireTest, HostileNamesFromTheWireAreEscaped) {
    ASSERT_TRUE(MakeNetwork(1));
    CraftedServer crafted(net->ServerNs(0), [](const probe::DhcpMessage& discover) {
        probe::DhcpMessage offer = probetest::OfferFor(discover, kServer, "10.215.1.160");
        offer.SetOption(probe::OptTftpServerName, kServer);
        // Holds an escape sequence that would clear a terminal, and then the bytes FF and 9B,
        // which are not valid UTF-8.
        offer.SetOption(probe::OptBootFileName, std::string("boot\x1b[2J\xff\x9b.efi"));
        return std::vector<probe::Bytes>{probe::EncodeDhcp(offer)};
    });
    std::string error;
    ASSERT_TRUE(crafted.Ready(&error)) << error;
    probetest::ToolRun run;
    const json report = ProbeJson("--interface vc --arch uefi-x64 --timeout 1", &run);
    // Stops here when the output was not valid JSON, before the report is searched.
    ASSERT_FALSE(report.is_null());
    // Each invalid byte becomes one replacement character, U+FFFD, which is EF BF BD in UTF-8. The
    // escape character is legal in a JSON string once escaped, so parsing brings it back.
    EXPECT_EQ(Arch(report, "uefi-x64")["choice"]["bootFile"], "boot\x1b[2J\xef\xbf\xbd\xef\xbf\xbd.efi");

    // The same answer again without --json, to check the text meant for a terminal.
    const probetest::ToolRun text = net->Probe("--interface vc --arch uefi-x64 --timeout 1", folder.path);
    EXPECT_NE(text.out.find("boot\\x1B[2J\\xFF\\x9B.efi"), std::string::npos) << text.out;
    // None of the three raw bytes may occur anywhere in the output; the line above looks for their
    // visible form, such as \x1B.
    EXPECT_EQ(text.out.find_first_of("\x1b\xff\x9b"), std::string::npos) << text.out;
}
