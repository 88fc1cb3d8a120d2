#pragma once
// What PXE firmware of one architecture is offered by a scope of a Kea configuration ("Dhcp4"),
// and which TFTP server it then asks, worked out the way the server and the firmware choose:
// - the classes the client falls into: the classes evaluated for every packet, in
//   configuration order, then those its shared network and its subnet require, in list order
//   (at server level: the program's server-level policies); a class counts when its test
//   recognisably selects the client (TestSelectsClient);
// - options 66, 67 and 54: the subnet's own, its shared network's, the first class that
//   carries it, the global one;
// - the header fields next-server and file: the first class that sets it, then the subnet, its
//   shared network, the global level;
// - the server identifier: a configured option 54, else the address of an interface the server
//   is bound to within the subnet ("eth0/10.0.0.1"), else the address the program reached the
//   server at;
// - the TFTP server the firmware asks: next-server; else, for UEFI firmware, the server
//   identifier; a BIOS ROM asks none (it never reads option 66).
// Host reservations and pools are per client and not looked at.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dhcpsapi/DhcpTypes.h"

namespace dhcpsapi::kea {

struct KeaClientOffer {
    std::string tftpServerName;       // option 66; empty when none
    std::string bootFileName;         // option 67
    std::string nextServer;           // siaddr; empty when 0.0.0.0
    std::string file;                 // the BOOTP file field
    std::string serverIdentifier;     // option 54 as the client sees it
    std::string serverIdentifierFrom; // "option 54", "interface" or "management address"
    std::string tftpServerAsked;      // empty: the firmware asks no TFTP server
    std::string tftpServerAskedFrom;  // "next-server", "server identifier" or empty

    // Whether the client is offered anything to boot or a TFTP server at all.
    bool Boots() const { return !tftpServerName.empty() || !bootFileName.empty() || !file.empty(); }
};

// The offers of one configuration, its subnets and classes indexed once so that asking for
// every scope stays cheap.
class KeaClientOffers {
public:
    explicit KeaClientOffers(std::shared_ptr<const nlohmann::json> dhcp4);

    // `subnet`: the scope's network address, or nothing for the server level; nothing comes back
    // when there is no such scope. `arch`: the client architecture (option 93): 0 BIOS, 6 UEFI
    // x86, 7 UEFI x64. `managementAddress`: the address the program reached the server at.
    std::optional<KeaClientOffer> Offer(std::optional<DhcpIpAddress> subnet, unsigned arch,
                                        const std::string& managementAddress) const;

private:
    struct Place {
        const nlohmann::json* subnet = nullptr;
        const nlohmann::json* network = nullptr; // its shared network, if any
    };

    std::vector<const nlohmann::json*> classesOf(const Place& place, unsigned arch) const;
    std::string interfaceAddressIn(const nlohmann::json& subnet) const;

    std::shared_ptr<const nlohmann::json> dhcp4_;
    std::unordered_map<DhcpIpAddress, Place> places_;
    std::unordered_map<std::string, const nlohmann::json*> classByName_;
    std::vector<const nlohmann::json*> everyPacket_;    // classes evaluated for every packet
    std::vector<const nlohmann::json*> serverPolicies_; // the program's, in processing order
    std::vector<DhcpIpAddress> interfaceAddresses_;     // "name/address" entries of interfaces-config
};

} // namespace dhcpsapi::kea
