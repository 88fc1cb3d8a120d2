/*
 * Fills the state's adapter map from the system's adapter list. The list is read with a two-call
 * size handshake, filtered to Ethernet adapters whose address parses as non-zero, and stored under
 * the DHCP server's address.
 */
#include "troubleshoot/LocalAdapters.h"

#include <arpa/inet.h>
#include <vector>

#include "platform/iphlp/Adapters.h"
#include "platform/win/TextConvert.h"

namespace {

// The 32-bit form of a dotted address; text that is not an address converts to 0.
std::uint32_t AddressValue(const std::string& text) {
    in_addr a{};
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1 ? a.s_addr : 0;
}

} // namespace

void listLocalAdapters(TroubleshootState& state) {
    win::DWORD bufferSize = iphlp::kAdapterInfoRecordSize;
    win::DWORD required = 0;
    std::vector<iphlp::AdapterInfo> adapters;
    if (iphlp::GetAdaptersInfo(bufferSize, &required, &adapters) == win::ERROR_BUFFER_OVERFLOW) {
        // The first call doubles as a size query: when one record is too small, `required` holds
        // the size for the second call.
        bufferSize = required;
    }
    adapters.clear();
    if (iphlp::GetAdaptersInfo(bufferSize, &required, &adapters) != win::ERROR_SUCCESS) {
        return;
    }
    state.localAdapters.clear();
    for (const auto& adapter : adapters) {
        if (adapter.type != iphlp::IF_TYPE_ETHERNET_CSMACD || AddressValue(adapter.ipAddress) == 0) {
            continue;
        }
        AdapterEntry entry;
        entry.isStatic = 1;
        entry.address = win::Widen(adapter.ipAddress);
        entry.mask = win::Widen(adapter.ipMask);
        if (adapter.dhcpEnabled) {
            // DHCP is on but no server address is known: the adapter is skipped, not listed as
            // static.
            if (AddressValue(adapter.dhcpServer) == 0) {
                continue;
            }
            entry.dhcpServer = win::Widen(adapter.dhcpServer);
            entry.isStatic = 0;
        }
        // Assignment through the key means that of two adapters with the same DHCP server the
        // later one stays.
        state.localAdapters[entry.dhcpServer] = entry;
    }
}
