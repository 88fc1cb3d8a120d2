#pragma once
// How the Windows DHCP concepts sit in a Kea DHCPv4 configuration (the "Dhcp4" object):
// - a scope is a subnet4 entry (top level or in a shared network), named by its network
//   address;
// - server-level options are the global option-data;
// - a vendor class is a client class whose test matches option 60 against the class data;
// - a policy is a client class per (policy, scope), only evaluated where a subnet requires
//   it, carrying the policy's option values; the Windows names and the scope are kept in the
//   class's user-context;
// - a scope's own options 66/67 live in a "scope options" class that its subnet requires
//   after its policies, so that a policy beats the scope's options as on Windows. Each
//   subnet requires: its policies, then classes an administrator listed, then its scope
//   options, then the server-level policies.
// Classes that carry the mark are this program's; everything else is left as it is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dhcpsapi/DhcpTypes.h"
#include "platform/dhcpsapi/kea/KeaNames.h"

namespace dhcpsapi::kea {

using nlohmann::json;

// Dotted text of an address (first octet in the top byte).
std::string AddressText(DhcpIpAddress address);

// The network address of a subnet text "a.b.c.d/len", or nothing when it is not one.
std::optional<DhcpIpAddress> SubnetNetwork(std::string_view subnetText);

// Every subnet4 object of the configuration, top level first, then those of each shared
// network, in configuration order.
std::vector<json*> AllSubnets(json& dhcp4);
std::vector<const json*> AllSubnets(const json& dhcp4);

// The option code of an option-data entry of the dhcp4 space, from its code or its name
// (66 and 67 by name); nothing for other spaces or unknown names.
std::optional<unsigned> OptionCode(const json& entry);

// The option's value as text: the data as written, or the bytes of hex data.
std::string OptionText(const json& entry);

// The program's mark of a class, or null when the class is not the program's.
const json* MarkOf(const json& cls);
std::string MarkText(const json* mark, std::string_view key);

// Whether a class is only evaluated where it is required (either dialect's key).
bool IsOnlyIfRequired(const json& cls);

// The list of classes a subnet requires (either dialect's key); empty when it has none.
std::vector<std::string> RequiredClasses(const json& subnet);

// The PXE architecture prefix ("PXEClient:Arch:0000N") that a class test selects clients
// by, when it recognisably compares option 60 with such a prefix or option 93 with an
// architecture number.
std::optional<std::string> ArchPrefixOfTest(std::string_view test);

// The architecture prefix that the well-known PXE policy and vendor class names stand for.
std::optional<std::string> ArchPrefixOfName(std::string_view name);

// A Kea string literal for a class test: quoted when printable, else hex.
std::string TestLiteral(const std::vector<std::uint8_t>& bytes);

// Kea names of the program's classes.
std::string PolicyClassName(std::string_view policy, std::string_view scope);
std::string ScopeOptionsClassName(std::string_view scope);

// An option-data entry with the defaults the server fills in made explicit.
json CanonicalOption(const json& entry);

// A class as it matters when comparing: the program's classes reduced to their names, tests,
// option values and marks, with the server's defaults made explicit; other classes as they are.
json CanonicalClass(const json& cls);

} // namespace dhcpsapi::kea
