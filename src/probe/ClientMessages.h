#pragma once
// What a PXE ROM of one architecture sends: its identity (a fresh, locally administered MAC,
// a machine UUID, a transaction id) and its DISCOVER, its REQUEST for a lease, its request to
// a boot server on UDP 4011 and its RELEASE.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "probe/DhcpMessage.h"
#include "probe/ProbeArch.h"

namespace probe {

struct ClientIdentity {
    std::array<std::uint8_t, 6> mac{};
    std::array<std::uint8_t, 16> uuid{};
    std::uint32_t xid = 0;

    std::string MacText() const;
    std::string UuidText() const;
};

// A new identity from `random`: the MAC has the locally administered bit set and the group
// bit clear, the UUID is a version 4 UUID.
ClientIdentity NewIdentity(std::mt19937_64& random);

// DISCOVER with the broadcast flag, options 53, 57, 93, 94, 97, 60 and the parameter list
// (1, 3, 43, 54, 60, 66, 67, 97, 128-135).
DhcpMessage MakeDiscover(const ProbeArch& arch, const ClientIdentity& id, std::uint16_t secs);

// REQUEST for the offered address of `server` (selecting state).
DhcpMessage MakeLeaseRequest(const ProbeArch& arch, const ClientIdentity& id, std::uint32_t server,
                             std::uint32_t address);

// REQUEST to a boot server on UDP 4011 from `clientAddress`, naming the boot item when the
// offer listed a menu.
DhcpMessage MakeBootServerRequest(const ProbeArch& arch, const ClientIdentity& id,
                                  std::uint32_t clientAddress, std::optional<std::uint16_t> bootItem);

DhcpMessage MakeRelease(const ClientIdentity& id, std::uint32_t server, std::uint32_t address);

} // namespace probe
