/*
 * Works out, from the offers in the order given, whose address a client takes and where its boot
 * file comes from. PlanBoot records its choices as indices into the offers. If the plan names an
 * `askOffer`, the caller is expected to query that boot server and pass the answer to
 * ChooseTarget, which turns plan and answer into a file and server. ChooseTarget must get the same
 * offers in the same order, or the indices point at the wrong ones.
 */
#include "probe/BootChoice.h"

namespace probe {

namespace {

template <typename Predicate>
std::optional<std::size_t> first(const std::vector<Offer>& offers, Predicate predicate) {
    for (std::size_t i = 0; i < offers.size(); ++i) {
        if (predicate(offers[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// Where a boot server offer sends the client: the first listed server of the type of the first
// menu item (the item a ROM picks when the prompt times out), else the offer's server.
void aimAt(const Offer& offer, BootPlan* plan) {
    plan->bootServer = offer.serverId;
    if (!offer.pxe || offer.pxe->menu.empty()) {
        return;
    }
    const std::uint16_t type = offer.pxe->menu.front().type;
    plan->bootItem = type;
    for (const PxeBootServer& server : offer.pxe->bootServers) {
        // A listing of the right type without addresses is skipped. If none fits, `bootServer`
        // stays the offer's own server while `bootItem` is still set.
        if (server.type == type && !server.addresses.empty()) {
            plan->bootServer = server.addresses.front();
            return;
        }
    }
}

} // namespace

bool OffersBootFile(const ProbeArch& arch, const Offer& offer) {
    if (offer.BootFile().empty()) {
        return false;
    }
    return !arch.Http() || offer.Says("HTTPClient");
}

std::string TftpServerFor(const ProbeArch& arch, const Offer& offer) {
    switch (arch.Family()) {
    case Firmware::HttpBoot:
        return {};
    case Firmware::BiosRom:
        return offer.siaddr != 0 ? AddressText(offer.siaddr) : std::string();
    case Firmware::Uefi:
        break;
    }
    // Only UEFI gets here. Zero means no address, so with both fields zero the result is an empty
    // string and not the text of a zero address.
    const std::uint32_t server = offer.siaddr != 0 ? offer.siaddr : offer.serverId;
    return server != 0 ? AddressText(server) : std::string();
}

BootPlan PlanBoot(const ProbeArch& arch, const std::vector<Offer>& offers) {
    const std::string_view bootClass = BootClassFor(arch);
    BootPlan plan;
    // The address: the first DHCP offer naming a boot file, else the first that says it is a
    // boot server's, else the first.
    plan.addressOffer =
        first(offers, [&](const Offer& o) { return o.GivesAddress() && OffersBootFile(arch, o); });
    // Each pass scans all offers again, so a stronger match beats an earlier place in the list. If
    // offer 0 is plain, offer 1 names the boot class and offer 2 has a boot file, offer 2 wins.
    if (!plan.addressOffer) {
        plan.addressOffer =
            first(offers, [&](const Offer& o) { return o.GivesAddress() && o.Says(bootClass); });
    }
    if (!plan.addressOffer) {
        plan.addressOffer = first(offers, [](const Offer& o) { return o.GivesAddress(); });
    }
    // The boot file: that offer's own, else a proxyDHCP offer's, else from a boot server.
    if (plan.addressOffer && OffersBootFile(arch, offers[*plan.addressOffer])) {
        plan.bootOffer = plan.addressOffer;
        return plan;
    }
    const auto isProxy = [&](const Offer& o) { return !o.GivesAddress() && o.Says(bootClass); };
    plan.bootOffer = first(offers, [&](const Offer& o) { return isProxy(o) && OffersBootFile(arch, o); });
    // An HTTP client stops here even without a boot file; only PXE clients go on to ask a boot
    // server.
    if (plan.bootOffer || arch.Http()) {
        return plan;
    }
    // A proxy offer is preferred; the address offer serves only if it names the boot class itself.
    // By now neither has a usable boot file.
    plan.askOffer = first(offers, isProxy);
    if (!plan.askOffer && plan.addressOffer && offers[*plan.addressOffer].Says(bootClass)) {
        plan.askOffer = plan.addressOffer;
    }
    if (plan.askOffer) {
        aimAt(offers[*plan.askOffer], &plan);
    }
    return plan;
}

std::optional<BootTarget> ChooseTarget(const ProbeArch& arch, const std::vector<Offer>& offers,
                                       const BootPlan& plan, const Offer* bootServerAnswer) {
    const Offer* named = nullptr;
    BootTarget target;
    // A file named in an offer takes precedence over any boot server answer, which counts only
    // when the plan asked for one and it names a file.
    if (plan.bootOffer) {
        named = &offers[*plan.bootOffer];
        target.source =
            offers[*plan.bootOffer].GivesAddress() ? BootSource::DhcpOffer : BootSource::ProxyOffer;
    } else if (plan.askOffer && bootServerAnswer != nullptr && !bootServerAnswer->BootFile().empty()) {
        named = bootServerAnswer;
        target.source = BootSource::BootServer;
    }
    if (named == nullptr) {
        return std::nullopt;
    }
    target.file = named->BootFile();
    // May be empty, as for a BIOS client whose answer has no next-server; the target is still
    // returned, so callers must check.
    target.server = TftpServerFor(arch, *named);
    target.from = named->serverId;
    target.option66 = named->option66;
    target.nextServer = named->siaddr != 0;
    return target;
}

const char* SourceName(BootSource source) {
    switch (source) {
    case BootSource::DhcpOffer:
        return "dhcp";
    case BootSource::ProxyOffer:
        return "proxy";
    default:
        return "boot-server";
    }
}

} // namespace probe
