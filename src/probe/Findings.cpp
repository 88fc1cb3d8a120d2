/*
 * Turns what a probe of one architecture saw into a list of findings, and decides whether such a
 * client would boot. FindingsFor walks the stages of a network boot in order: offers, an address,
 * the boot server, the boot file and its server, then the fetch. The first two stages end the walk
 * when they fail, since nothing later can be judged without them; the later ones may add several
 * findings. Each finding holds a kind and a detail text, while the fixed wording and codes come
 * from FindingTable by way of Describe. WouldBoot reads the stored findings, so they have to be
 * filled in before it is called.
 */
#include "probe/Findings.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "probe/ProbeResult.h"

namespace probe {

// The table is built on the first call and not changed afterwards, so the references and pointers
// that Describe and FindFinding hand out remain usable. The last field marks a warning;
// ServersDisagree and Option66Ignored set it, and WouldBoot does not count them as failures. Rows
// are found by kind or id, not by position, so their order does not matter to the lookups.
const std::vector<FindingInfo>& FindingTable() {
    // id, BIOS ROM code, cause, fix, UEFI code, warning.
    static const std::vector<FindingInfo> table = {
        {FindingKind::NoOffer, "no-offer", "PXE-E51",
         "No DHCP or proxyDHCP offers were received on this link.",
         "Serve this link from a DHCP server (or relay it to one) and check that the scope has free "
         "addresses.",
         "PXE-E18"},
        {FindingKind::NoAddress, "no-address", "PXE-E52",
         "A proxyDHCP answered, but no DHCP server offered an address.",
         "Serve this link from a DHCP server (or relay it to one) beside the proxyDHCP.", "PXE-E16"},
        {FindingKind::NoBootFile, "no-boot-file", "PXE-E53",
         "No answer names a boot file for this architecture, and no proxyDHCP gave one.",
         "Give this architecture its boot file (option 67) and TFTP server (next-server) on the scope, or "
         "run a PXE server (proxyDHCP) on this link.",
         "PXE-E16"},
        {FindingKind::ProxySilent, "proxy-silent", "PXE-E55",
         "The proxyDHCP server did not answer the boot request on UDP 4011.",
         "Check that the PXE server's service runs and that its firewall lets UDP 4011 in.", "PXE-E16"},
        {FindingKind::PxeClientWithoutProxy, "pxeclient-without-proxy", "PXE-E55",
         "The DHCP server sends option 60 \"PXEClient\" but nothing answers on its UDP 4011: clients wait "
         "for a proxy that never answers.",
         "Remove option 60 from the DHCP server unless the PXE server runs on that machine, and give the "
         "boot file with option 67 and its TFTP server as next-server.",
         "PXE-E16"},
        {FindingKind::TftpOpenTimeout, "tftp-open-timeout", "PXE-E32",
         "The TFTP server did not answer the request for the boot file.",
         "Check that a TFTP server runs at the address the client asks and that its firewall lets UDP 69 "
         "in.",
         "PXE-E18"},
        {FindingKind::TftpReadTimeout, "tftp-read-timeout", "PXE-E35", "The TFTP transfer stopped part way.",
         "Look for packet loss or a path MTU below the block size; the firewall must let the server's data "
         "port through.",
         "PXE-E18"},
        {FindingKind::FileNotFound, "file-not-found", "PXE-E3B",
         "The TFTP server does not have the boot file.",
         "Put the boot file under the TFTP root, or make option 67 name the file the server has.", "PXE-E23"},
        {FindingKind::AccessViolation, "access-violation", "PXE-E3C",
         "The TFTP server refused to read the boot file (access violation).",
         "Let the TFTP server's account read the file and the folders above it.", "PXE-E23"},
        {FindingKind::TftpError, "tftp-error", "PXE-E36",
         "The TFTP server answered the request with an error.", "Read the server's error text and its log.",
         "PXE-E23"},
        {FindingKind::SizeMismatch, "size-mismatch", "",
         "The boot file received differs in size from the size the TFTP server announced.",
         "Check the file on the TFTP server: it may be changing while it is served."},
        {FindingKind::FetchFailed, "fetch-failed", "",
         "The boot file could not be requested from this machine.",
         "See the detail: the TFTP server's name must resolve and the file must be writable where it is "
         "saved."},
        {FindingKind::HttpFailed, "http-failed", "", "The HTTP boot file could not be fetched.",
         "Check the URL the DHCP server gives and that the web server serves it to this network."},
        {FindingKind::WrongArchFile, "wrong-arch-file", "", "The boot file does not fit this architecture.",
         "Give each architecture its own boot file with a vendor class or policy per architecture (option 60 "
         "\"PXEClient:Arch:0000N\")."},
        {FindingKind::ServersDisagree, "servers-disagree", "",
         "Two DHCP servers offer different boot files: clients boot from whichever answers first.",
         "Keep one DHCP server per link, or give both the same boot options.", "", true},
        {FindingKind::Option66Ignored, "option66-ignored", "",
         "Option 66 names a TFTP server that clients of this architecture do not ask: they take the TFTP "
         "server from next-server (siaddr), UEFI clients else from the DHCP server's identifier.",
         "Set next-server to the TFTP server's address wherever option 66 is set (the scope, or this "
         "architecture's class or policy).",
         "", true},
        {FindingKind::NoTftpServer, "no-tftp-server", "",
         "The boot file comes without a TFTP server this client asks: the BIOS ROM takes the server from "
         "next-server (siaddr) only, and it is not set (the client shows \"Nothing to boot\").",
         "Set next-server to the TFTP server's address on the scope, or on this architecture's class or "
         "policy."},
        {FindingKind::TftpUnreachable, "tftp-unreachable", "PXE-E32",
         "Nothing listens for TFTP at the address the client asks: that machine answered the request with "
         "ICMP port unreachable.",
         "Run the TFTP server on that machine, or set next-server to the address of the machine that runs "
         "it.",
         "PXE-E99"},
    };
    return table;
}

const FindingInfo& Describe(FindingKind kind) {
    const auto& table = FindingTable();
    // The search result is dereferenced without a test against end, so each kind passed in must
    // have a row in the table. Add the row together with a new kind.
    return *std::find_if(table.begin(), table.end(),
                         [&](const FindingInfo& info) { return info.kind == kind; });
}

const FindingInfo* FindFinding(std::string_view id) {
    const auto& table = FindingTable();
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const FindingInfo& info) { return id == info.id; });
    // Ids can come from outside the enum, so a miss is an expected result here and gives null,
    // unlike in Describe.
    return it == table.end() ? nullptr : &*it;
}

std::string CodeFor(const FindingInfo& info, const ProbeArch& arch) {
    switch (arch.Family()) {
    case Firmware::BiosRom:
        return info.pxeCode;
    case Firmware::Uefi:
        return info.uefiCode;
    // HTTP boot clients get an empty code whatever the row says, even for kinds that have both a
    // BIOS and a UEFI code.
    case Firmware::HttpBoot:
        break;
    }
    return {};
}

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Compares the boot file and TFTP server that different DHCP servers offer. It keeps one offer for
// each distinct pair and reports only when at least two remain. If servers A and B both offer x
// from the same TFTP server and C offers y, the detail names A and C; B is folded into A.
void disagreement(const ArchResult& r, std::vector<Finding>* out) {
    std::vector<const Offer*> distinct;
    std::set<std::uint32_t> servers;
    for (const Offer& o : r.offers) {
        // The insert comes last on purpose: a server is marked as seen only by an offer that gives
        // an address and a boot file. An earlier offer lacking either does not hide a later
        // complete one, while repeated answers from the same server count once.
        if (!o.GivesAddress() || !OffersBootFile(r.arch, o) || !servers.insert(o.serverId).second) {
            continue;
        }
        const bool same = std::any_of(distinct.begin(), distinct.end(), [&](const Offer* d) {
            return d->BootFile() == o.BootFile() && TftpServerFor(r.arch, *d) == TftpServerFor(r.arch, o);
        });
        if (!same) {
            // Stores pointers into r.offers, which is const here and outlives this vector, so no
            // offer is copied.
            distinct.push_back(&o);
        }
    }
    if (distinct.size() < 2) {
        return;
    }
    std::string detail;
    for (const Offer* o : distinct) {
        detail +=
            (detail.empty() ? "" : "; ") + AddressText(o->serverId) + " offers " + quoted(o->BootFile());
        if (!r.arch.Http()) {
            const std::string server = TftpServerFor(r.arch, *o);
            detail += " from " + (server.empty() ? std::string("no TFTP server") : server);
        }
    }
    out->push_back({FindingKind::ServersDisagree, detail});
}

// Where the answer that named the boot file gives option 66 and the client asks another server
// (or none), the option misleads whoever reads the configuration.
void option66Findings(const ArchResult& r, std::vector<Finding>* out) {
    // The caller must have checked that r.target is set. HTTP targets leave at once, because no
    // TFTP server matters to them.
    const BootTarget& t = *r.target;
    if (r.arch.Http()) {
        return;
    }
    // Does not return after this finding: when option 66 is set as well, the code below adds a
    // second one saying that the client asks no TFTP server.
    if (t.server.empty()) {
        out->push_back({FindingKind::NoTftpServer, "the answer of " + AddressText(t.from) + " names " +
                                                       quoted(t.file) + " with next-server 0.0.0.0"});
    }
    if (!t.option66 || t.option66->empty()) {
        return;
    }
    // Option 66 may hold an address or a name. Text that parses as an address is used directly;
    // otherwise the address kept in the result for it is taken, which may be absent.
    const std::optional<std::uint32_t> named =
        ParseAddress(*t.option66) ? ParseAddress(*t.option66) : r.option66Address;
    const std::optional<std::uint32_t> asked = ParseAddress(t.server);
    if (named && asked && *named == *asked) {
        return;
    }
    std::string detail = "option 66 of " + AddressText(t.from) + " names " + *t.option66;
    if (t.server.empty()) {
        detail += "; the client asks no TFTP server";
    } else {
        detail += "; the client asks " + t.server + " (" +
                  (t.nextServer ? "next-server" : "the server identifier") + ")";
    }
    out->push_back({FindingKind::Option66Ignored, detail});
}

// Maps the outcome of the download to at most one finding. The protocol picks between the HTTP and
// TFTP kinds in several cases, since the advice in the table differs for them.
void fetchFindings(const ArchResult& r, std::vector<Finding>* out) {
    const FetchResult& f = r.fetch;
    // For HTTP the file text stands alone; for TFTP the server is named too, as in 'boot.efi' from
    // 10.0.0.5.
    const std::string what = f.protocol == "http" ? quoted(f.file) : quoted(f.file) + " from " + f.server;
    switch (f.status) {
    case FetchStatus::Done:
        // A transfer that finished can still be wrong in size. Without an announced size there is
        // nothing to compare, and no finding is added.
        if (f.announcedSize && *f.announcedSize != f.bytes) {
            out->push_back({FindingKind::SizeMismatch, "announced " + std::to_string(*f.announcedSize) +
                                                           " bytes, received " + std::to_string(f.bytes)});
        }
        break;
    case FetchStatus::OpenTimeout:
        out->push_back({f.protocol == "http" ? FindingKind::HttpFailed : FindingKind::TftpOpenTimeout,
                        "no answer to the request for " + what +
                            (f.errorText.empty() ? std::string() : ": " + f.errorText)});
        break;
    case FetchStatus::Unreachable:
        out->push_back({FindingKind::TftpUnreachable, "the request for " + what + ": " + f.errorText});
        break;
    case FetchStatus::ReadTimeout:
        out->push_back({f.protocol == "http" ? FindingKind::HttpFailed : FindingKind::TftpReadTimeout,
                        what + " stopped after " + std::to_string(f.bytes) + " bytes"});
        break;
    // The braces give kind and code their own scope; without them the later case labels would jump
    // past their initialization, which C++ forbids.
    case FetchStatus::ServerError: {
        FindingKind kind = FindingKind::TftpError;
        // HTTP is tested first so that its status is not read as a TFTP error number. In TFTP, 1
        // means file not found and 2 access violation; other numbers stay a general TftpError. An
        // HTTP 404 thus becomes HttpFailed with "HTTP 404" in the detail.
        if (f.protocol == "http") {
            kind = FindingKind::HttpFailed;
        } else if (f.errorCode == 1) {
            kind = FindingKind::FileNotFound;
        } else if (f.errorCode == 2) {
            kind = FindingKind::AccessViolation;
        }
        const std::string code = f.protocol == "http" ? "HTTP " + std::to_string(f.errorCode)
                                                      : "TFTP error " + std::to_string(f.errorCode);
        out->push_back({kind, what + ": " + code + (f.errorText.empty() ? "" : " \"" + f.errorText + "\"")});
        break;
    }
    case FetchStatus::Failed:
        out->push_back({f.protocol == "http" ? FindingKind::HttpFailed : FindingKind::FetchFailed,
                        what + ": " + f.errorText});
        break;
    // Any other status adds nothing, so a fetch that left no outcome listed above produces no
    // finding.
    default:
        break;
    }
}

} // namespace

// Builds the list in the order of the boot stages, so the earliest problem comes first. It reads
// the result but does not store anything in it.
std::vector<Finding> FindingsFor(const ArchResult& r) {
    std::vector<Finding> out;
    if (r.offers.empty()) {
        std::string sent = "no answer";
        // back() on an empty vector is undefined, so the timing text is made only when a DISCOVER
        // was recorded. With four of them, the last at 28 s, it reads "no answer to 4 DISCOVER(s),
        // the last 28 s after the first".
        if (!r.discovers.empty()) {
            char text[96];
            std::snprintf(text, sizeof text, "no answer to %zu DISCOVER(s), the last %.0f s after the first",
                          r.discovers.size(), r.discovers.back());
            sent = text;
        }
        out.push_back({FindingKind::NoOffer,
                       r.malformed > 0
                           ? std::to_string(r.malformed) + " malformed answer(s) skipped, no other answer"
                           : sent});
        return out;
    }
    // Offers exist but none was chosen for an address. The detail lists the servers that did
    // answer, separated by commas, and the walk ends because a client without an address can't
    // fetch anything.
    if (!r.plan.addressOffer) {
        std::string from;
        for (const Offer& o : r.offers) {
            from += (from.empty() ? "" : ", ") + AddressText(o.serverId);
        }
        out.push_back({FindingKind::NoAddress, "answers without an address from " + from});
        return out;
    }
    disagreement(r, &out);
    if (r.plan.AsksBootServer() && r.bootServer.asked) {
        // Relies on the plan having askOffer set, as an index into r.offers, whenever
        // AsksBootServer is true.
        const Offer& asking = r.offers[*r.plan.askOffer];
        const std::string where = AddressText(r.bootServer.address) + " on UDP 4011";
        if (!r.bootServer.answer) {
            // The same silence has two causes. If the offer that led to the question also gave an
            // address, it came from a DHCP server that announces a proxy, so the advice is about
            // option 60; otherwise a separate proxyDHCP failed to answer.
            out.push_back(
                {asking.GivesAddress() ? FindingKind::PxeClientWithoutProxy : FindingKind::ProxySilent,
                 "no answer from " + where});
        } else if (!r.target) {
            out.push_back({FindingKind::NoBootFile, where + " answered without a boot file"});
        }
    } else if (!r.target && !r.plan.AsksBootServer()) {
        const Offer& o = r.offers[*r.plan.addressOffer];
        std::string detail = "the offer of " + AddressText(o.serverId) + " names no boot file";
        if (r.arch.Http()) {
            detail = "no answer says \"HTTPClient\" with a boot URL";
        }
        out.push_back({FindingKind::NoBootFile, detail + " and no proxyDHCP answered"});
    }
    // These checks need a target but do not depend on which branch ran above, so their findings
    // can stand beside earlier ones. option66Findings and fetchFindings both count on this test.
    if (r.target) {
        option66Findings(r, &out);
        // An empty text means the file fits the architecture; any other text is the reason and
        // becomes the detail.
        if (std::string mismatch = BootFileMismatch(r.arch, r.target->file); !mismatch.empty()) {
            out.push_back({FindingKind::WrongArchFile, mismatch});
        }
        fetchFindings(r, &out);
    }
    return out;
}

// Takes the maximum rather than the last element, so it does not depend on the order of the
// offers. Without offers the result is 0.
double ArchResult::LastOfferMs() const {
    double last = 0;
    for (const Offer& o : offers) {
        last = std::max(last, o.ms);
    }
    return last;
}

bool ArchResult::WouldBoot(bool fetchWanted) const {
    // A TFTP client needs both a file and a server to ask. HTTP targets are exempt from the server
    // test.
    if (!target || (!arch.Http() && target->server.empty())) {
        return false;
    }
    // One finding that is not a warning is enough to say no. A result with only ServersDisagree
    // passes, while one with SizeMismatch fails even though its fetch ended as Done.
    if (std::any_of(findings.begin(), findings.end(),
                    [](const Finding& f) { return !Describe(f.kind).warning; })) {
        return false;
    }
    // When no fetch was wanted, its status is ignored; otherwise only a completed transfer counts
    // as booting.
    return !fetchWanted || fetch.status == FetchStatus::Done;
}

} // namespace probe
