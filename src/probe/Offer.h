#pragma once
// One answer a client received, read the way a PXE ROM reads it: who sent it, the address it
// offers, where the boot file is and what the boot server said in options 60 and 43.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "probe/DhcpMessage.h"
#include "probe/PxeOptions.h"

namespace probe {

struct Offer {
    std::uint8_t messageType = DhcpOffer;
    std::uint32_t from = 0;     // source address of the packet
    std::uint32_t serverId = 0; // option 54, else the source
    std::uint32_t yiaddr = 0;
    std::uint32_t siaddr = 0;
    std::string sname;
    std::string file;
    std::optional<std::string> option66;
    std::optional<std::string> option67;
    std::optional<std::string> option60;
    std::optional<PxeVendorOptions> pxe; // option 43, decoded when the answer is a boot server's
    std::optional<std::uint32_t> subnetMask;
    double ms = 0; // after the request was first sent

    // An address offer comes from a DHCP server; one without an address from a proxyDHCP.
    bool GivesAddress() const { return yiaddr != 0; }
    // Option 60 starts with `bootClass` ("PXEClient" or "HTTPClient").
    bool Says(std::string_view bootClass) const;
    // Option 67, else the `file` field; empty when neither names a file.
    std::string BootFile() const;
};

// The transaction id of a packet, when it is long enough to carry one.
std::optional<std::uint32_t> PeekXid(std::span<const std::uint8_t> packet);

enum class ReplyVerdict {
    Accepted,  // an answer to this client
    NotOurs,   // a request, or an answer to another client
    Malformed, // ours by its transaction id, but unreadable: counted and skipped
};

// Reads a packet whose transaction id is `client`'s: a reply (op 2) for its MAC with message
// type OFFER or ACK (`wanted`) becomes `offer`. `why` says what was wrong with a malformed one.
ReplyVerdict ReadReply(std::span<const std::uint8_t> packet, std::uint32_t from, double ms,
                       const std::array<std::uint8_t, 6>& mac, std::uint8_t wanted, Offer* offer,
                       std::string* why);

// Reads a decoded reply. False with the reason when its option 43 is malformed in an answer
// that claims to be a boot server's.
bool ReadOffer(const DhcpMessage& message, std::uint32_t from, double ms, Offer* offer, std::string* error);

} // namespace probe
