// The header fields that PXE firmware reads (next-server and file), kept with options 66/67
// wherever the program writes them, and what the reading side works out a client of each
// architecture is offered and asks; no server needed.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KeaWrites.h"
#include "platform/dhcpsapi/kea/KeaChangeSet.h"
#include "platform/dhcpsapi/kea/KeaClientOffer.h"
#include "platform/dhcpsapi/kea/KeaConfigEdit.h"
#include "platform/dhcpsapi/kea/KeaConfigModel.h"

using namespace dhcpsapi;
using namespace dhcpsapi::kea;
using keatest::address;
using keatest::archPolicy;
using keatest::subnetScope;
using keatest::text;
using nlohmann::json;

namespace {

// The first octet sits in the highest byte, so 0x0A000009 further down is 10.0.0.9. The address is
// also what the class names carry in brackets.
constexpr DhcpIpAddress kScope = 0x0A000000; // 10.0.0.0

// Returns a reference into dhcp4, not a copy, so it is looked up anew after each edit: a class
// added to the array may move the others. The configuration must have a client-classes array, as
// the const lookup does not create one.
const json& classNamed(const json& dhcp4, const std::string& name) {
    for (const json& cls : dhcp4["client-classes"]) {
        if (cls["name"] == name) {
            return cls;
        }
    }
    // Static, so that the reference returned outlives the call. A missing class is recorded as a
    // failure and the caller goes on with a null value.
    static const json kNone;
    ADD_FAILURE() << "no class " << name;
    return kNone;
}

// The fixed fields of an object, absent ones as empty texts.
std::pair<std::string, std::string> fields(const json& holder) {
    return {FixedField(holder, "next-server"), FixedField(holder, "boot-file-name")};
}

} // namespace

// A scope written before the fields were kept: its policy class carries 66/67 alone, and the
// subnet has a next-server and a boot file of its own. The next write into the scope moves the
// subnet's into the scope options and brings every class of the scope in step; a name in 66 or
// a boot file too long for the field leaves no field that would send clients elsewhere.
TEST(KeaBootFieldsTest, FieldsFollowTheBootOptionsAndAnOldScopeIsRepaired) {
    // The x86 class has both options but an unset next-server and an empty file. The first subnet
    // has a next-server without option 66, and option 67 without the file field, so each half of
    // its boot data has a different source. The second subnet is there to show that nothing spills
    // over.
    json dhcp4 = json::parse(R"J({
      "client-classes": [{"name": "PXEClient (UEFI x86) [10.0.0.0]", "only-if-required": true,
        "test": "substring(option[60].hex,0,20) == 'PXEClient:Arch:00006'", "next-server": "0.0.0.0",
        "boot-file-name": "", "option-data": [{"code": 67, "data": "EFI\\Boot\\bootia32.efi"},
                                              {"code": 66, "data": "10.0.0.5"}],
        "user-context": {"bwr-pxe": {"type": "policy", "policy": "PXEClient (UEFI x86)", "scope": "10.0.0.0"}}}],
      "subnet4": [{"id": 1, "subnet": "10.0.0.0/24", "next-server": "10.0.0.8",
                   "option-data": [{"code": 67, "data": "own.0"}, {"code": 3, "data": "10.0.0.1"}]},
                  {"id": 2, "subnet": "10.0.1.0/24", "next-server": "10.0.1.8"}]})J");
    // The edit works on dhcp4 in place, which is why the checks below read dhcp4 itself.
    KeaConfigEdit edit(dhcp4, KeaDialect{});
    const std::wstring x64 = L"PXEClient (UEFI x64)";
    // Creating the x64 policy sets no boot option, yet it is a write into the scope, and that is
    // enough to bring the x86 class in step.
    ASSERT_EQ(edit.CreatePolicy(archPolicy("PXEClient (UEFI x64)", "PXEClient:Arch:00007", false, kScope)),
              0u);
    EXPECT_EQ(fields(classNamed(dhcp4, "PXEClient (UEFI x86) [10.0.0.0]")),
              std::make_pair(std::string("10.0.0.5"), std::string("EFI\\Boot\\bootia32.efi")))
        << "repaired";
    // This reference is read again after all the steps, for the required classes. It stays good
    // only while no edit adds or removes an element of subnet4.
    const json& subnet = dhcp4["subnet4"][0];
    EXPECT_EQ(fields(subnet), std::make_pair(std::string(), std::string()));
    // The address comes from the subnet's next-server, the file from its option 67.
    EXPECT_EQ(fields(classNamed(dhcp4, "scope options [10.0.0.0]")),
              std::make_pair(std::string("10.0.0.8"), std::string("own.0")))
        << "the subnet's own next-server and boot file, behind the scope's policies";
    EXPECT_EQ(fields(dhcp4["subnet4"][1]), std::make_pair(std::string("10.0.1.8"), std::string()))
        << "another scope is left alone";

    // The steps run in order on one configuration, so an expected pair includes what earlier steps
    // left. An empty policy means the scope's own options, and with an empty scope too, the server
    // level.
    struct Step {
        const char* what;
        DWORD option;
        std::wstring policy;
        OptionScopeInfo scope;
        OptionData value;
        std::string className; // empty: the global level
        std::pair<std::string, std::string> expected;
    };
    // The file field of a DHCP header has 128 bytes including the closing NUL, so 127 characters
    // fit and this name is one too long.
    const std::string longName(128, 'f');
    const Step steps[] = {
        {"66 of a policy",
         66,
         x64,
         subnetScope(kScope),
         text(L"10.0.0.6"),
         "PXEClient (UEFI x64) [10.0.0.0]",
         {"10.0.0.6", ""}},
        {"67 of a policy",
         67,
         x64,
         subnetScope(kScope),
         text(L"EFI\\Boot\\bootx64.efi"),
         "PXEClient (UEFI x64) [10.0.0.0]",
         {"10.0.0.6", "EFI\\Boot\\bootx64.efi"}},
        {"66 naming a host",
         66,
         x64,
         subnetScope(kScope),
         text(L"tftp.example"),
         "PXEClient (UEFI x64) [10.0.0.0]",
         {"", "EFI\\Boot\\bootx64.efi"}},
        {"scope 66 as an address element",
         66,
         L"",
         subnetScope(kScope),
         address(0x0A000009),
         "scope options [10.0.0.0]",
         {"10.0.0.9", "own.0"}},
        {"scope 67 longer than the field",
         67,
         L"",
         subnetScope(kScope),
         text(std::wstring(longName.begin(), longName.end())),
         "scope options [10.0.0.0]",
         {"10.0.0.9", ""}},
        {"server 66", 66, L"", OptionScopeInfo{}, address(0x0A000007), "", {"10.0.0.7", ""}},
        {"server 67",
         67,
         L"",
         OptionScopeInfo{},
         text(L"boot\\pxeboot.n12"),
         "",
         {"10.0.0.7", "boot\\pxeboot.n12"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(edit.SetOptionValue(s.option, s.policy, s.scope, s.value), 0u) << edit.Error();
        // The server-level fields are members of the Dhcp4 object itself, so no class is looked up
        // for them.
        EXPECT_EQ(fields(s.className.empty() ? dhcp4 : classNamed(dhcp4, s.className)), s.expected);
    }
    EXPECT_EQ(FindOption(classNamed(dhcp4, "scope options [10.0.0.0]"), 67)->at("data"), longName)
        << "the option itself is written whole";
    // The order of the list counts: the scope's options come last, so that a value of a matching
    // policy goes before the scope's.
    edit.ArrangeRequiredClasses();
    EXPECT_EQ(subnet["require-client-classes"],
              json::parse(R"J(["PXEClient (UEFI x86) [10.0.0.0]", "PXEClient (UEFI x64) [10.0.0.0]",
                              "scope options [10.0.0.0]"])J"));

    // The values as they stand, written again, change nothing.
    const json before = dhcp4;
    KeaConfigEdit again(dhcp4, KeaDialect{});
    for (const Step& s : std::vector<Step>(std::begin(steps) + 1, std::end(steps))) {
        ASSERT_EQ(again.SetOptionValue(s.option, s.policy, s.scope, s.value), 0u);
    }
    again.ArrangeRequiredClasses();
    EXPECT_FALSE(again.Changed());
    EXPECT_EQ(dhcp4, before);
}

// A change to a field that an update writes, made by someone else meanwhile, refuses the update;
// the server's defaults for the fields do not.
TEST(KeaBootFieldsTest, SomeoneElsesFieldsConflictDefaultsDoNot) {
    const json read = json::parse(R"J({"next-server": "10.0.0.3",
      "subnet4": [{"id": 1, "subnet": "10.0.0.0/24"}, {"id": 2, "subnet": "10.0.1.0/24"}]})J");
    // The change set gets a copy of its own, so read stays the common starting point for the cases
    // below.
    KeaChangeSet changes(std::make_shared<const json>(read), KeaDialect{});
    std::string error;
    ASSERT_EQ(changes.Apply(
                  "scope 66",
                  [](KeaConfigEdit& e) {
                      return e.SetOptionValue(66, L"", subnetScope(kScope), address(0x0A000005));
                  },
                  &error),
              0u);
    ASSERT_EQ(changes.Apply(
                  "server 66",
                  [](KeaConfigEdit& e) {
                      return e.SetOptionValue(66, L"", OptionScopeInfo{}, address(0x0A000005));
                  },
                  &error),
              0u);
    struct Case {
        const char* what;
        const char* pointer;
        json value;
        std::string conflict;
    };
    // Only the first subnet and the server level were written, so only their fields can conflict.
    // The last case adds an empty boot-file-name where there was none, which counts as no change.
    const Case cases[] = {
        {"the scope's own next-server", "/subnet4/0/next-server", "10.0.0.4",
         "the boot options or required classes of the scope 10.0.0.0"},
        {"the server's next-server", "/next-server", "10.0.0.4", "the server-level next-server"},
        {"another scope's next-server", "/subnet4/1/next-server", "10.0.1.4", ""},
        {"another scope's file field", "/subnet4/1/boot-file-name", "x.0", ""},
        {"the default of a field", "/subnet4/0/boot-file-name", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json current = read;
        // Each case starts from a fresh copy and differs in one field. Indexing by pointer adds
        // the member where it is absent, as next-server is in both subnets.
        current[json::json_pointer(c.pointer)] = c.value;
        EXPECT_EQ(changes.Conflict(current), c.conflict);
    }
}

// Which classes a client of each architecture falls into, where each value comes from (options:
// subnet before classes; fields: classes before subnet), the server identifier, and the TFTP
// server the firmware then asks.
TEST(KeaBootFieldsTest, WhatFirmwareIsOfferedAndWhichServerItAsks) {
    const json dhcp4 = json::parse(R"J({
      "interfaces-config": {"interfaces": ["eth0/10.0.2.1", "eth1"]},
      "boot-file-name": "global.0",
      "option-data": [{"name": "tftp-server-name", "data": "10.0.9.9"}],
      "client-classes": [
        {"name": "any pxe", "test": "substring(option[60].hex,0,9) == 'PXEClient'",
         "option-data": [{"name": "boot-file-name", "data": "pxe.0"}]},
        {"name": "not pxe", "test": "not (substring(option[60].hex,0,9) == 'PXEClient')", "next-server": "10.6.6.6"},
        {"name": "efi64", "test": "option[93].hex == 0x0007", "only-if-required": true,
         "next-server": "10.0.1.7", "boot-file-name": "x64.efi"},
        {"name": "everyone", "test": "member('ALL')", "only-if-required": true, "next-server": "10.0.1.8"}],
      "subnet4": [
        {"id": 1, "subnet": "10.0.1.0/24", "require-client-classes": ["efi64", "everyone"],
         "option-data": [{"name": "tftp-server-name", "data": "10.0.1.5"},
                         {"name": "dhcp-server-identifier", "data": "10.0.1.1"}]},
        {"id": 2, "subnet": "10.0.2.0/24", "next-server": "10.0.2.5"},
        {"id": 3, "subnet": "10.0.3.0/24"}]})J");
    struct Case {
        std::optional<DhcpIpAddress> subnet;
        unsigned arch;
        KeaClientOffer expected;
    };
    const Case cases[] = {
        {0x0A000100,
         7,
         {"10.0.1.5", "pxe.0", "10.0.1.7", "x64.efi", "10.0.1.1", "option 54", "10.0.1.7", "next-server"}},
        {0x0A000100,
         0,
         {"10.0.1.5", "pxe.0", "10.0.1.8", "global.0", "10.0.1.1", "option 54", "10.0.1.8", "next-server"}},
        {0x0A000200,
         6,
         {"10.0.9.9", "pxe.0", "10.0.2.5", "global.0", "10.0.2.1", "interface", "10.0.2.5", "next-server"}},
        {0x0A000300,
         7,
         {"10.0.9.9", "pxe.0", "", "global.0", "192.0.2.1", "management address", "192.0.2.1",
          "server identifier"}},
        {0x0A000300, 0, {"10.0.9.9", "pxe.0", "", "global.0", "192.0.2.1", "management address", "", ""}},
        {std::nullopt,
         6,
         {"10.0.9.9", "pxe.0", "", "global.0", "192.0.2.1", "management address", "192.0.2.1",
          "server identifier"}},
    };
    // Ties references to the members, so the offer passed in must live as long as the tuple is
    // used.
    const auto tuple = [](const KeaClientOffer& o) {
        return std::tie(o.tftpServerName, o.bootFileName, o.nextServer, o.file, o.serverIdentifier,
                        o.serverIdentifierFrom, o.tftpServerAsked, o.tftpServerAskedFrom);
    };
    const KeaClientOffers offers(std::make_shared<const json>(dhcp4));
    EXPECT_FALSE(offers.Offer(0x0A000400, 7, "192.0.2.1").has_value()) << "no such scope";
    for (const Case& c : cases) {
        SCOPED_TRACE((c.subnet ? AddressText(*c.subnet) : std::string("server")) + " arch " +
                     std::to_string(c.arch));
        // A missing offer becomes a default one, so the comparison fails with its message instead
        // of reading an empty optional.
        const KeaClientOffer offer = offers.Offer(c.subnet, c.arch, "192.0.2.1").value_or(KeaClientOffer{});
        EXPECT_EQ(tuple(offer), tuple(c.expected))
            << offer.tftpServerName << " " << offer.bootFileName << " " << offer.nextServer << " "
            << offer.file << " " << offer.serverIdentifier << " " << offer.tftpServerAsked;
    }
}
