/*
 * Builds an Offer field by field, without encoding a packet. Dhcp() or Proxy() starts it, each
 * setter returns the builder for chaining, and the conversion hands over a copy. A DHCP answer
 * starts with a client address, a proxy's with PXEClient and no address. Address texts must be
 * ones ParseAddress accepts, since its result is dereferenced at once.
 */
#pragma once
// Offers as a client reads them, built in a line: a DHCP server's or a proxyDHCP's answer.

#include <string>

#include "probe/Offer.h"

namespace probetest {

struct OfferBuilder {
    probe::Offer offer;

    explicit OfferBuilder(const std::string& server) {
        offer.serverId = *probe::ParseAddress(server);
        offer.from = offer.serverId;
    }
    OfferBuilder& address(const std::string& yiaddr) {
        offer.yiaddr = *probe::ParseAddress(yiaddr);
        return *this;
    }
    OfferBuilder& next(const std::string& siaddr) {
        offer.siaddr = *probe::ParseAddress(siaddr);
        return *this;
    }
    OfferBuilder& file(const std::string& name) {
        offer.file = name;
        return *this;
    }
    OfferBuilder& opt66(const std::string& value) {
        offer.option66 = value;
        return *this;
    }
    OfferBuilder& opt67(const std::string& value) {
        offer.option67 = value;
        return *this;
    }
    OfferBuilder& says(const std::string& vendorClass) {
        offer.option60 = vendorClass;
        return *this;
    }
    OfferBuilder& menu(std::uint16_t type, const std::string& bootServer = "") {
        // The first item creates the PXE part, later ones add to it. The shared type ties an item
        // to its boot server; with no address given, the type gets no server entry.
        if (!offer.pxe) {
            offer.pxe.emplace();
        }
        offer.pxe->menu.push_back({type, "item"});
        if (!bootServer.empty()) {
            offer.pxe->bootServers.push_back({type, {*probe::ParseAddress(bootServer)}});
        }
        return *this;
    }
    operator probe::Offer() const { return offer; }
};

inline OfferBuilder Dhcp(const std::string& server, const std::string& yiaddr = "10.0.0.100") {
    return OfferBuilder(server).address(yiaddr);
}

inline OfferBuilder Proxy(const std::string& server) {
    return OfferBuilder(server).says("PXEClient");
}

} // namespace probetest
