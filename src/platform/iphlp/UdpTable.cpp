/*
 * Answers a Windows-style query for the UDP endpoint table, from the machine description if it
 * lists UDP listeners and otherwise from the live host. A size query only counts entries; a full
 * query takes a snapshot, compares sizes, then fills in owners, sorts if asked and hands the rows
 * over. Owners come after the size check so that a too-small table does not cost a scan of /proc,
 * and before sorting because rows and inodes are matched by index.
 */
#include "platform/iphlp/UdpTable.h"

#include <algorithm>
#include <arpa/inet.h>

#include "platform/iphlp/UdpSource.h"
#include "platform/machine/MachineDescription.h"

namespace iphlp {

namespace {

constexpr DWORD kAfInet = 2;

// For live rows, inodes[i] belongs to rows[i], so neither vector may be reordered alone before
// FillOwners has run. Described rows already have their pid and leave `inodes` empty. With a
// nonzero error there are no rows.
struct Snapshot {
    DWORD error = 0;
    std::vector<MIB_UDPROW_OWNER_PID> rows;
    std::vector<std::uint64_t> inodes; // live rows: the socket of each row, owners still to find
};

Snapshot ReadTable() {
    Snapshot snap;
    auto m = machine::CurrentMachine();
    if (m && m->udpListeners) {
        if (m->udpListeners->error) {
            snap.error = *m->udpListeners->error;
            return snap;
        }
        for (const auto& row : m->udpListeners->rows) {
            MIB_UDPROW_OWNER_PID r;
            in_addr a{};
            ::inet_pton(AF_INET, row.address.c_str(), &a);
            // inet_pton already writes network byte order, so the address is stored unswapped,
            // while the host-order port below needs htons.
            r.dwLocalAddr = a.s_addr;
            r.dwLocalPort = htons(row.port);
            r.dwOwningPid = row.pid;
            snap.rows.push_back(r);
        }
        return snap;
    }
    std::vector<detail::UdpSocket> sockets;
    if (!detail::ReadLiveUdpSockets(&sockets)) {
        snap.error = win::ERROR_NOT_SUPPORTED;
        return snap;
    }
    snap.rows.reserve(sockets.size());
    snap.inodes.reserve(sockets.size());
    for (const auto& s : sockets) {
        MIB_UDPROW_OWNER_PID r;
        r.dwLocalAddr = s.address;
        r.dwLocalPort = htons(s.port);
        snap.rows.push_back(r);
        snap.inodes.push_back(s.inode);
    }
    return snap;
}

void FillOwners(Snapshot* snap) {
    // Empty for described rows, whose pids must stay as given, and for a live host without
    // sockets.
    if (snap->inodes.empty()) {
        return;
    }
    const auto owners = detail::FindSocketOwners(snap->inodes);
    for (std::size_t i = 0; i < snap->rows.size(); ++i) {
        auto it = owners.find(snap->inodes[i]);
        snap->rows[i].dwOwningPid = it == owners.end() ? 0 : it->second;
    }
}

// The size in the Windows layout, not that of the vector: 3 rows give 4 + 12 * 3 = 40 bytes.
DWORD TableSize(std::size_t rows) {
    return kUdpTableHeaderSize + kUdpRowOwnerPidSize * static_cast<DWORD>(rows);
}

} // namespace

DWORD GetExtendedUdpTable(std::vector<MIB_UDPROW_OWNER_PID>* table, DWORD* size, BOOL order, DWORD family,
                          UDP_TABLE_CLASS tableClass, DWORD /*reserved*/) {
    if (size == nullptr || family != kAfInet) {
        return win::ERROR_INVALID_PARAMETER;
    }
    if (tableClass != UDP_TABLE_OWNER_PID) {
        return win::ERROR_NOT_SUPPORTED;
    }
    if (table == nullptr) {
        // A size query: the live host only counts its sockets.
        auto m = machine::CurrentMachine();
        // Sockets can come and go before the caller's next call, which reads afresh, so this size
        // is no promise that the following call will fit.
        std::size_t count = 0;
        if (m && m->udpListeners) {
            if (m->udpListeners->error) {
                return *m->udpListeners->error;
            }
            count = m->udpListeners->rows.size();
        } else if (!detail::CountLiveUdpSockets(&count)) {
            return win::ERROR_NOT_SUPPORTED;
        }
        *size = TableSize(count);
        return win::ERROR_INSUFFICIENT_BUFFER;
    }
    Snapshot snap = ReadTable();
    if (snap.error != 0) {
        return snap.error;
    }
    const DWORD needed = TableSize(snap.rows.size());
    if (*size < needed) {
        *size = needed;
        return win::ERROR_INSUFFICIENT_BUFFER;
    }
    FillOwners(&snap);
    if (order) {
        std::stable_sort(snap.rows.begin(), snap.rows.end(), [](const auto& a, const auto& b) {
            const auto ka =
                std::make_pair(ntohl(a.dwLocalAddr), ntohs(static_cast<std::uint16_t>(a.dwLocalPort)));
            const auto kb =
                std::make_pair(ntohl(b.dwLocalAddr), ntohs(static_cast<std::uint16_t>(b.dwLocalPort)));
            return ka < kb;
        });
    }
    *table = std::move(snap.rows);
    *size = needed;
    return win::ERROR_SUCCESS;
}

} // namespace iphlp
