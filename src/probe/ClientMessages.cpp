/*
 * Builds the DHCP packets a network-boot client sends, as DhcpMessage values for EncodeDhcp to
 * serialize. Passing one ClientIdentity from NewIdentity to each Make function keeps the MAC and
 * xid the same through an exchange. Inside, base sets the header and option 53, addClientOptions
 * adds what describes the client, and each Make function adds what its own stage needs. Nothing is
 * sent here and no state is kept between calls.
 */
#include "probe/ClientMessages.h"

#include <cstdio>

#include "probe/PxeOptions.h"

namespace probe {

namespace {

// Most significant byte first, as DHCP expects on any host: 1464 (0x05B8) becomes 5, 184.
Bytes u16(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes u32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

DhcpMessage base(const ClientIdentity& id, std::uint8_t type) {
    DhcpMessage m;
    m.op = 1;
    m.xid = id.xid;
    // The MAC fills the first 6 of the 16 chaddr bytes; the rest stay zero, matching the default
    // hlen of 6.
    std::copy(id.mac.begin(), id.mac.end(), m.chaddr.begin());
    m.SetOption(OptMessageType, Bytes{type});
    return m;
}

// The options a ROM sends in every request: its size limit, architecture, network interface
// (UNDI 2.1 from the BIOS ROM, 3.0 from UEFI), machine UUID, vendor class and the options it
// wants.
void addClientOptions(DhcpMessage& m, const ProbeArch& arch, const ClientIdentity& id) {
    m.SetOption(OptMaxMessageSize, u16(1464));
    m.SetOption(OptClientArch, u16(arch.code));
    m.SetOption(OptClientNdi, arch.Family() == Firmware::BiosRom ? Bytes{1, 2, 1} : Bytes{1, 3, 0});
    // A leading type byte of 0 comes before the 16 UUID bytes, so the option is 17 bytes long.
    Bytes uuid{0};
    uuid.insert(uuid.end(), id.uuid.begin(), id.uuid.end());
    m.SetOption(OptClientUuid, std::move(uuid));
    m.SetOption(OptVendorClass, VendorClassFor(arch));
    Bytes wanted{OptSubnetMask,  OptRouter,         OptVendorSpecific, OptServerId,
                 OptVendorClass, OptTftpServerName, OptBootFileName,   OptClientUuid};
    for (std::uint8_t code = 128; code <= 135; ++code) {
        wanted.push_back(code);
    }
    m.SetOption(OptParameterList, std::move(wanted));
}

} // namespace

std::string ClientIdentity::MacText() const {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

std::string ClientIdentity::UuidText() const {
    std::string text;
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[uuid[i] >> 4];
        text += digits[uuid[i] & 15];
    }
    return text;
}

ClientIdentity NewIdentity(std::mt19937_64& random) {
    ClientIdentity id;
    const std::uint64_t a = random(), b = random(), c = random();
    for (std::size_t i = 0; i < 6; ++i) {
        id.mac[i] = static_cast<std::uint8_t>(a >> (8 * i));
    }
    // Clears the two low bits, then sets bit 1: 0xFF becomes 0xFE and 0x01 becomes 0x02.
    id.mac[0] = static_cast<std::uint8_t>((id.mac[0] & 0xFC) | 0x02);
    for (std::size_t i = 0; i < 8; ++i) {
        id.uuid[i] = static_cast<std::uint8_t>(b >> (8 * i));
        id.uuid[8 + i] = static_cast<std::uint8_t>(c >> (8 * i));
    }
    // The high nibble becomes the version, so 0xAB turns into 0x4B; below, the top two bits of
    // byte 8 become binary 10, the variant.
    id.uuid[6] = static_cast<std::uint8_t>((id.uuid[6] & 0x0F) | 0x40);
    id.uuid[8] = static_cast<std::uint8_t>((id.uuid[8] & 0x3F) | 0x80);
    // The MAC used only the low 48 bits of a, so its top 16 bits are still unused and form the
    // upper half of the xid.
    id.xid = static_cast<std::uint32_t>(a >> 48) << 16 | static_cast<std::uint32_t>(random() & 0xFFFF);
    return id;
}

DhcpMessage MakeDiscover(const ProbeArch& arch, const ClientIdentity& id, std::uint16_t secs) {
    DhcpMessage m = base(id, DhcpDiscover);
    m.secs = secs;
    m.flags = kBroadcastFlag;
    addClientOptions(m, arch, id);
    return m;
}

DhcpMessage MakeLeaseRequest(const ProbeArch& arch, const ClientIdentity& id, std::uint32_t server,
                             std::uint32_t address) {
    DhcpMessage m = base(id, DhcpRequest);
    m.flags = kBroadcastFlag;
    // The address is not the client's yet, so it travels in option 50 and ciaddr stays zero.
    m.SetOption(OptRequestedAddress, u32(address));
    m.SetOption(OptServerId, u32(server));
    addClientOptions(m, arch, id);
    return m;
}

DhcpMessage MakeBootServerRequest(const ProbeArch& arch, const ClientIdentity& id,
                                  std::uint32_t clientAddress, std::optional<std::uint16_t> bootItem) {
    DhcpMessage m = base(id, DhcpRequest);
    // The client already holds its address here, so it goes in ciaddr and no broadcast flag is
    // set.
    m.ciaddr = clientAddress;
    addClientOptions(m, arch, id);
    // Tests for presence, not value: item 0 is still sent.
    if (bootItem) {
        m.SetOption(OptVendorSpecific, EncodePxeBootItem(*bootItem, 0));
    }
    return m;
}

DhcpMessage MakeRelease(const ClientIdentity& id, std::uint32_t server, std::uint32_t address) {
    DhcpMessage m = base(id, DhcpRelease);
    m.ciaddr = address;
    m.SetOption(OptServerId, u32(server));
    return m;
}

} // namespace probe
