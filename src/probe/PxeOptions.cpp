/*
 * Turns the bytes of option 43 into a PxeVendorOptions, and builds the short option that names a
 * boot item. DecodePxeOptions walks the code, length and value of one sub-option after another and
 * hands the two list-valued ones to their own decoders, which append to the same result. A length
 * is checked against the bytes that remain before its value is read. The first failure sets the
 * error text and ends the decoding.
 */
#include "probe/PxeOptions.h"

namespace probe {

namespace {

// Reads two bytes in network order, so 0x01 0x2C gives 300. There is no bounds check: callers make
// sure first that at + 1 lies inside the span.
std::uint16_t get16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>((in[at] << 8) | in[at + 1]);
}

std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
    return (static_cast<std::uint32_t>(get16(in, at)) << 16) | get16(in, at + 2);
}

// An entry is a two-byte type, a one-byte count and four bytes for each address: 00 01 01 C0 A8 01
// 05 is type 1 with the single address 0xC0A80105. An empty value is accepted and adds nothing.
bool decodeBootServers(std::span<const std::uint8_t> value, PxeVendorOptions* pxe, std::string* error) {
    std::size_t at = 0;
    while (at < value.size()) {
        if (at + 3 > value.size()) {
            *error = "PXE boot server list ends inside an entry";
            return false;
        }
        PxeBootServer server;
        server.type = get16(value, at);
        const std::size_t count = value[at + 2];
        at += 3;
        if (at + 4 * count > value.size()) {
            *error = "PXE boot server list names " + std::to_string(count) + " addresses past its end";
            return false;
        }
        // The loop moves `at` along with the index, which leaves it on the next entry.
        for (std::size_t i = 0; i < count; ++i, at += 4) {
            server.addresses.push_back(get32(value, at));
        }
        pxe->bootServers.push_back(std::move(server));
    }
    return true;
}

bool decodeMenu(std::span<const std::uint8_t> value, PxeVendorOptions* pxe, std::string* error) {
    std::size_t at = 0;
    while (at < value.size()) {
        if (at + 3 > value.size()) {
            *error = "PXE boot menu ends inside an item";
            return false;
        }
        PxeMenuItem item;
        item.type = get16(value, at);
        const std::size_t length = value[at + 2];
        at += 3;
        // The length byte comes from the packet, so it is tested before the description is copied.
        // A length of zero passes and gives an empty description.
        if (at + length > value.size()) {
            *error = "PXE boot menu item runs past its end";
            return false;
        }
        item.description.assign(value.begin() + static_cast<std::ptrdiff_t>(at),
                                value.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        pxe->menu.push_back(std::move(item));
    }
    return true;
}

} // namespace

bool DecodePxeOptions(std::span<const std::uint8_t> option43, PxeVendorOptions* pxe, std::string* error) {
    // Collected in a local, so a failure leaves the caller's struct as it was. When a sub-option
    // is repeated, the lists grow while the single values keep the last one.
    PxeVendorOptions result;
    std::size_t at = 0;
    while (at < option43.size()) {
        const std::uint8_t code = option43[at];
        // END stops the walk and whatever follows it is ignored. An option without END is accepted
        // too, since the loop also stops at the last byte.
        if (code == 255) {
            break;
        }
        // A pad byte has no length byte, so the walk advances by one.
        if (code == 0) {
            ++at;
            continue;
        }
        if (at + 1 >= option43.size()) {
            *error = "PXE sub-option " + std::to_string(code) + " has no length byte";
            return false;
        }
        const std::size_t length = option43[at + 1];
        if (at + 2 + length > option43.size()) {
            *error = "PXE sub-option " + std::to_string(code) + " runs past option 43";
            return false;
        }
        const auto value = option43.subspan(at + 2, length);
        // Advanced before the switch, so no case has to do it and an unknown code is passed over
        // by its length.
        at += 2 + length;
        auto wrongLength = [&] {
            *error = "PXE sub-option " + std::to_string(code) + " has length " + std::to_string(length);
            return false;
        };
        switch (code) {
        case PxeDiscoveryControl:
            if (length != 1) {
                return wrongLength();
            }
            result.discoveryControl = value[0];
            break;
        case PxeMulticastAddress:
            if (length != 4) {
                return wrongLength();
            }
            result.multicastAddress = get32(value, 0);
            break;
        case PxeBootServers:
            if (!decodeBootServers(value, &result, error)) {
                return false;
            }
            break;
        case PxeBootMenu:
            if (!decodeMenu(value, &result, error)) {
                return false;
            }
            break;
        case PxeMenuPrompt:
            if (length < 1) {
                return wrongLength();
            }
            result.promptTimeout = value[0];
            // A value of one byte holds the timeout alone and leaves the prompt empty.
            result.prompt.assign(value.begin() + 1, value.end());
            break;
        case PxeBootItem:
            if (length != 4) {
                return wrongLength();
            }
            result.bootItemType = get16(value, 0);
            result.bootItemLayer = get16(value, 2);
            break;
        default:
            break;
        }
    }
    *pxe = std::move(result);
    return true;
}

// The length of 4 covers type and layer, not the END byte after them: type 1, layer 0 gives 71, 4,
// 0, 1, 0, 0, 255.
Bytes EncodePxeBootItem(std::uint16_t type, std::uint16_t layer) {
    return Bytes{PxeBootItem,
                 4,
                 static_cast<std::uint8_t>(type >> 8),
                 static_cast<std::uint8_t>(type),
                 static_cast<std::uint8_t>(layer >> 8),
                 static_cast<std::uint8_t>(layer),
                 255};
}

} // namespace probe
