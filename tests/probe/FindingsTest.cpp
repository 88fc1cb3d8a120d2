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
    if (r.plan.AsksBootServer()) {
        r.bootServer.asked = true;
        r.bootServer.address = r.plan.bootServer;
        r.bootServer.answer = answer;
    }
    r.target = ChooseTarget(r.arch, r.offers, r.plan, r.bootServer.answer ? &*r.bootServer.answer : nullptr);
    if (r.target) {
        fetch.protocol = r.arch.Http() ? "http" : "tftp";
        fetch.file = r.target->file;
        fetch.server = r.target->server;
    }
    r.fetch = fetch;
    return r;
}

FetchResult fetched(FetchStatus status, int code = -1, std::uint64_t bytes = 100,
                    std::optional<std::uint64_t> announced = 100) {
    FetchResult f;
    f.status = status;
    f.errorCode = code;
    f.bytes = bytes;
    f.announcedSize = announced;
    return f;
}

std::vector<std::string> ids(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    out.reserve(findings.size());
    for (const Finding& f : findings) {
        out.push_back(Describe(f.kind).id);
    }
    return out;
}

const Offer kGood = Dhcp("10.0.0.1").opt66("10.0.0.5").opt67("boot\\x64\\wdsmgfw.efi");

} // namespace

TEST(FindingsTest, EachFaultGivesItsFinding) {
    struct Case {
        const char* name;
        ArchResult result;
        std::vector<std::string> expected;
    };
    const Offer proxyAnswer = probetest::OfferBuilder("10.0.0.5").file("boot\\x64\\wdsmgfw.efi");
    const std::vector<Case> cases = {
        {"boots", probed("uefi-x64", {kGood}, {}, fetched(FetchStatus::Done)), {}},
        {"boots through the proxy",
         probed("uefi-x64", {Dhcp("10.0.0.1"), Proxy("10.0.0.5")}, proxyAnswer, fetched(FetchStatus::Done)),
         {}},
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
        {"EFI file for BIOS", probed("bios", {kGood}, {}, fetched(FetchStatus::Done)), {"wrong-arch-file"}},
        {"two servers disagree",
         probed("uefi-x64", {kGood, Dhcp("10.0.0.2").opt66("10.0.0.5").opt67("other.efi")}, {},
                fetched(FetchStatus::Done)),
         {"servers-disagree"}},
        {"two servers agree",
         probed("uefi-x64", {kGood, Dhcp("10.0.0.2").opt66("10.0.0.5").opt67("boot\\x64\\wdsmgfw.efi")}, {},
                fetched(FetchStatus::Done)),
         {}},
        {"HTTP not found",
         probed("http-x64", {Dhcp("10.0.0.1").says("HTTPClient").opt67("http://10.0.0.5/x.efi")}, {},
                fetched(FetchStatus::ServerError, 404)),
         {"http-failed"}},
        {"HTTP boot without an HTTPClient answer", probed("http-x64", {kGood}), {"no-boot-file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto findings = FindingsFor(c.result);
        EXPECT_EQ(ids(findings), c.expected);
        for (const Finding& f : findings) {
            EXPECT_FALSE(f.detail.empty());
        }
    }
}

TEST(FindingsTest, CodesAreTheRomsAndIdsAreUnique) {
    const std::pair<FindingKind, const char*> codes[] = {
        {FindingKind::NoOffer, "PXE-E51"},         {FindingKind::NoBootFile, "PXE-E53"},
        {FindingKind::ProxySilent, "PXE-E55"},     {FindingKind::PxeClientWithoutProxy, "PXE-E55"},
        {FindingKind::TftpOpenTimeout, "PXE-E32"}, {FindingKind::FileNotFound, "PXE-E3B"},
        {FindingKind::AccessViolation, "PXE-E3C"}, {FindingKind::WrongArchFile, ""},
    };
    for (const auto& [kind, code] : codes) {
        EXPECT_STREQ(Describe(kind).pxeCode, code) << Describe(kind).id;
    }
    std::set<std::string> seen;
    for (const FindingInfo& info : FindingTable()) {
        EXPECT_TRUE(seen.insert(info.id).second) << info.id;
    }
}

TEST(FindingsTest, DetailNamesWhatWasSeen) {
    const auto disagree =
        FindingsFor(probed("uefi-x64", {kGood, Dhcp("10.0.0.2").opt66("10.0.0.6").opt67("b.efi")}, {},
                           fetched(FetchStatus::Done)));
    ASSERT_EQ(disagree.size(), 1u);
    EXPECT_EQ(
        disagree[0].detail,
        "10.0.0.1 offers 'boot\\x64\\wdsmgfw.efi' from 10.0.0.5; 10.0.0.2 offers 'b.efi' from 10.0.0.6");

    FetchResult refused = fetched(FetchStatus::ServerError, 1);
    refused.errorText = "file boot/x64/wdsmgfw.efi not found";
    const auto missing = FindingsFor(probed("uefi-x64", {kGood}, {}, refused));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].detail, "'boot\\x64\\wdsmgfw.efi' from 10.0.0.5: TFTP error 1 \"file "
                                 "boot/x64/wdsmgfw.efi not found\"");

    const auto silent = FindingsFor(probed("uefi-x64", {Dhcp("10.0.0.1").says("PXEClient")}));
    EXPECT_EQ(silent.at(0).detail, "no answer from 10.0.0.1 on UDP 4011");
}
