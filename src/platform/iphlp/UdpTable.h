#pragma once
// The IPv4 UDP endpoint table with the owning process of each row, as GetExtendedUdpTable gives
// it: the caller asks for the size first and then offers a table of that size; when the offered
// size is too small the call answers ERROR_INSUFFICIENT_BUFFER (122) and reports the size it
// needs. Each call reads the table afresh.
//
// Source: the machine description's "udpListeners", else the live host: the kernel's socket
// table (sock_diag netlink, or /proc/net/udp where that is not available) of the caller's
// network namespace, in the kernel's order, with owners found by one scan of /proc/<pid>/fd.
// A socket whose owner the caller may not look at (another user's process, without root) has
// owning pid 0.

#include <cstdint>
#include <vector>

#include "platform/win/WinTypes.h"

namespace iphlp {

using win::BOOL;
using win::DWORD;

struct MIB_UDPROW_OWNER_PID {
    DWORD dwLocalAddr = 0; // the address as it lies in memory (network byte order)
    DWORD dwLocalPort = 0; // the port in network byte order in the low 16 bits
    DWORD dwOwningPid = 0;
};

enum UDP_TABLE_CLASS {
    UDP_TABLE_BASIC = 0,
    UDP_TABLE_OWNER_PID = 1,
    UDP_TABLE_OWNER_MODULE = 2,
};

// Sizes of the table as the Windows structures have them: a count, then the rows.
inline constexpr DWORD kUdpTableHeaderSize = 4;
inline constexpr DWORD kUdpRowOwnerPidSize = 12;

// `table` null or `*size` too small: ERROR_INSUFFICIENT_BUFFER with the needed size in
// `*size`. `order` sorts the rows by address and port. Only AF_INET (2) with
// UDP_TABLE_OWNER_PID is served: other families ERROR_INVALID_PARAMETER, other classes
// ERROR_NOT_SUPPORTED. A description's {"$error": N} answers N.
DWORD GetExtendedUdpTable(std::vector<MIB_UDPROW_OWNER_PID>* table, DWORD* size, BOOL order, DWORD family,
                          UDP_TABLE_CLASS tableClass, DWORD reserved = 0);

} // namespace iphlp
