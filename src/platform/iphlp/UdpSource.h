#pragma once
// The live host's UDP sockets and their owners.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/iphlp/UdpTable.h"

namespace iphlp::detail {

struct UdpSocket {
    std::uint32_t address = 0; // network byte order, as in memory
    std::uint16_t port = 0;    // host order
    std::uint64_t inode = 0;
};

// The IPv4 UDP sockets of the caller's network namespace in the kernel's order. false when
// neither sock_diag nor /proc/net/udp can be read.
bool ReadLiveUdpSockets(std::vector<UdpSocket>* sockets);

// Only how many there are (a size query), without reading each socket's details.
bool CountLiveUdpSockets(std::size_t* count);

// The two sources on their own.
bool ReadUdpThroughSockDiag(std::vector<UdpSocket>* sockets);
bool ReadUdpFromProcNet(std::vector<UdpSocket>* sockets);

// One pass over /proc/<pid>/fd: the owning pid of each socket inode asked for (the first
// process in pid order that holds it). Inodes whose owner cannot be seen are left out.
std::unordered_map<std::uint64_t, DWORD> FindSocketOwners(const std::vector<std::uint64_t>& inodes);

} // namespace iphlp::detail
