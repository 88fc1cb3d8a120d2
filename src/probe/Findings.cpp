#include "probe/Findings.h"

#include <algorithm>
#include <set>

#include "probe/ProbeResult.h"

namespace probe {

const std::vector<FindingInfo>& FindingTable() {
    static const std::vector<FindingInfo> table = {
        {FindingKind::NoOffer, "no-offer", "PXE-E51",
         "No DHCP or proxyDHCP offers were received on this link.",
         "Serve this link from a DHCP server (or relay it to one) and check that the scope has free "
         "addresses."},
        {FindingKind::NoAddress, "no-address", "PXE-E52",
         "A proxyDHCP answered, but no DHCP server offered an address.",
         "Serve this link from a DHCP server (or relay it to one) beside the proxyDHCP."},
        {FindingKind::NoBootFile, "no-boot-file", "PXE-E53",
         "No answer names a boot file for this architecture, and no proxyDHCP gave one.",
         "Set options 66 and 67 for this architecture on the scope, or run a PXE server (proxyDHCP) on this "
         "link."},
        {FindingKind::ProxySilent, "proxy-silent", "PXE-E55",
         "The proxyDHCP server did not answer the boot request on UDP 4011.",
         "Check that the PXE server's service runs and that its firewall lets UDP 4011 in."},
        {FindingKind::PxeClientWithoutProxy, "pxeclient-without-proxy", "PXE-E55",
         "The DHCP server sends option 60 \"PXEClient\" but nothing answers on its UDP 4011: clients wait "
         "for a "
         "proxy that never answers.",
         "Remove option 60 from the DHCP server unless the PXE server runs on that machine, and give the "
         "boot "
         "file with options 66 and 67."},
        {FindingKind::TftpOpenTimeout, "tftp-open-timeout", "PXE-E32",
         "The TFTP server did not answer the request for the boot file.",
         "Check that a TFTP server runs at the address the client is given and that its firewall lets UDP 69 "
         "in."},
        {FindingKind::TftpReadTimeout, "tftp-read-timeout", "PXE-E35", "The TFTP transfer stopped part way.",
         "Look for packet loss or a path MTU below the block size; the firewall must let the server's data "
         "port through."},
        {FindingKind::FileNotFound, "file-not-found", "PXE-E3B",
         "The TFTP server does not have the boot file.",
         "Put the boot file under the TFTP root, or make option 67 name the file the server has."},
        {FindingKind::AccessViolation, "access-violation", "PXE-E3C",
         "The TFTP server refused to read the boot file (access violation).",
         "Let the TFTP server's account read the file and the folders above it."},
        {FindingKind::TftpError, "tftp-error", "PXE-E36",
         "The TFTP server answered the request with an error.", "Read the server's error text and its log."},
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
         "Keep one DHCP server per link, or give both the same boot options."},
    };
    return table;
}

const FindingInfo& Describe(FindingKind kind) {
    const auto& table = FindingTable();
    return *std::find_if(table.begin(), table.end(),
                         [&](const FindingInfo& info) { return info.kind == kind; });
}

const FindingInfo* FindFinding(std::string_view id) {
    const auto& table = FindingTable();
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const FindingInfo& info) { return id == info.id; });
    return it == table.end() ? nullptr : &*it;
}

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

void disagreement(const ArchResult& r, std::vector<Finding>* out) {
    std::vector<const Offer*> distinct;
    std::set<std::uint32_t> servers;
    for (const Offer& o : r.offers) {
        if (!o.GivesAddress() || !OffersBootFile(r.arch, o) || !servers.insert(o.serverId).second) {
            continue;
        }
        const bool same = std::any_of(distinct.begin(), distinct.end(), [&](const Offer* d) {
            return d->BootFile() == o.BootFile() && d->TftpServer() == o.TftpServer();
        });
        if (!same) {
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
            detail += " from " + o->TftpServer();
        }
    }
    out->push_back({FindingKind::ServersDisagree, detail});
}

void fetchFindings(const ArchResult& r, std::vector<Finding>* out) {
    const FetchResult& f = r.fetch;
    const std::string what = f.protocol == "http" ? quoted(f.file) : quoted(f.file) + " from " + f.server;
    switch (f.status) {
    case FetchStatus::Done:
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
    case FetchStatus::ReadTimeout:
        out->push_back({f.protocol == "http" ? FindingKind::HttpFailed : FindingKind::TftpReadTimeout,
                        what + " stopped after " + std::to_string(f.bytes) + " bytes"});
        break;
    case FetchStatus::ServerError: {
        FindingKind kind = FindingKind::TftpError;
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
    default:
        break;
    }
}

} // namespace

std::vector<Finding> FindingsFor(const ArchResult& r) {
    std::vector<Finding> out;
    if (r.offers.empty()) {
        out.push_back({FindingKind::NoOffer,
                       r.malformed > 0
                           ? std::to_string(r.malformed) + " malformed answer(s) skipped, no other answer"
                           : "no answer within the window"});
        return out;
    }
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
        const Offer& asking = r.offers[*r.plan.askOffer];
        const std::string where = AddressText(r.bootServer.address) + " on UDP 4011";
        if (!r.bootServer.answer) {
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
    if (r.target) {
        if (std::string mismatch = BootFileMismatch(r.arch, r.target->file); !mismatch.empty()) {
            out.push_back({FindingKind::WrongArchFile, mismatch});
        }
        fetchFindings(r, &out);
    }
    return out;
}

double ArchResult::LastOfferMs() const {
    double last = 0;
    for (const Offer& o : offers) {
        last = std::max(last, o.ms);
    }
    return last;
}

bool ArchResult::WouldBoot(bool fetchWanted) const {
    if (!findings.empty() || !target) {
        return false;
    }
    return !fetchWanted || fetch.status == FetchStatus::Done;
}

} // namespace probe
