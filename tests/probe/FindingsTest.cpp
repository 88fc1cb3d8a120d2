// What a real client would run into, from what the probe saw: one finding per fault, with the
// PXE error code its ROM shows.

#include <gtest/gtest.h>

#include <set>

#include "OfferBuilder.h"
#include "probe/ProbeResult.h"

using namespace probe;
using probetest::Dhcp;
using probetest::Proxy;

namespace {

// Turns lists of offers into findings without a network. probed() takes the steps of a probe in
// order: PlanBoot on the offers, the boot server's answer if the plan asks for one, ChooseTarget,
// then the end of the transfer as fetched() describes it. The tests run FindingsFor on that result
// and compare ids, WouldBoot or the detail text; the firmware codes are checked on the finding
// table alone. kGood is the faultless offer that many cases build on.
ProbeArch archNamed(const std::string& name) {
    for (const ProbeArch& a : KnownArchs()) {
        if (a.name == name) {
            return a;
        }
    }
    return {};
}

// A probe that saw `offers`; the boot server answers with `answer` when asked (none: silent);
// the fetch ends as `fetch` says.
ArchResult probed(const std::string& arch, std::vector<Offer> offers, std::optional<Offer> answer = {},
                  FetchResult fetch = {}) {
    ArchResult r;
    r.arch = archNamed(arch);
    r.offers = std::move(offers);
    r.plan = PlanBoot(r.arch, r.offers);
    // `answer` reaches the result only if the plan asks a boot server, and is dropped otherwise.
    // Asked without an answer is how a silent server looks.
    if (r.plan.AsksBootServer()) {
        r.bootServer.asked = true;
        r.bootServer.address = r.plan.bootServer;
        r.bootServer.answer = answer;
    }
    r.target = ChooseTarget(r.arch, r.offers, r.plan, r.bootServer.answer ? &*r.bootServer.answer : nullptr);
    // Protocol, file and server are derived from the target, so a case states only how the
    // transfer ended. Without a target they stay as they came in.
    if (r.target) {
        fetch.protocol = r.arch.Http() ? "http" : "tftp";
        fetch.file = r.target->file;
        fetch.server = r.target->server;
    }
    r.fetch = fetch;
    return r;
}

// The defaults describe a faultless transfer: no error code, and 100 bytes of 100 announced. A
// case overrides what it needs, such as 90 of 100 for a size mismatch or 404 for an HTTP failure.
FetchResult fetched(FetchStatus status, int code = -1, std::uint64_t bytes = 100,
                    std::optional<std::uint64_t> announced = 100) {
    FetchResult f;
    f.status = status;
    f.errorCode = code;
    f.bytes = bytes;
    f.announcedSize = announced;
    return f;
}

// Keeps the order of FindingsFor, so the expected lists fix the order as well as the content.
std::vector<std::string> ids(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    out.reserve(findings.size());
    for (const Finding& f : findings) {
        out.push_back(Describe(f.kind).id);
    }
    return out;
}

// Next-server and option 66 name the same host, so option66-ignored does not turn up beside the
// fault a case adds.
const Offer kGood = Dhcp("10.0.0.1").next("10.0.0.5").opt66("10.0.0.5").opt67("boot\\x64\\wdsmgfw.efi");

} // namespace

TEST(FindingsTest, EachFaultGivesItsFinding) {
    struct Case {
        const char* name;
        ArchResult result;
        std::vector<std::string> expected;
        bool wouldBoot = false;
    };
    const Offer proxyAnswer = probetest::OfferBuilder("10.0.0.5").file("boot\\x64\\wdsmgfw.efi");
    const Offer only66 = Dhcp("10.0.0.1").opt66("10.0.0.5").opt67("boot\\x64\\wdsmgfw.efi");
    const FetchResult done = fetched(FetchStatus::Done);
    // A row without a fetch argument gets its findings from the offers and the boot server alone.
    // Two DHCP servers agree if file and TFTP server are the same: the second offer matches kGood
    // although it has no option 66.
    const std::vector<Case> cases = {
        {"boots", probed("uefi-x64", {kGood}, {}, done), {}, true},
        {"boots through the proxy",
         probed("uefi-x64", {Dhcp("10.0.0.1"), Proxy("10.0.0.5")}, proxyAnswer, done),
         {},
         true},
        {"no answer", probed("bios", {}), {"no-offer"}},
        {"only a proxy", probed("bios", {Proxy("10.0.0.5").file("pxelinux.0")}), {"no-address"}},
        {"no boot file", probed("bios", {Dhcp("10.0.0.1")}), {"no-boot-file"}},
        {"proxy silent", probed("bios", {Dhcp("10.0.0.1"), Proxy("10.0.0.5")}), {"proxy-silent"}},
        {"proxy answers without a file",
         probed("bios", {Dhcp("10.0.0.1"), Proxy("10.0.0.5")}, probetest::OfferBuilder("10.0.0.5").offer),
         {"no-boot-file"}},
        {"option 60 without a proxy",
         probed("uefi-x64", {Dhcp("10.0.0.1").says("PXEClient")}),
         {"pxeclient-without-proxy"}},
        {"TFTP silent",
         probed("uefi-x64", {kGood}, {}, fetched(FetchStatus::OpenTimeout)),
         {"tftp-open-timeout"}},
        {"nothing listens on UDP 69",
         probed("uefi-x64", {kGood}, {}, fetched(FetchStatus::Unreachable)),
         {"tftp-unreachable"}},
        {"TFTP stops",
         probed("uefi-x64", {kGood}, {}, fetched(FetchStatus::ReadTimeout)),
         {"tftp-read-timeout"}},
        {"file not found",
         probed("uefi-x64", {kGood}, {}, fetched(FetchStatus::ServerError, 1)),
         {"file-not-found"}},
        {"access violation",
         probed("uefi-x64", {kGood}, {}, fetched(FetchStatus::ServerError, 2)),
         {"access-violation"}},
        {"another TFTP error",
         probed("uefi-x64", {kGood}, {}, fetched(FetchStatus::ServerError, 0)),
         {"tftp-error"}},
        {"size differs from tsize",
         probed("uefi-x64", {kGood}, {}, fetched(FetchStatus::Done, -1, 90, 100)),
         {"size-mismatch"}},
        {"EFI file for BIOS", probed("bios", {kGood}, {}, done), {"wrong-arch-file"}},
        {"two servers disagree: a warning",
         probed("uefi-x64", {kGood, Dhcp("10.0.0.2").next("10.0.0.5").opt67("other.efi")}, {}, done),
         {"servers-disagree"},
         true},
        {"two servers agree",
         probed("uefi-x64", {kGood, Dhcp("10.0.0.2").next("10.0.0.5").opt67("boot\\x64\\wdsmgfw.efi")}, {},
                done),
         {},
         true},
        {"UEFI asks the DHCP server, not option 66's server, and gets the file: a warning",
         probed("uefi-x64", {only66}, {}, done),
         {"option66-ignored"},
         true},
        {"UEFI asks the DHCP server, where nothing listens",
         probed("uefi-x64", {only66}, {}, fetched(FetchStatus::Unreachable)),
         {"option66-ignored", "tftp-unreachable"}},
        {"the BIOS ROM has no TFTP server to ask",
         probed("bios", {Dhcp("10.0.0.1").opt66("10.0.0.5").opt67("pxelinux.0")}),
         {"no-tftp-server", "option66-ignored"}},
        {"the BIOS ROM without next-server or option 66",
         probed("bios", {Dhcp("10.0.0.1").opt67("pxelinux.0")}),
         {"no-tftp-server"}},
        {"option 66 names the server identifier the UEFI client asks",
         probed("uefi-x64", {Dhcp("10.0.0.1").opt66("10.0.0.1").opt67("x.efi")}, {}, done),
         {},
         true},
        {"HTTP not found",
         probed("http-x64", {Dhcp("10.0.0.1").says("HTTPClient").opt67("http://10.0.0.5/x.efi")}, {},
                fetched(FetchStatus::ServerError, 404)),
         {"http-failed"}},
        {"HTTP boot without an HTTPClient answer", probed("http-x64", {kGood}), {"no-boot-file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are const, so the findings go into a copy, and they must be there before
        // WouldBoot is asked. The EFI file on BIOS arrives complete and still must not boot, while
        // a row with only a warning does.
        ArchResult r = c.result;
        r.findings = FindingsFor(r);
        EXPECT_EQ(ids(r.findings), c.expected);
        for (const Finding& f : r.findings) {
            EXPECT_FALSE(f.detail.empty());
        }
        EXPECT_EQ(r.WouldBoot(true), c.wouldBoot);
    }
}

TEST(FindingsTest, CodesAreTheFirmwaresAndIdsAreUnique) {
    struct Case {
        FindingKind kind;
        const char* bios;
        const char* uefi;
    };
    // An empty string means that no code is shown. BIOS and UEFI group the faults differently:
    // TftpOpenTimeout and TftpUnreachable share PXE-E32 on BIOS, but are PXE-E18 and PXE-E99 on
    // UEFI.
    const Case codes[] = {
        {FindingKind::NoOffer, "PXE-E51", "PXE-E18"},
        {FindingKind::NoAddress, "PXE-E52", "PXE-E16"},
        {FindingKind::NoBootFile, "PXE-E53", "PXE-E16"},
        {FindingKind::ProxySilent, "PXE-E55", "PXE-E16"},
        {FindingKind::TftpOpenTimeout, "PXE-E32", "PXE-E18"},
        {FindingKind::TftpUnreachable, "PXE-E32", "PXE-E99"},
        {FindingKind::FileNotFound, "PXE-E3B", "PXE-E23"},
        {FindingKind::AccessViolation, "PXE-E3C", "PXE-E23"},
        {FindingKind::TftpError, "PXE-E36", "PXE-E23"},
        {FindingKind::Option66Ignored, "", ""},
        {FindingKind::WrongArchFile, "", ""},
    };
    for (const Case& c : codes) {
        const FindingInfo& info = Describe(c.kind);
        SCOPED_TRACE(info.id);
        EXPECT_EQ(CodeFor(info, archNamed("bios")), c.bios);
        for (const char* uefi : {"uefi-x86", "uefi-x64", "uefi-x64-alt", "arm64"}) {
            EXPECT_EQ(CodeFor(info, archNamed(uefi)), c.uefi) << uefi;
        }
        // An HTTP client gets no PXE code, even for kinds that have one on BIOS and UEFI.
        EXPECT_EQ(CodeFor(info, archNamed("http-x64")), "");
    }
    std::set<std::string> seen, warnings;
    for (const FindingInfo& info : FindingTable()) {
        EXPECT_TRUE(seen.insert(info.id).second) << info.id;
        if (info.warning) {
            warnings.insert(info.id);
        }
    }
    // The whole set is compared, so a kind that becomes a warning, or stops being one, must be
    // entered here too.
    EXPECT_EQ(warnings, (std::set<std::string>{"servers-disagree", "option66-ignored"}));
}

TEST(FindingsTest, DetailNamesWhatWasSeen) {
    const auto disagree =
        FindingsFor(probed("uefi-x64", {kGood, Dhcp("10.0.0.2").next("10.0.0.6").opt67("b.efi")}, {},
                           fetched(FetchStatus::Done)));
    ASSERT_EQ(disagree.size(), 1u);
    EXPECT_EQ(
        disagree[0].detail,
        "10.0.0.1 offers 'boot\\x64\\wdsmgfw.efi' from 10.0.0.5; 10.0.0.2 offers 'b.efi' from 10.0.0.6");

    FetchResult refused = fetched(FetchStatus::ServerError, 1);
    // The server's text is quoted as it came, with slashes, while the file name keeps the
    // backslashes of the offer.
    refused.errorText = "file boot/x64/wdsmgfw.efi not found";
    const auto missing = FindingsFor(probed("uefi-x64", {kGood}, {}, refused));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].detail, "'boot\\x64\\wdsmgfw.efi' from 10.0.0.5: TFTP error 1 \"file "
                                 "boot/x64/wdsmgfw.efi not found\"");

    // The offer says PXEClient but names no file, so the client asks that same server on UDP 4011;
    // no answer is passed, which makes it silent. On an empty list at(0) throws, and the test
    // fails cleanly.
    const auto silent = FindingsFor(probed("uefi-x64", {Dhcp("10.0.0.1").says("PXEClient")}));
    EXPECT_EQ(silent.at(0).detail, "no answer from 10.0.0.1 on UDP 4011");

    const auto ignored =
        FindingsFor(probed("uefi-x64", {Dhcp("10.0.0.1").next("10.0.0.9").opt66("10.0.0.5").opt67("x.efi")},
                           {}, fetched(FetchStatus::Done)));
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0].detail,
              "option 66 of 10.0.0.1 names 10.0.0.5; the client asks 10.0.0.9 (next-server)");
    // BIOS does not fall back to the server identifier as UEFI does, so this offer gives two
    // findings: first the missing server, then the ignored option.
    const auto nobody = FindingsFor(probed("bios", {Dhcp("10.0.0.1").opt66("10.0.0.5").opt67("pxelinux.0")}));
    ASSERT_EQ(nobody.size(), 2u);
    EXPECT_EQ(nobody[0].detail, "the answer of 10.0.0.1 names 'pxelinux.0' with next-server 0.0.0.0");
    EXPECT_EQ(nobody[1].detail, "option 66 of 10.0.0.1 names 10.0.0.5; the client asks no TFTP server");

    ArchResult none = probed("uefi-x64", {});
    // Seconds since the first DISCOVER: the number of entries gives the 4 in the text, the last
    // entry the 28.
    none.discovers = {0, 4, 12, 28};
    EXPECT_EQ(FindingsFor(none).at(0).detail, "no answer to 4 DISCOVER(s), the last 28 s after the first");
}
