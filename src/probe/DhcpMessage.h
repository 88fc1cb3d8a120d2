#pragma once
// A DHCPv4 message (RFC 2131) as the probe sends and receives it: the fixed BOOTP header and
// the options, with long options split and joined (RFC 3396) and the option overload (52)
// followed into the `file` and `sname` fields. Decoding is strict: a packet whose options run
// past their field is rejected with the reason, never read half. (Server-side packet libraries
// skip a broken option silently and leave the overloaded fields unread, which is exactly what a
// client that must count broken answers and find a boot file in `file` cannot use.)

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace probe {

using Bytes = std::vector<std::uint8_t>;

// Option 53 values.
enum DhcpMessageType : std::uint8_t {
    DhcpDiscover = 1,
    DhcpOffer = 2,
    DhcpRequest = 3,
    DhcpDecline = 4,
    DhcpAck = 5,
    DhcpNak = 6,
    DhcpRelease = 7,
    DhcpInform = 8,
};

// Option codes the probe sends or reads.
enum DhcpOptionCode : std::uint8_t {
    OptPad = 0,
    OptSubnetMask = 1,
    OptRouter = 3,
    OptVendorSpecific = 43,
    OptRequestedAddress = 50,
    OptOverload = 52,
    OptMessageType = 53,
    OptServerId = 54,
    OptParameterList = 55,
    OptMaxMessageSize = 57,
    OptVendorClass = 60,
    OptTftpServerName = 66,
    OptBootFileName = 67,
    OptClientArch = 93,
    OptClientNdi = 94,
    OptClientUuid = 97,
    OptEnd = 255,
};

constexpr std::uint16_t kBroadcastFlag = 0x8000;

struct DhcpMessage {
    std::uint8_t op = 1; // 1 request, 2 reply
    std::uint8_t htype = 1;
    std::uint8_t hlen = 6;
    std::uint8_t hops = 0;
    std::uint32_t xid = 0;
    std::uint16_t secs = 0;
    std::uint16_t flags = 0;
    // Addresses in host byte order.
    std::uint32_t ciaddr = 0;
    std::uint32_t yiaddr = 0;
    std::uint32_t siaddr = 0;
    std::uint32_t giaddr = 0;
    std::array<std::uint8_t, 16> chaddr{};
    std::string sname; // up to the first NUL; empty when the field carries options
    std::string file;  // likewise
    // In the order first seen; a code that appears more than once is joined into one value.
    std::vector<std::pair<std::uint8_t, Bytes>> options;

    const Bytes* Option(std::uint8_t code) const;
    // The option's value as text (up to a trailing NUL), or nothing when absent.
    std::optional<std::string> OptionText(std::uint8_t code) const;
    std::optional<std::uint32_t> OptionAddress(std::uint8_t code) const;
    std::optional<std::uint8_t> MessageType() const;

    // Appends or replaces an option.
    void SetOption(std::uint8_t code, Bytes value);
    void SetOption(std::uint8_t code, const std::string& text);
};

// The wire form: header, magic cookie, options (values over 255 bytes split), END, padded to
// the 300 bytes of a BOOTP message.
Bytes EncodeDhcp(const DhcpMessage& message);

// False with the reason (one line) when `packet` is not a well-formed DHCP message.
bool DecodeDhcp(std::span<const std::uint8_t> packet, DhcpMessage* message, std::string* error);

// Dotted-quad text of a host-order address, and back.
std::string AddressText(std::uint32_t address);
std::optional<std::uint32_t> ParseAddress(const std::string& text);

} // namespace probe
