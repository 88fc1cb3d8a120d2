#pragma once
// Drives the DHCP engine the way the main window and the scope list page do: connect, log on
// (which reads every scope), classify; and an update of chosen architectures.

#include <cstdint>
#include <string>
#include <vector>

#include "dhcp/PxeCore.h"
#include "dhcp/PxeTypes.h"

namespace keatest {

struct Classification {
    ScopeMap scopes;
    std::int32_t fully = 0;
    std::int32_t partially = 0;
    std::int32_t notConfigured = 0;
};

Classification Classify(const CPxeCore& engine);

// Binds the engine's policy calls and points it at `server`. Connects and logs on; the
// connection's code (0 when connected and read).
win::DWORD ConnectAndRead(CPxeCore& engine, const std::wstring& server, const std::wstring& user,
                          const std::wstring& password);

// As the scope list page does: sets the PXE address, updates each architecture in order as one
// change of the server, reads again and restores the earlier PXE address. The update codes in
// order (an architecture the change could not be made for has the change's code).
std::vector<win::DWORD> UpdateScope(CPxeCore& engine, const std::wstring& scopeIp,
                                    const std::vector<BootArch>& arches, const std::wstring& pxeIp);

} // namespace keatest
