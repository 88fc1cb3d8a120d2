#pragma once
// The interface a probe runs on: does it exist, is it up with a carrier, and its own IPv4
// address, if any. Also the leased address the probe may add for the time of a download.

#include <cstdint>
#include <optional>
#include <string>

namespace probe {

struct InterfaceState {
    std::string name;
    unsigned index = 0;
    std::optional<std::uint32_t> address; // host byte order
    std::uint32_t netmask = 0;
};

// The interface, or nothing with a one-line reason: no such interface, a loopback, down, or
// without carrier.
std::optional<InterfaceState> CheckInterface(const std::string& name, std::string* error);

// Adds (or removes) `address`/`prefix` on the interface. False with the reason.
bool AddInterfaceAddress(unsigned index, std::uint32_t address, int prefix, std::string* error);
bool RemoveInterfaceAddress(unsigned index, std::uint32_t address, int prefix, std::string* error);

// The prefix length of a netmask (24 for 255.255.255.0); 32 for an invalid mask.
int PrefixLength(std::uint32_t netmask);

} // namespace probe
