// Which offer, TFTP server and boot file a client of each architecture takes, and which files
// fit which architecture.

#include <gtest/gtest.h>

#include "OfferBuilder.h"
#include "probe/BootChoice.h"

using namespace probe;
using probetest::Dhcp;
using probetest::Proxy;

namespace {

// Looks an architecture up by its exact name. An unknown name throws, so a typo in a test table
// fails the test loudly. The result refers into the list from KnownArchs(), which therefore has to
// outlive the call.
const ProbeArch& arch(const std::string& name) {
    for (const ProbeArch& a : KnownArchs()) {
        if (a.name == name) {
            return a;
        }
    }
    throw std::logic_error(name);
}

} // namespace

TEST(ProbeArchTest, ListsParseByNameOrNumber) {
    std::string error;
    // Names, numbers and a different letter case can be mixed in one list, and the order given is
    // kept: 7 becomes uefi-x64 in second place, and HTTP-X64 resolves to code 16.
    const auto parsed = ParseArchList("bios,7,HTTP-X64", &error);
    ASSERT_TRUE(parsed) << error;
    ASSERT_EQ(parsed->size(), 3u);
    EXPECT_EQ((*parsed)[1].name, "uefi-x64");
    EXPECT_EQ((*parsed)[2].code, 16);
    EXPECT_EQ(DefaultArchs().size(), 3u);

    // Duplicates are found after numbers are resolved, so "uefi-x64,7" names the same architecture
    // twice. An empty list counts as one empty item.
    const std::pair<const char*, const char*> bad[] = {
        {"bios,ppc", "unknown architecture 'ppc'"},
        {"bios,,uefi-x64", "an empty architecture"},
        {"", "an empty architecture"},
        {"uefi-x64,7", "'uefi-x64' given twice"},
    };
    for (const auto& [list, reason] : bad) {
        EXPECT_FALSE(ParseArchList(list, &error)) << list;
        // Only part of the message is compared, so the wording around the reason may change
        // freely.
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

TEST(ProbeArchTest, EachFamilySpeaksAsItsFirmware) {
    using std::chrono::milliseconds;
    using Schedule = std::vector<milliseconds>;
    // Read as times from the first Discover, the waits double: 1, 2 and 4 seconds here, and 4, 8
    // and 16 seconds for UEFI below.
    const Schedule rom = {milliseconds(0), milliseconds(1000), milliseconds(3000), milliseconds(7000)};
    const Schedule uefi = {milliseconds(0), milliseconds(4000), milliseconds(12000), milliseconds(28000)};
    struct Case {
        const char* arch;
        const char* vendorClass;
        Schedule discovers;
        std::uint16_t blockSize, windowSize;
        bool sizeFirst;
    };
    // The vendor class carries the architecture code padded to five digits, so code 7 gives
    // "00007". BIOS differs in its UNDI version, schedule and TFTP sizes. The HTTP client differs
    // from the UEFI rows only in its prefix and code.
    const Case cases[] = {
        {"bios", "PXEClient:Arch:00000:UNDI:002001", rom, 1432, 1, false},
        {"uefi-x86", "PXEClient:Arch:00006:UNDI:003000", uefi, 1468, 4, true},
        {"uefi-x64", "PXEClient:Arch:00007:UNDI:003000", uefi, 1468, 4, true},
        {"uefi-x64-alt", "PXEClient:Arch:00009:UNDI:003000", uefi, 1468, 4, true},
        {"arm64", "PXEClient:Arch:00011:UNDI:003000", uefi, 1468, 4, true},
        {"http-x64", "HTTPClient:Arch:00016:UNDI:003000", uefi, 1468, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arch);
        EXPECT_EQ(VendorClassFor(arch(c.arch)), c.vendorClass);
        EXPECT_EQ(DiscoverSchedule(arch(c.arch)), c.discovers);
        const TftpStyle style = TftpStyleFor(arch(c.arch));
        EXPECT_EQ(style.blockSize, c.blockSize);
        EXPECT_EQ(style.windowSize, c.windowSize);
        EXPECT_EQ(style.sizeFirst, c.sizeFirst);
    }
}

// Option 66 is read by no firmware here: the BIOS ROM asks next-server only, UEFI next-server
// else the server identifier.
TEST(BootChoiceTest, TftpServerFollowsTheFirmwareFamily) {
    // The position of an offer matters: entry i is checked against entry i of each family's server
    // list below.
    const std::vector<std::pair<const char*, Offer>> offers = {
        {"next-server and option 66", Dhcp("10.0.0.1").next("10.0.0.9").opt66("10.0.0.5").opt67("f")},
        {"option 66 only", Dhcp("10.0.0.1").opt66("10.0.0.5").opt67("f")},
        {"next-server only", Dhcp("10.0.0.1").next("10.0.0.9").opt67("f")},
        {"neither", Dhcp("10.0.0.1").opt67("f")},
    };
    // The server each family asks, offer by offer.
    const std::pair<const char*, std::vector<std::string>> families[] = {
        {"bios", {"10.0.0.9", "", "10.0.0.9", ""}},
        {"uefi-x86", {"10.0.0.9", "10.0.0.1", "10.0.0.9", "10.0.0.1"}},
        {"uefi-x64", {"10.0.0.9", "10.0.0.1", "10.0.0.9", "10.0.0.1"}},
        {"uefi-x64-alt", {"10.0.0.9", "10.0.0.1", "10.0.0.9", "10.0.0.1"}},
        {"arm64", {"10.0.0.9", "10.0.0.1", "10.0.0.9", "10.0.0.1"}},
        {"http-x64", {"", "", "", ""}},
    };
    for (const auto& [family, servers] : families) {
        for (std::size_t i = 0; i < offers.size(); ++i) {
            SCOPED_TRACE(std::string(family) + ", " + offers[i].first);
            // For "option 66 only", next-server is zero: BIOS gets an empty string, while UEFI
            // falls back to the server identifier 10.0.0.1.
            EXPECT_EQ(TftpServerFor(arch(family), offers[i].second), servers[i]);
            // HTTP boot takes its file only from HTTPClient answers. None of these offers is one,
            // so there would be no target to examine.
            if (std::string(family) == "http-x64") {
                continue;
            }
            const std::vector<Offer> one = {offers[i].second};
            // The same answer has to come out of the full path, plan first and then target. The
            // null pointer means that no boot server has replied.
            const auto target = ChooseTarget(arch(family), one, PlanBoot(arch(family), one), nullptr);
            // A target exists even when its server is empty, because the boot file alone is enough
            // for one. That is the BIOS case without next-server.
            ASSERT_TRUE(target);
            EXPECT_EQ(target->server, servers[i]);
            // Next-server and option 66 are still reported with the target, even where the
            // firmware ignores them when it picks the server.
            EXPECT_EQ(target->nextServer, offers[i].second.siaddr != 0);
            EXPECT_EQ(target->option66, offers[i].second.option66);
        }
    }
}

TEST(ProbeArchTest, BootFilesFitTheirArchitecture) {
    struct Case {
        const char* arch;
        const char* file;
        bool fits;
    };
    // Directories, either slash and letter case do not affect the verdict. The two x64 UEFI
    // entries accept x64 files, a 32-bit or ARM firmware refuses them, and HTTP boot needs a full
    // URL, so the same file name fits or fails depending on how it is given.
    const Case cases[] = {
        {"bios", "boot\\x86\\wdsnbp.com", true},
        {"bios", "pxelinux.0", true},
        {"bios", "boot\\x64\\bootx64.efi", false},
        {"bios", "BOOTX64.EFI", false},
        {"uefi-x64", "boot/x64/wdsmgfw.efi", true},
        {"uefi-x64", "boot\\pxeboot.n12", false},
        {"uefi-x64", "undionly.kpxe", false},
        {"uefi-x64", "pxelinux.0", false},
        {"uefi-x64", "efi/boot/bootia32.efi", false},
        {"uefi-x86", "efi/boot/bootia32.efi", true},
        {"uefi-x86", "grubx64.efi", false},
        {"uefi-x64-alt", "shimx64.efi", true},
        {"arm64", "bootaa64.efi", true},
        {"arm64", "bootx64.efi", false},
        {"http-x64", "http://10.0.0.5/boot/bootx64.efi", true},
        {"http-x64", "boot/bootx64.efi", false},
    };
    for (const Case& c : cases) {
        // The function returns the reason for a mismatch and an empty string for a fit. The reason
        // is only printed here, not compared.
        const std::string why = BootFileMismatch(arch(c.arch), c.file);
        EXPECT_EQ(why.empty(), c.fits) << c.arch << " " << c.file << ": " << why;
    }
}

TEST(BootChoiceTest, ChoosesLikeARom) {
    struct Case {
        const char* name;
        const char* arch;
        std::vector<Offer> offers;
        // Index into offers of the one that supplies the address. Empty when only proxies
        // answered, since a proxy hands out no address.
        std::optional<std::size_t> addressOffer;
        // Index of the offer that sends the client to a boot server. Empty when an offer already
        // names a usable file, or when nobody announces a boot server.
        std::optional<std::size_t> askOffer;
        std::string bootServer; // where it asks on 4011
        // Can also be empty while a target exists: for BIOS without next-server, and for HTTP
        // boot, where the URL already names the host.
        std::string server;     // the TFTP server it loads from, "" for no target
        // An empty file is what marks a row as having no target.
        std::string file;
        // Compared only when there is a target, so in rows without a file this value has no
        // effect.
        BootSource source;
    };
    const std::vector<Case> cases = {
        {"option 67 with next-server; option 66 is not read",
         "bios",
         {Dhcp("10.0.0.1").opt66("10.0.0.5").opt67("boot\\pxeboot.n12").next("10.0.0.9")},
         0,
         {},
         "",
         "10.0.0.9",
         "boot\\pxeboot.n12",
         BootSource::DhcpOffer},
        {"file and siaddr when 66/67 are absent",
         "bios",
         {Dhcp("10.0.0.1").next("10.0.0.9").file("pxelinux.0")},
         0,
         {},
         "",
         "10.0.0.9",
         "pxelinux.0",
         BootSource::DhcpOffer},
        {"option 67 beats the file field",
         "bios",
         {Dhcp("10.0.0.1").file("a.0").opt67("b.0").next("10.0.0.9")},
         0,
         {},
         "",
         "10.0.0.9",
         "b.0",
         BootSource::DhcpOffer},
        {"no TFTP server for the BIOS ROM without next-server",
         "bios",
         {Dhcp("10.0.0.1").opt67("b.0")},
         0,
         {},
         "",
         "",
         "b.0",
         BootSource::DhcpOffer},
        {"an offer with a boot file beats an earlier one without",
         "uefi-x64",
         {Dhcp("10.0.0.1"), Dhcp("10.0.0.2").opt67("x.efi")},
         1,
         {},
         "",
         "10.0.0.2",
         "x.efi",
         BootSource::DhcpOffer},
        {"the first of two offers with boot files",
         "uefi-x64",
         {Dhcp("10.0.0.1").opt67("a.efi"), Dhcp("10.0.0.2").opt67("b.efi")},
         0,
         {},
         "",
         "10.0.0.1",
         "a.efi",
         BootSource::DhcpOffer},
        {"a proxy offer with a boot file",
         "bios",
         {Dhcp("10.0.0.1"), Proxy("10.0.0.5").next("10.0.0.5").file("pxelinux.0")},
         0,
         {},
         "",
         "10.0.0.5",
         "pxelinux.0",
         BootSource::ProxyOffer},
        {"a proxy offer without a boot file sends the client to 4011",
         "bios",
         {Proxy("10.0.0.5"), Dhcp("10.0.0.1")},
         1,
         0,
         "10.0.0.5",
         "",
         "",
         BootSource::BootServer},
        {"the boot server list of the first menu item",
         "bios",
         {Dhcp("10.0.0.1"), Proxy("10.0.0.5").menu(0x8001, "10.0.0.6").menu(0x8002, "10.0.0.7")},
         0,
         1,
         "10.0.0.6",
         "",
         "",
         BootSource::BootServer},
        {"a DHCP server saying PXEClient without a file is asked itself",
         "uefi-x64",
         {Dhcp("10.0.0.1").says("PXEClient")},
         0,
         0,
         "10.0.0.1",
         "",
         "",
         BootSource::BootServer},
        {"a DHCP server's boot file beats a proxy",
         "uefi-x64",
         {Proxy("10.0.0.5"), Dhcp("10.0.0.1").opt67("x.efi")},
         1,
         {},
         "",
         "10.0.0.1",
         "x.efi",
         BootSource::DhcpOffer},
        {"no boot file anywhere", "bios", {Dhcp("10.0.0.1")}, 0, {}, "", "", "", BootSource::DhcpOffer},
        {"proxy only: no address",
         "bios",
         {Proxy("10.0.0.5")},
         {},
         0,
         "10.0.0.5",
         "",
         "",
         BootSource::BootServer},
        {"HTTP boot takes the URL of an HTTPClient answer",
         "http-x64",
         {Dhcp("10.0.0.1").opt67("pxelinux.0"), Dhcp("10.0.0.2").says("HTTPClient").file("http://w/b.efi")},
         1,
         {},
         "",
         "",
         "http://w/b.efi",
         BootSource::DhcpOffer},
        {"HTTP boot ignores files of answers that are not HTTPClient",
         "http-x64",
         {Dhcp("10.0.0.1").opt67("http://w/b.efi")},
         0,
         {},
         "",
         "",
         "",
         BootSource::DhcpOffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plan is made from the offers alone. It settles the address and whether a boot server
        // must be asked before any file is chosen.
        const BootPlan plan = PlanBoot(arch(c.arch), c.offers);
        EXPECT_EQ(plan.addressOffer, c.addressOffer);
        EXPECT_EQ(plan.askOffer, c.askOffer);
        // The boot server address means something only when the plan asks one.
        if (c.askOffer) {
            EXPECT_EQ(AddressText(plan.bootServer), c.bootServer);
        }
        // No boot server answer is passed, so rows that have to ask one end without a target at
        // this stage.
        const auto target = ChooseTarget(arch(c.arch), c.offers, plan, nullptr);
        // Presence is checked first, so an unexpected or absent target fails the row even though
        // the details below are skipped.
        EXPECT_EQ(target.has_value(), !c.file.empty());
        if (target) {
            EXPECT_EQ(target->server, c.server);
            EXPECT_EQ(target->file, c.file);
            EXPECT_EQ(target->source, c.source);
        }
    }
}

TEST(BootChoiceTest, BootServerAnswerNamesTheFile) {
    // The proxy gives a menu item without a server list and no file, so the client has to ask, and
    // the item number goes into the plan for the request.
    const std::vector<Offer> offers = {Dhcp("10.0.0.1"), Proxy("10.0.0.5").menu(0x8001)};
    const BootPlan plan = PlanBoot(arch("uefi-x64"), offers);
    ASSERT_TRUE(plan.AsksBootServer());
    EXPECT_EQ(plan.bootItem, 0x8001);

    // An answer without a boot file is no answer to the question: it yields no target, even though
    // a server replied.
    const Offer silentFile = probetest::OfferBuilder("10.0.0.5");
    EXPECT_FALSE(ChooseTarget(arch("uefi-x64"), offers, plan, &silentFile));
    const Offer answer = probetest::OfferBuilder("10.0.0.5").file("boot\\x64\\wdsmgfw.efi").next("10.0.0.8");
    const auto target = ChooseTarget(arch("uefi-x64"), offers, plan, &answer);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->server, "10.0.0.8");
    EXPECT_EQ(target->file, "boot\\x64\\wdsmgfw.efi");
    // The source tells this file apart from one found in the first offers, which would be
    // DhcpOffer or ProxyOffer.
    EXPECT_EQ(target->source, BootSource::BootServer);
}
