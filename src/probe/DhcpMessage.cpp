/*
 * Converts DHCPv4 packets between wire bytes and DhcpMessage, and IPv4 addresses between text and
 * host-order numbers. EncodeDhcp writes the fixed header, the cookie and the options in their
 * stored order. DecodeDhcp runs the other way: it checks size and cookie, reads the header, then
 * the options field, and only then knows from option 52 whether the file and sname fields hold
 * text or more options. All multi-byte numbers pass through the put and get helpers, which fix the
 * byte order. The functions share no state, and a failed decode leaves the caller's message as it
 * was.
 */
#include "probe/DhcpMessage.h"

#include <arpa/inet.h>

#include <algorithm>

namespace probe {

namespace {

constexpr std::size_t kHeaderSize = 236;
// The offsets chain together: chaddr starts at 28 and takes 16 bytes, so sname is at 44, file at
// 44 + 64 = 108, and the header ends at 108 + 128 = 236.
constexpr std::size_t kSnameOffset = 44;
constexpr std::size_t kSnameSize = 64;
constexpr std::size_t kFileOffset = 108;
constexpr std::size_t kFileSize = 128;
constexpr std::uint8_t kCookie[4] = {99, 130, 83, 99};
constexpr std::size_t kMinimumSize = 300;

void put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value));
}

// Does no bounds check: the caller must know that at + 1 lies inside the span. DecodeDhcp ensures
// this with its size test at the top.
std::uint16_t get16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>((in[at] << 8) | in[at + 1]);
}

std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
    // The upper half is widened before the shift, because a 16-bit value would be promoted to a
    // signed int and could overflow it.
    return (static_cast<std::uint32_t>(get16(in, at)) << 16) | get16(in, at + 2);
}

// Writes exactly size bytes, cutting the text to size - 1 so that at least one NUL follows it. A
// 70-character name in the 64-byte sname field keeps 63 characters. The size must be at least 1,
// or size - 1 wraps around.
void putField(Bytes& out, const std::string& text, std::size_t size) {
    const std::size_t n = std::min(text.size(), size - 1);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), size - n, 0);
}

std::string fieldText(std::span<const std::uint8_t> field) {
    // A field with no NUL yields its whole length, so the text never runs past the field.
    const auto end = std::find(field.begin(), field.end(), 0);
    return std::string(field.begin(), end);
}

// Appends to a value already present, where SetOption replaces it. The order in which DecodeDhcp
// reads the fields is therefore the order in which the pieces of a split option are joined.
void addOption(DhcpMessage* message, std::uint8_t code, std::span<const std::uint8_t> value) {
    for (auto& [existing, bytes] : message->options) {
        if (existing == code) {
            bytes.insert(bytes.end(), value.begin(), value.end());
            return;
        }
    }
    message->options.emplace_back(code, Bytes(value.begin(), value.end()));
}

// Reads the options of one field. `where` names it in errors.
bool readOptions(std::span<const std::uint8_t> area, const char* where, DhcpMessage* message,
                 std::string* error) {
    std::size_t at = 0;
    while (at < area.size()) {
        const std::uint8_t code = area[at];
        if (code == OptEnd) {
            return true;
        }
        // A pad is a lone byte without a length, so it has to be handled before the length is
        // read.
        if (code == OptPad) {
            ++at;
            continue;
        }
        if (at + 1 >= area.size()) {
            *error = "option " + std::to_string(code) + " in the " + where + " has no length byte";
            return false;
        }
        const std::size_t length = area[at + 1];
        // An option may end exactly at the end of the field but not beyond it. In a 10-byte area,
        // an option at 4 claiming 5 bytes needs 4 + 2 + 5 = 11 and is refused, with 4 bytes
        // reported as remaining.
        if (at + 2 + length > area.size()) {
            *error = "option " + std::to_string(code) + " in the " + where + " claims " +
                     std::to_string(length) + " bytes, only " + std::to_string(area.size() - at - 2) +
                     " remain";
            return false;
        }
        addOption(message, code, area.subspan(at + 2, length));
        at += 2 + length;
    }
    // Options that fill their field exactly, without an END, are accepted as most clients do.
    return true;
}

} // namespace

// The pointer refers into the options vector, so adding an option can invalidate it.
const Bytes* DhcpMessage::Option(std::uint8_t code) const {
    for (const auto& [existing, bytes] : options) {
        if (existing == code) {
            return &bytes;
        }
    }
    return nullptr;
}

std::optional<std::string> DhcpMessage::OptionText(std::uint8_t code) const {
    const Bytes* value = Option(code);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text(value->begin(), value->end());
    // Strips every NUL at the end but keeps those inside. A value made only of NULs becomes an
    // empty string, which differs from the nullopt of an absent option.
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

std::optional<std::uint32_t> DhcpMessage::OptionAddress(std::uint8_t code) const {
    const Bytes* value = Option(code);
    // Any length but 4 counts as no address, so a list of two addresses (8 bytes) also gives
    // nullopt.
    if (value == nullptr || value->size() != 4) {
        return std::nullopt;
    }
    return get32(*value, 0);
}

std::optional<std::uint8_t> DhcpMessage::MessageType() const {
    const Bytes* value = Option(OptMessageType);
    // Repeated options are joined, so a packet with option 53 twice has a 2-byte value here, gives
    // nullopt and is refused by DecodeDhcp.
    if (value == nullptr || value->size() != 1) {
        return std::nullopt;
    }
    return (*value)[0];
}

void DhcpMessage::SetOption(std::uint8_t code, Bytes value) {
    for (auto& [existing, bytes] : options) {
        if (existing == code) {
            // Replacing in place keeps the option's position, and with it the order on the wire.
            bytes = std::move(value);
            return;
        }
    }
    options.emplace_back(code, std::move(value));
}

void DhcpMessage::SetOption(std::uint8_t code, const std::string& text) {
    SetOption(code, Bytes(text.begin(), text.end()));
}

Bytes EncodeDhcp(const DhcpMessage& message) {
    Bytes out;
    out.reserve(kMinimumSize + 64);
    out.push_back(message.op);
    out.push_back(message.htype);
    out.push_back(message.hlen);
    out.push_back(message.hops);
    put32(out, message.xid);
    put16(out, message.secs);
    put16(out, message.flags);
    put32(out, message.ciaddr);
    put32(out, message.yiaddr);
    put32(out, message.siaddr);
    put32(out, message.giaddr);
    out.insert(out.end(), message.chaddr.begin(), message.chaddr.end());
    putField(out, message.sname, kSnameSize);
    putField(out, message.file, kFileSize);
    out.insert(out.end(), std::begin(kCookie), std::end(kCookie));
    for (const auto& [code, value] : message.options) {
        std::size_t at = 0;
        // The body runs once even for an empty value, which still needs its code and a zero
        // length. A 600-byte value goes out as pieces of 255, 255 and 90 bytes, each under the
        // same code.
        do {
            const std::size_t n = std::min<std::size_t>(255, value.size() - at);
            out.push_back(code);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), value.begin() + static_cast<std::ptrdiff_t>(at),
                       value.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        } while (at < value.size());
    }
    out.push_back(OptEnd);
    // Zero bytes after END are padding, and readOptions stops at END without looking at them.
    if (out.size() < kMinimumSize) {
        out.resize(kMinimumSize, 0);
    }
    return out;
}

bool DecodeDhcp(std::span<const std::uint8_t> packet, DhcpMessage* message, std::string* error) {
    // 240 bytes are the header and cookie; every fixed offset read below depends on this test. A
    // packet of exactly 240 passes here but has no options, so it fails the message type test at
    // the end.
    if (packet.size() < kHeaderSize + 4) {
        *error = "shorter than a DHCP header (" + std::to_string(packet.size()) + " bytes)";
        return false;
    }
    if (!std::equal(std::begin(kCookie), std::end(kCookie), packet.begin() + kHeaderSize)) {
        *error = "no DHCP magic cookie";
        return false;
    }
    // Decoding fills a local message, so an error part way leaves no half-read data with the
    // caller.
    DhcpMessage m;
    m.op = packet[0];
    m.htype = packet[1];
    m.hlen = packet[2];
    m.hops = packet[3];
    if (m.hlen > m.chaddr.size()) {
        *error = "hardware address length " + std::to_string(m.hlen) + " is over 16";
        return false;
    }
    m.xid = get32(packet, 4);
    m.secs = get16(packet, 8);
    m.flags = get16(packet, 10);
    m.ciaddr = get32(packet, 12);
    m.yiaddr = get32(packet, 16);
    m.siaddr = get32(packet, 20);
    m.giaddr = get32(packet, 24);
    std::copy_n(packet.begin() + 28, m.chaddr.size(), m.chaddr.begin());
    const auto sname = packet.subspan(kSnameOffset, kSnameSize);
    const auto file = packet.subspan(kFileOffset, kFileSize);
    if (!readOptions(packet.subspan(kHeaderSize + 4), "options field", &m, error)) {
        return false;
    }
    std::uint8_t overload = 0;
    // Option 52 is taken from the options field alone. Its value is copied to a byte before more
    // options are read, so a further option 52 inside file or sname changes nothing.
    if (const Bytes* value = m.Option(OptOverload)) {
        if (value->size() != 1 || (*value)[0] < 1 || (*value)[0] > 3) {
            *error = "option overload (52) has an invalid value";
            return false;
        }
        overload = (*value)[0];
    }
    // The file field is read before sname (RFC 2131, 4.1).
    if ((overload & 1) != 0) {
        if (!readOptions(file, "file field", &m, error)) {
            return false;
        }
    } else {
        m.file = fieldText(file);
    }
    if ((overload & 2) != 0) {
        if (!readOptions(sname, "sname field", &m, error)) {
            return false;
        }
    } else {
        m.sname = fieldText(sname);
    }
    if (!m.MessageType()) {
        *error = "no DHCP message type (53)";
        return false;
    }
    *message = std::move(m);
    return true;
}

std::string AddressText(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    const std::uint32_t net = htonl(address);
    ::inet_ntop(AF_INET, &net, text, sizeof text);
    return text;
}

std::optional<std::uint32_t> ParseAddress(const std::string& text) {
    in_addr parsed{};
    // Only a full dotted quad is accepted; a host name or an empty string gives nullopt, which
    // option66Findings relies on to tell names from addresses.
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    return ntohl(parsed.s_addr);
}

} // namespace probe
