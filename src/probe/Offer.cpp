/*
 * Turns a received DHCP packet into an Offer for one client. A caller first matches the packet to
 * a request with PeekXid, then ReadReply filters by direction, MAC and message type and passes
 * what is left to ReadOffer, which copies the fields. Nothing is kept between calls.
 */
#include "probe/Offer.h"

#include <algorithm>

namespace probe {

bool Offer::Says(std::string_view bootClass) const {
    // A prefix test, since the class is followed by details: "PXEClient:Arch:00000" says
    // "PXEClient". An option shorter than the class does not match.
    return option60 && option60->compare(0, bootClass.size(), bootClass) == 0;
}

std::string Offer::BootFile() const {
    if (option67 && !option67->empty()) {
        return *option67;
    }
    return file;
}

bool ReadOffer(const DhcpMessage& message, std::uint32_t from, double ms, Offer* offer, std::string* error) {
    Offer o;
    o.messageType = message.MessageType().value_or(0);
    o.from = from;
    o.serverId = message.OptionAddress(OptServerId).value_or(from);
    o.yiaddr = message.yiaddr;
    o.siaddr = message.siaddr;
    o.sname = message.sname;
    o.file = message.file;
    o.option66 = message.OptionText(OptTftpServerName);
    o.option67 = message.OptionText(OptBootFileName);
    o.option60 = message.OptionText(OptVendorClass);
    o.subnetMask = message.OptionAddress(OptSubnetMask);
    o.ms = ms;
    // Option 43 has a layout of each vendor's own, so it is decoded only under the PXEClient
    // class. Says reads o.option60, which must be filled in before this.
    if (const Bytes* vendor = message.Option(OptVendorSpecific); vendor != nullptr && o.Says("PXEClient")) {
        PxeVendorOptions pxe;
        if (!DecodePxeOptions(*vendor, &pxe, error)) {
            return false;
        }
        o.pxe = std::move(pxe);
    }
    *offer = std::move(o);
    return true;
}

std::optional<std::uint32_t> PeekXid(std::span<const std::uint8_t> packet) {
    // The id is in bytes 4 to 7, most significant first: 12 34 56 78 gives 0x12345678.
    if (packet.size() < 8) {
        return std::nullopt;
    }
    return (static_cast<std::uint32_t>(packet[4]) << 24) | (static_cast<std::uint32_t>(packet[5]) << 16) |
           (static_cast<std::uint32_t>(packet[6]) << 8) | packet[7];
}

ReplyVerdict ReadReply(std::span<const std::uint8_t> packet, std::uint32_t from, double ms,
                       const std::array<std::uint8_t, 6>& mac, std::uint8_t wanted, Offer* offer,
                       std::string* why) {
    // Checked before decoding, so that a request is passed over and not counted as malformed.
    if (!packet.empty() && packet[0] != 2) {
        return ReplyVerdict::NotOurs; // a request: another client's, or our own broadcast
    }
    DhcpMessage message;
    if (!DecodeDhcp(packet, &message, why)) {
        return ReplyVerdict::Malformed;
    }
    if (message.hlen != mac.size() || !std::equal(mac.begin(), mac.end(), message.chaddr.begin())) {
        return ReplyVerdict::NotOurs;
    }
    const std::uint8_t type = *message.MessageType();
    // A NAK is let through while an ACK is awaited, so a refusal ends the wait; callers must check
    // messageType.
    if (type != wanted && !(type == DhcpNak && wanted == DhcpAck)) {
        return ReplyVerdict::NotOurs;
    }
    return ReadOffer(message, from, ms, offer, why) ? ReplyVerdict::Accepted : ReplyVerdict::Malformed;
}

} // namespace probe
