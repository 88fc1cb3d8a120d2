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
//   options, then the server-level policies;
// - wherever option 66 holds an address, the same object's next-server field holds it too,
//   and wherever option 67 is set, the same object's file field ("boot-file-name" outside
//   option-data): PXE firmware takes its TFTP server and often its file from those fields, not
//   from the options. Kea picks those fields from the first class that sets them, then the
//   subnet, then the global level, so the order of the required classes gives them the
//   Windows precedence as well.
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
// (54, 66 and 67 by name); nothing for other spaces or unknown names.
std::optional<unsigned> OptionCode(const json& entry);

// The first option-data entry of `optionId` in `holder`, or null.
const json* FindOption(const json& holder, unsigned optionId);

// A fixed field of a global, subnet or class object; empty when it is absent or holds the
// server's default ("0.0.0.0" for next-server, "" for the file field).
std::string FixedField(const json& holder, std::string_view key);

// The next-server address that goes with an option-66 value: the value when it is a dotted
// IPv4 address other than 0.0.0.0, else nothing (a name cannot go into the field).
std::optional<std::string> NextServerFor(std::string_view tftpServer);

// The file field that goes with an option-67 value: the value when the field can hold it,
// else nothing.
std::optional<std::string> FileFieldFor(std::string_view bootFile);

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

// The option 60 that PXE firmware of client architecture `arch` (option 93) sends:
// "PXEClient:Arch:0000N:UNDI:002001" from a BIOS ROM, "...:UNDI:003000" from UEFI firmware.
std::string PxeVendorClass(unsigned arch);

// Whether a class test recognisably selects a PXE client of `arch` that sends `vendorClass`:
// member('ALL'), an architecture as ArchPrefixOfTest reads it, or option 60 compared with a
// text the client's begins with. Tests of other shapes count as not selecting it.
bool TestSelectsClient(std::string_view test, unsigned arch, std::string_view vendorClass);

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
// option values, fixed fields and marks, with the server's defaults made explicit; other classes as they are.
json CanonicalClass(const json& cls);

} // namespace dhcpsapi::kea
