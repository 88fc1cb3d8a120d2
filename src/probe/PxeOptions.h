#pragma once
// The PXE sub-options a boot server puts in option 43 (vendor-specific information) of its
// offers and answers: discovery control, the boot server list, the boot menu and its prompt,
// and the boot item a client names when it asks a boot server on UDP 4011.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "probe/DhcpMessage.h"

namespace probe {

enum PxeSubOption : std::uint8_t {
    PxeMtftpAddress = 1,
    PxeMtftpClientPort = 2,
    PxeMtftpServerPort = 3,
    PxeMtftpTimeout = 4,
    PxeMtftpDelay = 5,
    PxeDiscoveryControl = 6,
    PxeMulticastAddress = 7,
    PxeBootServers = 8,
    PxeBootMenu = 9,
    PxeMenuPrompt = 10,
    PxeBootItem = 71,
};

// Discovery control bits.
enum : std::uint8_t {
    PxeNoBroadcastDiscovery = 1,
    PxeNoMulticastDiscovery = 2,
    PxeOnlyListedServers = 4,
    PxeUseBootFile = 8, // a boot file in the offer is downloaded without discovery
};

struct PxeBootServer {
    std::uint16_t type = 0;
    std::vector<std::uint32_t> addresses; // host byte order
};

struct PxeMenuItem {
    std::uint16_t type = 0;
    std::string description;
};

struct PxeVendorOptions {
    std::optional<std::uint8_t> discoveryControl;
    std::optional<std::uint32_t> multicastAddress;
    std::vector<PxeBootServer> bootServers;
    std::vector<PxeMenuItem> menu;
    std::optional<std::uint8_t> promptTimeout;
    std::string prompt;
    std::optional<std::uint16_t> bootItemType;
    std::optional<std::uint16_t> bootItemLayer;
};

// False with the reason when the sub-options run past the option or one of them has a
// length its layout forbids. Sub-options the probe does not know are skipped.
bool DecodePxeOptions(std::span<const std::uint8_t> option43, PxeVendorOptions* pxe, std::string* error);

// Option 43 of a request to a boot server: the boot item (type, layer), then END.
Bytes EncodePxeBootItem(std::uint16_t type, std::uint16_t layer);

} // namespace probe
