#include "platform/firewall/LiveFirewall.h"

namespace netfw {

// Built without libnftables: the host has no firewall this program can read.
std::optional<machine::Firewall> ReadLiveFirewall(win::HRESULT* failure) {
    *failure = com::REGDB_E_CLASSNOTREG;
    return std::nullopt;
}

} // namespace netfw
