/*
 * Checks the size limits of machine descriptions from both sides: a description exactly at a limit
 * must parse, and one with a single unit more must be refused. The table from cases() pairs a
 * limit with a function that builds a description of a requested size, the place the error must
 * name and the wording of the problem. The small helpers above it build the JSON and the wordings.
 * The one test at the end walks the table, turns the built JSON into text and parses it twice.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/machine/DescriptionLimits.h"
#include "platform/machine/MachineDescription.h"

using machine::ParseMachineDescription;
using nlohmann::json;
namespace limits = machine::limits;

namespace {

struct Case {
    const char* what;
    std::size_t limit;
    // A description with `n` characters in the field or `n` entries in the list.
    std::function<json(std::size_t n)> build;
    // Compared as the beginning of the path in the error, so it may stop early: "/services/xxxx"
    // stands for a service name of any length made of x.
    std::string place;
    std::string problem; // the problem for limit + 1
};

std::string chars(std::size_t n) {
    return std::string(n, 'x');
}

// These three wordings take the number from the limit constant and follow it when it changes.
// Cases that spell the number out, such as 512 names or 1048576 bytes, have to be edited along
// with their constant.
std::string textProblem(std::size_t limit) {
    return "text too long (more than " + std::to_string(limit) + " characters)";
}
std::string nameProblem(std::size_t limit) {
    return "name too long (more than " + std::to_string(limit) + " characters)";
}
std::string countProblem(std::size_t limit) {
    return "too many entries (more than " + std::to_string(limit) + ")";
}

json list(std::size_t n, const json& entry) {
    return json(std::vector<json>(n, entry));
}

// json::array states the list outright. With bare braces nlohmann::json chooses between object and
// array by the shape of the contents, and name and value pairs turn into an object.
json adapterWith(const char* field, std::size_t n) {
    return {{"adapters", json::array({{{field, chars(n)}}})}};
}
json ruleWith(const char* field, const std::string& text) {
    return {{"firewall", {{"rules", json::array({{{field, text}}})}}}};
}
json productWith(const char* field, std::size_t n) {
    return {{"securityCenter", {{"antivirusProducts", json::array({{{field, chars(n)}}})}}}};
}
// Big lists are moved into place: a braced list would copy them at every level.
json registryValue(json value) {
    json m;
    // Indexing a null json with a name makes it an object, so the nested path grows here without
    // being declared. The names HKEY_LOCAL_MACHINE, K and V come back in the places the registry
    // data cases expect.
    m["registry"]["HKEY_LOCAL_MACHINE"]["K"]["V"] = std::move(value);
    return m;
}

// `n` keys of one name each, or `n` values of one key.
json registryKeys(std::size_t n) {
    // The names must differ, K0, K1 and so on, because a repeated name would overwrite the earlier
    // member and the count would fall short of n.
    json keys = json::object();
    for (std::size_t i = 0; i < n; ++i) {
        keys["K" + std::to_string(i)] = json::object();
    }
    json m;
    m["registry"]["HKLM"] = std::move(keys);
    return m;
}
// Puts all n values under the single key K, so the key limit stays far away and the error can only
// come from the value count.
json registryValues(std::size_t n) {
    json values = json::object();
    for (std::size_t i = 0; i < n; ++i) {
        values["V" + std::to_string(i)] = {{"type", "REG_DWORD"}, {"data", 1}};
    }
    json m;
    m["registry"]["HKLM"]["K"] = std::move(values);
    return m;
}
json services(std::size_t n) {
    json all = json::object();
    for (std::size_t i = 0; i < n; ++i) {
        all["S" + std::to_string(i)] = {{"state", "running"}};
    }
    return {{"services", all}};
}

std::vector<Case> cases() {
    // The limit is in bytes and text is stored as two-byte units with a terminator, so the longest
    // string is 1048576 / 2 - 1 = 524287 characters.
    const std::string kMaxStored = std::to_string(limits::kRegistryValueData / 2 - 1);
    return {
        // Texts.
        {"adapter name", limits::kAdapterText, [](auto n) { return adapterWith("name", n); },
         "/adapters/0/name", textProblem(limits::kAdapterText)},
        {"adapter friendly name", limits::kAdapterText, [](auto n) { return adapterWith("friendlyName", n); },
         "/adapters/0/friendlyName", textProblem(limits::kAdapterText)},
        {"adapter description", limits::kAdapterText, [](auto n) { return adapterWith("description", n); },
         "/adapters/0/description", textProblem(limits::kAdapterText)},
        {"service name", limits::kServiceName,
         [](auto n) {
             return json{{"services", {{chars(n), {{"state", "running"}}}}}};
         },
         "/services/xxxx", nameProblem(limits::kServiceName)},
        {"registry root name", limits::kRegistryKeyName,
         [](auto n) {
             // A root name made of x must parse at the limit, so the parser checks the length of a
             // root name but not whether Windows knows it.
             return json{{"registry", {{chars(n), json::object()}}}};
         },
         "/registry/xxxx", nameProblem(limits::kRegistryKeyName)},
        {"registry key name", limits::kRegistryKeyName,
         [](auto n) {
             // The long name sits between two others, which makes the whole path 11 characters
             // longer than n; at the limit it must still parse, so the limit applies to one name
             // and not to the path. The slash separates names here, and the expected place writes
             // it as ~1, the JSON Pointer escape for a slash inside a member name.
             return json{{"registry", {{"HKLM", {{"SOFTWARE/" + chars(n) + "/x", json::object()}}}}}};
         },
         "/registry/HKLM/SOFTWARE~1xxxx", nameProblem(limits::kRegistryKeyName)},
        {"registry key depth", limits::kRegistryKeyDepth,
         [](auto n) {
             // Alternates the two separators so that both must count: n = 3 gives k/k\k, three
             // names. The loop starts at 1 because the first name is already there.
             std::string path = "k";
             for (std::size_t i = 1; i < n; ++i) {
                 path += i % 2 == 0 ? "\\k" : "/k";
             }
             return json{{"registry", {{"HKLM", {{path, json::object()}}}}}};
         },
         "/registry/HKLM/k", "key path too deep (more than 512 names)"},
        {"registry value name", limits::kRegistryValueName,
         [](auto n) {
             return json{
                 {"registry", {{"HKLM", {{"K", {{chars(n), {{"type", "REG_DWORD"}, {"data", 1}}}}}}}}}};
         },
         "/registry/HKLM/K/xxxx", nameProblem(limits::kRegistryValueName)},
        {"registry string", limits::kRegistryValueData / 2 - 1,
         [](auto n) {
             return registryValue({{"type", "REG_SZ"}, {"data", chars(n)}});
         },
         "/registry/HKEY_LOCAL_MACHINE/K/V/data", "text too long (more than " + kMaxStored + " characters)"},
        // Two strings and their terminators, and the list's own terminator.
        {"registry multi-string", limits::kRegistryValueData / 2 - 3,
         [](auto n) {
             // Subtracting n / 2 keeps the odd character, so the total is n. At the limit 524285
             // characters and three terminators make 524288 units, exactly 1048576 bytes; one more
             // character makes 1048578. The first string fits by itself, so the error names the
             // second, data/1.
             return registryValue({{"type", "REG_MULTI_SZ"}, {"data", {chars(n / 2), chars(n - n / 2)}}});
         },
         "/registry/HKEY_LOCAL_MACHINE/K/V/data/1", "value data too large (more than 1048576 bytes)"},
        {"registry binary", limits::kRegistryValueData,
         [](auto n) {
             json value = {{"type", "REG_BINARY"}};
             // Binary data costs one byte per entry, so here the limit is the byte limit itself,
             // with no halving and no terminator.
             value["data"] = list(n, 7);
             return registryValue(std::move(value));
         },
         "/registry/HKEY_LOCAL_MACHINE/K/V/data", "value data too large (more than 1048576 bytes)"},
        {"image path", limits::kImagePath,
         [](auto n) {
             return json{{"processes", json::array({{{"pid", 8}, {"imagePath", chars(n)}}})}};
         },
         "/processes/0/imagePath", textProblem(limits::kImagePath)},
        {"firewall rule name", limits::kFirewallRuleText, [](auto n) { return ruleWith("name", chars(n)); },
         "/firewall/rules/0/name", textProblem(limits::kFirewallRuleText)},
        // Counted as Windows counts: U+1F6E1 takes two UTF-16 units, U+00E9 one.
        {"firewall rule name beyond the BMP", limits::kFirewallRuleText,
         [](auto n) {
             // Gives exactly n UTF-16 units: n = 5 becomes two shields and one U+00E9, which is 3
             // code points and 10 UTF-8 bytes. Counting bytes would refuse the text at the limit,
             // and counting code points would let the longer one through.
             std::string text;
             for (std::size_t i = 0; i < n / 2; ++i) {
                 text += "\xF0\x9F\x9B\xA1";
             }
             return ruleWith("name", text + (n % 2 == 1 ? "\xC3\xA9" : ""));
         },
         "/firewall/rules/0/name", textProblem(limits::kFirewallRuleText)},
        {"firewall rule program", limits::kFirewallRuleText,
         [](auto n) { return ruleWith("applicationName", chars(n)); }, "/firewall/rules/0/applicationName",
         textProblem(limits::kFirewallRuleText)},
        {"firewall local ports", limits::kFirewallPorts,
         [](auto n) { return ruleWith("localPorts", chars(n)); }, "/firewall/rules/0/localPorts",
         textProblem(limits::kFirewallPorts)},
        {"firewall remote ports", limits::kFirewallPorts,
         [](auto n) { return ruleWith("remotePorts", chars(n)); }, "/firewall/rules/0/remotePorts",
         textProblem(limits::kFirewallPorts)},
        {"antivirus name", limits::kSecurityCenterText, [](auto n) { return productWith("displayName", n); },
         "/securityCenter/antivirusProducts/0/displayName", textProblem(limits::kSecurityCenterText)},
        {"antivirus GUID", limits::kSecurityCenterText, [](auto n) { return productWith("instanceGuid", n); },
         "/securityCenter/antivirusProducts/0/instanceGuid", textProblem(limits::kSecurityCenterText)},
        {"drive folder", limits::kHostFolder,
         [](auto n) {
             // The leading slash is one of the n characters, hence n - 1 for the rest.
             return json{{"drives", {{"C", "/" + chars(n - 1)}}}};
         },
         "/drives/C", textProblem(limits::kHostFolder)},
        // Lists.
        {"registry keys", limits::kRegistryKeys, registryKeys, "/registry/HKLM",
         "too many registry keys (more than 100000 in the description)"},
        {"registry values", limits::kRegistryValues, registryValues, "/registry/HKLM/K",
         "too many registry values (more than 100000 in the description)"},
        {"services", limits::kServices, services, "/services", countProblem(limits::kServices)},
        {"UDP listeners", limits::kUdpListeners,
         [](auto n) {
             return json{{"udpListeners", list(n, {{"port", 69}, {"pid", 8}})}};
         },
         "/udpListeners", countProblem(limits::kUdpListeners)},
        {"processes", limits::kProcesses,
         [](auto n) {
             // The entries are identical, so the case also relies on the parser accepting the same
             // pid more than once.
             return json{{"processes", list(n, {{"pid", 8}})}};
         },
         "/processes", countProblem(limits::kProcesses)},
        {"adapters", limits::kAdapters,
         [](auto n) {
             // Empty objects are enough, since an adapter must parse with none of its members
             // given; this keeps the text small.
             return json{{"adapters", list(n, json::object())}};
         },
         "/adapters", countProblem(limits::kAdapters)},
        {"unicast addresses", limits::kUnicastAddresses,
         [](auto n) {
             return json{{"adapters", json::array({{{"unicast", list(n, {{"address", "10.0.0.1"}})}}})}};
         },
         "/adapters/0/unicast", countProblem(limits::kUnicastAddresses)},
        {"firewall profiles", limits::kFirewallProfiles,
         [](auto n) {
             // "1", "01", "001", ...: each names the bit 1.
             json enabled = json::object();
             // The limit counts members as they are written, not the distinct bits they name, so
             // the padded names fill it although they mean one profile.
             for (std::size_t i = 0; i < n; ++i) {
                 enabled[std::string(i, '0') + "1"] = true;
             }
             return json{{"firewall", {{"enabled", enabled}}}};
         },
         "/firewall/enabled", countProblem(limits::kFirewallProfiles)},
        {"firewall rules", limits::kFirewallRules,
         [](auto n) {
             return json{{"firewall", {{"rules", list(n, json::object())}}}};
         },
         "/firewall/rules", countProblem(limits::kFirewallRules)},
        {"antivirus products", limits::kAntivirusProducts,
         [](auto n) {
             return json{{"securityCenter", {{"antivirusProducts", list(n, json::object())}}}};
         },
         "/securityCenter/antivirusProducts", countProblem(limits::kAntivirusProducts)},
    };
}

} // namespace

// One over each limit is refused with the place and the limit; at the limit the description
// is read.
TEST(DescriptionLimits, EachLimitHoldsAtItsValueAndRefusesOneMore) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // The built value goes through dump() so that the parser receives text, as it would from a
        // file.
        const auto atLimit = ParseMachineDescription(c.build(c.limit).dump(), "/", "machine.json");
        const auto over = ParseMachineDescription(c.build(c.limit + 1).dump(), "/", "machine.json");
        EXPECT_TRUE(atLimit.machine) << atLimit.error;
        // Fatal, because without a refusal there is no error text to compare; it ends the whole
        // test, and later cases are not run.
        ASSERT_FALSE(over.machine);
        // rfind with position 0 matches only at the start, so this is a prefix check. Place and
        // problem are checked separately because the rest of a long name can stand between them.
        EXPECT_EQ(over.error.rfind("machine.json: " + c.place, 0), 0u) << over.error;
        EXPECT_NE(over.error.find(": " + c.problem), std::string::npos) << over.error;
    }
}
