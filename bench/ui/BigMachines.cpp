/*
 * Writes machine descriptions as JSON files, each a copy of the demo machine with one part blown
 * up to the limits in DescriptionLimits.h. WriteAll loads the demo once and passes it by value to
 * one builder per file; a builder replaces its own part and returns the result, so no change
 * reaches the next file. The returned list tells the caller where each description lies. A demo
 * that cannot be parsed or a file that cannot be written ends the work with an exception.
 */
#include "BigMachines.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/machine/DescriptionLimits.h"

namespace bigmachines {

namespace {

using nlohmann::json;
namespace limits = machine::limits;

// `head` followed by repeats of `filler`, exactly `length` characters long (ASCII).
std::string longText(const std::string& head, std::size_t length) {
    // Adds whole fillers until the text is long enough, then cuts it: a head of 10 characters and
    // a length of 50 grow to 39, then 68, and end at 50. A head longer than `length` is cut as
    // well.
    static const std::string filler = " and a long name that goes on";
    std::string text = head;
    while (text.size() < length) {
        text += filler;
    }
    text.resize(length);
    return text;
}

// Pads with zeros but never shortens: number(42, 5) is "00042", while a value with more digits
// keeps them all.
std::string number(std::size_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*zu", width, value);
    return text;
}

// The i-th address of 10.0.0.0/8 after 10.0.0.0, dotted.
std::string address(std::size_t i) {
    // Spreads the low 24 bits of the index over three parts: 258 gives 10.0.1.2. Indexes from 2^24
    // on would repeat earlier addresses.
    return "10." + std::to_string((i >> 16) & 0xFF) + "." + std::to_string((i >> 8) & 0xFF) + "." +
           std::to_string(i & 0xFF);
}

json demoMachine(const std::filesystem::path& sourceDir) {
    const std::filesystem::path folder = sourceDir / "examples" / "machines";
    std::ifstream in(folder / "demo.json");
    json machine = json::parse(in);
    // The drives' folders are relative to the demo's own folder.
    for (auto& [letter, path] : machine["drives"].items()) {
        // The copies are written to another folder, where the demo's relative paths would no
        // longer lead to its drives.
        path = (folder / path.get<std::string>()).string();
    }
    return machine;
}

json mostAdapters(json machine) {
    json adapters = json::array();
    for (std::size_t i = 0; i < limits::kAdapters; ++i) {
        // Two addresses per adapter: its own (odd) and its DHCP server's (even).
        adapters.push_back({
            {"name", longText("{adapter-" + number(i, 5) + "}", limits::kAdapterText)},
            {"friendlyName", longText("Ethernet " + number(i, 5), limits::kAdapterText)},
            {"description", longText("Virtual Ethernet Adapter #" + number(i, 5), limits::kAdapterText)},
            {"type", 6},
            {"operStatus", 1},
            {"dhcpEnabled", true},
            {"dhcpServer", address(2 * i + 2)},
            {"unicast", json::array({{{"address", address(2 * i + 3)}, {"mask", "255.0.0.0"}}})},
        });
    }
    machine["adapters"] = std::move(adapters);
    return machine;
}

json antivirusNames(json machine) {
    json products = json::array();
    for (std::size_t i = 0; i < limits::kAntivirusProducts; ++i) {
        products.push_back({
            {"displayName", longText("Shield Antivirus " + number(i, 4), limits::kSecurityCenterText)},
            {"instanceGuid", "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7" + number(i, 4) + "}"},
        });
    }
    machine["securityCenter"]["antivirusProducts"] = std::move(products);
    return machine;
}

json firewallRules(json machine) {
    // Only the first 200 rules get names of the full permitted length; the rest keep the short
    // name, which holds down the size of the file.
    constexpr std::size_t kLongNamed = 200;
    json rules = json::array();
    for (std::size_t i = 0; i < limits::kFirewallRules; ++i) {
        const std::string name = "Block PXE " + number(i, 6);
        rules.push_back({
            {"name", i < kLongNamed ? longText(name, limits::kFirewallRuleText) : name},
            {"enabled", true},
            {"action", 0},
            {"protocol", 17},
            {"localPorts", "*"},
            {"direction", 1 + static_cast<int>(i % 2)},
        });
    }
    machine["firewall"]["rules"] = std::move(rules);
    return machine;
}

void write(const json& machine, const std::filesystem::path& file) {
    std::ofstream out(file);
    out << machine.dump();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace

std::vector<Machine> WriteAll(const std::filesystem::path& sourceDir, const std::filesystem::path& folder) {
    const json demo = demoMachine(sourceDir);
    std::vector<Machine> machines = {
        {"most-adapters", "troubleshoot", folder / "most-adapters.json"},
        {"antivirus-names", "summary:1", folder / "antivirus-names.json"},
        {"firewall-rules", "summary:2", folder / "firewall-rules.json"},
    };
    // The indexes rely on the order of the list above, so a new entry in the middle means
    // renumbering these calls.
    write(mostAdapters(demo), machines[0].file);
    write(antivirusNames(demo), machines[1].file);
    write(firewallRules(demo), machines[2].file);
    return machines;
}

} // namespace bigmachines
