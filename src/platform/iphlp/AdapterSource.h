#pragma once
// Where the adapter lists come from: the machine description in force, or the live host.

#include <vector>

#include "platform/iphlp/Adapters.h"

namespace iphlp::detail {

struct AdapterSnapshot {
    DWORD error = 0; // the query fails with this code
    std::vector<AdapterAddresses> list;
};

// The live host's adapters in interface-index order (route netlink and the DHCP clients' lease
// files).
AdapterSnapshot ReadLiveAdapters();

// The description's adapters when one is in force, else the live host's.
AdapterSnapshot ReadAdapters();

} // namespace iphlp::detail
