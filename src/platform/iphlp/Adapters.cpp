/*
 * Answers the two adapter queries from one snapshot, taken from the machine description or the
 * live host. Each call validates its arguments, takes a new snapshot, passes on its error, rejects
 * an empty list, and only then compares sizes. Nothing is kept between calls, so the size reported
 * by one call may be too small for the next if the adapters have changed; callers should be ready
 * to repeat the overflow step.
 */
#include "platform/iphlp/Adapters.h"

#include "platform/iphlp/AdapterSource.h"
#include "platform/machine/MachineDescription.h"
#include "platform/win/TextConvert.h"

namespace iphlp {

namespace detail {

AdapterSnapshot ReadAdapters() {
    auto m = machine::CurrentMachine();
    if (!m || !m->adapters) {
        return ReadLiveAdapters();
    }
    AdapterSnapshot snap;
    // A described error takes precedence over a described list.
    if (m->adapters->error) {
        snap.error = *m->adapters->error;
        return snap;
    }
    for (const auto& a : m->adapters->list) {
        AdapterAddresses out;
        out.adapterName = a.name;
        out.friendlyName = a.friendlyName;
        out.description = a.description;
        out.ifType = a.type;
        out.operStatus = a.operStatus;
        out.ipv4Metric = a.ipv4Metric;
        out.flags = a.flags;
        out.connectionType = a.connectionType;
        out.tunnelType = a.tunnelType;
        out.dhcpEnabled = a.dhcpEnabled;
        out.dhcpServer = a.dhcpServer;
        for (const auto& u : a.unicast) {
            out.unicast.push_back({u.address, u.mask, u.flags, u.dadState, u.prefixOrigin});
        }
        snap.list.push_back(std::move(out));
    }
    return snap;
}

} // namespace detail

namespace {

// The size depends only on record counts, not on string lengths: two adapters with one address
// between them need 2 * 448 + 64 = 960 bytes.
DWORD RequiredAddressesSize(const std::vector<AdapterAddresses>& list) {
    DWORD size = 0;
    for (const auto& a : list) {
        size += kAdapterAddressesRecordSize + kUnicastRecordSize * static_cast<DWORD>(a.unicast.size());
    }
    return size;
}

} // namespace

DWORD GetAdaptersAddresses(DWORD family, DWORD /*flags*/, DWORD bufferSize, DWORD* requiredSize,
                           std::vector<AdapterAddresses>* adapters) {
    if (requiredSize == nullptr || (family != AF_UNSPEC_ && family != AF_INET_ && family != AF_INET6_)) {
        return win::ERROR_INVALID_PARAMETER;
    }
    auto snap = detail::ReadAdapters();
    if (snap.error != 0) {
        return snap.error;
    }
    if (snap.list.empty()) {
        return ERROR_NO_DATA;
    }
    const DWORD needed = RequiredAddressesSize(snap.list);
    // A null `adapters` is a pure size query, answered with the overflow code whatever size is
    // offered. `*requiredSize` is written only on this path.
    if (bufferSize < needed || adapters == nullptr) {
        *requiredSize = needed;
        return win::ERROR_BUFFER_OVERFLOW;
    }
    *adapters = std::move(snap.list);
    return win::ERROR_SUCCESS;
}

DWORD GetAdaptersInfo(DWORD bufferSize, DWORD* requiredSize, std::vector<AdapterInfo>* adapters) {
    if (requiredSize == nullptr) {
        return win::ERROR_INVALID_PARAMETER;
    }
    auto snap = detail::ReadAdapters();
    if (snap.error != 0) {
        return snap.error;
    }
    // The short list is built before its size is computed, so skipped adapters cost nothing: a
    // loopback and one Ethernet adapter need 704 bytes, not 1408. A host with only a loopback gets
    // ERROR_NO_DATA here, although the full list reports that adapter.
    std::vector<AdapterInfo> list;
    for (const auto& a : snap.list) {
        if (a.ifType == IF_TYPE_SOFTWARE_LOOPBACK) {
            continue; // the short list leaves the loopback interface out
        }
        AdapterInfo info;
        info.adapterName = a.adapterName;
        info.description = win::Narrow(a.description);
        info.type = a.ifType;
        info.dhcpEnabled = a.dhcpEnabled;
        // Only the first address fits this record, so the order of `unicast` in the snapshot
        // decides which one is shown.
        info.ipAddress = a.unicast.empty() ? "0.0.0.0" : a.unicast.front().address;
        info.ipMask = a.unicast.empty() ? "0.0.0.0" : a.unicast.front().mask;
        info.dhcpServer = a.dhcpServer.empty() ? "0.0.0.0" : a.dhcpServer;
        list.push_back(std::move(info));
    }
    if (list.empty()) {
        return ERROR_NO_DATA;
    }
    const DWORD needed = kAdapterInfoRecordSize * static_cast<DWORD>(list.size());
    if (bufferSize < needed || adapters == nullptr) {
        *requiredSize = needed;
        return win::ERROR_BUFFER_OVERFLOW;
    }
    *adapters = std::move(list);
    return win::ERROR_SUCCESS;
}

} // namespace iphlp
