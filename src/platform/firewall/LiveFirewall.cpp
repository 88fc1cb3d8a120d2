/*
 * Lists the kernel's nftables ruleset as JSON through libnftables and recasts it in Windows
 * Firewall terms. ReadLiveFirewall checks the privilege, runs the listing and walks it twice:
 * first to collect the named sets and the base chains that matter, then to translate the rules of
 * those chains with ruleOf. The first walk has to finish before the second, since rules refer to
 * chains and sets by name. Failures return nothing and set *failure; a rule with no Windows
 * counterpart is dropped, while a port match that cannot be expressed stays in its rule as an
 * error.
 */
#include "platform/firewall/LiveFirewall.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/firewall/NetFw.h"
#include "platform/firewall/NftablesLibrary.h"
#include "platform/win/TextConvert.h"

namespace netfw {

namespace {

using machine::FirewallRule;
using machine::Property;
using nlohmann::json;

constexpr win::HRESULT E_ACCESSDENIED = static_cast<win::HRESULT>(0x80070005u);

template <typename T> Property<T> value(T v) {
    Property<T> p;
    p.state = Property<T>::State::Value;
    p.value = std::move(v);
    return p;
}

// Marks a property that is present but cannot be expressed. It must differ from Absent, because
// ruleOf later turns absent ports into "*", which would present an unknown restriction as none at
// all.
template <typename T> Property<T> unreadable() {
    Property<T> p;
    p.state = Property<T>::State::Error;
    p.error = com::E_FAIL;
    return p;
}

// A port or a port range as nftables lists it, as Windows writes it: "69", "67-69".
std::optional<std::string> portText(const json& j) {
    if (j.is_number_integer()) {
        return std::to_string(j.get<long long>());
    }
    if (j.is_object() && j.contains("range") && j["range"].is_array() && j["range"].size() == 2 &&
        j["range"][0].is_number_integer() && j["range"][1].is_number_integer()) {
        return std::to_string(j["range"][0].get<long long>()) + "-" +
               std::to_string(j["range"][1].get<long long>());
    }
    return std::nullopt;
}

// The elements of a set (a literal {"set": [...]} or a list of elements), joined by commas.
std::optional<std::string> portListText(const json& elements) {
    if (!elements.is_array()) {
        return portText(elements);
    }
    std::string out;
    for (const auto& e : elements) {
        // An element that carries extras such as a timeout or comment is wrapped as {"elem":
        // {"val": ...}}; the port is inside.
        const json& element = e.is_object() && e.contains("elem") ? e["elem"]["val"] : e;
        auto text = portText(element);
        // One element that cannot be read rejects the whole list, since a shortened list would
        // pass for the complete one.
        if (!text) {
            return std::nullopt;
        }
        if (!out.empty()) {
            out += ",";
        }
        out += *text;
    }
    return out;
}

struct Ruleset {
    // family/table/name -> elements of the named sets
    std::map<std::string, json> sets;

    // Resolves the right side of a port match. In table inet/filter, "@boot" looks up the key
    // "inet/filter/boot"; the literal {"set": [67, {"range": [68, 69]}]} gives "67,68-69"; a
    // single port or range goes straight to portText. Other strings and unknown set names give
    // nothing.
    std::optional<std::string> ports(const json& right, const std::string& family,
                                     const std::string& table) const {
        if (right.is_string()) {
            const std::string name = right.get<std::string>();
            if (!name.starts_with("@")) {
                return std::nullopt;
            }
            const auto s = sets.find(family + "/" + table + "/" + name.substr(1));
            if (s == sets.end()) {
                return std::nullopt;
            }
            return portListText(s->second);
        }
        if (right.is_object() && right.contains("set")) {
            return portListText(right["set"]);
        }
        return portText(right);
    }
};

std::optional<std::int32_t> protocolNumber(const json& j) {
    if (j.is_number_integer()) {
        return static_cast<std::int32_t>(j.get<long long>());
    }
    if (j.is_string()) {
        const std::string name = j.get<std::string>();
        if (name == "udp") {
            return NET_FW_IP_PROTOCOL_UDP;
        }
        if (name == "tcp") {
            return NET_FW_IP_PROTOCOL_TCP;
        }
        if (name == "icmp") {
            return 1;
        }
    }
    return std::nullopt;
}

// Searches at every depth for an "xt" expression, which stands for an iptables extension. The JSON
// does not spell out what such an extension matches, so ruleOf drops a rule that contains one.
bool hasXt(const json& j) {
    if (j.is_object()) {
        if (j.contains("xt")) {
            return true;
        }
        for (const auto& [k, v] : j.items()) {
            if (hasXt(v)) {
                return true;
            }
        }
    } else if (j.is_array()) {
        for (const auto& v : j) {
            if (hasXt(v)) {
                return true;
            }
        }
    }
    return false;
}

// The rule, or nothing when it is not a firewall rule in the Windows sense.
std::optional<FirewallRule> ruleOf(const json& r, bool inbound, const Ruleset& ruleset) {
    if (!r.contains("expr") || !r["expr"].is_array() || r["expr"].empty() || hasXt(r["expr"])) {
        return std::nullopt;
    }
    const json& exprs = r["expr"];
    // The last expression decides the action. Rules that end in something else, such as a jump, a
    // return or a bare counter, neither allow nor block by themselves and are left out.
    const json& verdict = exprs.back();
    std::int32_t action = 0;
    if (verdict.contains("accept")) {
        action = NET_FW_ACTION_ALLOW;
    } else if (verdict.contains("drop") || verdict.contains("reject")) {
        action = NET_FW_ACTION_BLOCK;
    } else {
        return std::nullopt;
    }
    const std::string family = r.value("family", "");
    const std::string table = r.value("table", "");

    FirewallRule rule;
    std::string name = r.value("comment", "");
    if (name.empty()) {
        // A rule without a comment gets a name built from its place, such as "inet filter input
        // #7" for handle 7.
        name =
            family + " " + table + " " + r.value("chain", "") + " #" + std::to_string(r.value("handle", 0LL));
    }
    rule.name = value(win::Widen(name));
    // nftables has no disabled rules and no profiles, so a listed rule counts as enabled in all of
    // them.
    rule.enabled = value(true);
    rule.action = value(action);
    rule.profiles = value(NET_FW_PROFILE2_ALL);
    rule.direction = value(inbound ? NET_FW_RULE_DIR_IN : NET_FW_RULE_DIR_OUT);

    std::optional<std::int32_t> protocol;
    std::string binding;
    // Stops one short of the end, because the last expression is the verdict read above.
    for (std::size_t i = 0; i + 1 < exprs.size(); ++i) {
        if (!exprs[i].contains("match")) {
            continue;
        }
        const json& m = exprs[i]["match"];
        const json& left = m.value("left", json());
        const json& right = m.value("right", json());
        const std::string op = m.value("op", "");
        // Other operators, such as "!=" or "<", have no equivalent in a port list; a port match
        // using one becomes unreadable below.
        const bool equality = op == "==" || op == "in";
        if (left.contains("payload")) {
            const json& p = left["payload"];
            const std::string header = p.value("protocol", "");
            const std::string field = p.value("field", "");
            if (header == "udp" || header == "tcp") {
                // Matching a udp or tcp header field implies that protocol, so "udp dport 67"
                // needs no separate protocol match.
                protocol = protocolNumber(header);
            }
            if ((header == "ip" && field == "protocol") && equality) {
                protocol = protocolNumber(right);
            }
            if (field == "dport" || field == "sport") {
                // Inbound, the destination port is the local one; outbound, the source port is. An
                // outbound sport match gives false == false, hence local, and an outbound dport
                // match gives true == false, hence remote.
                const bool local = (field == "dport") == inbound;
                Property<std::wstring>& target = local ? rule.localPorts : rule.remotePorts;
                const auto text = equality ? ruleset.ports(right, family, table) : std::nullopt;
                target = text ? value(win::Widen(*text)) : unreadable<std::wstring>();
            }
        } else if (left.contains("meta")) {
            const std::string key = left["meta"].value("key", "");
            if (key == "l4proto" && equality && !right.is_object()) {
                protocol = protocolNumber(right);
            } else if (key == "skuid" || key == "skgid" || key == "cgroup") {
                // Matches on the socket's owner or cgroup narrow the rule to certain programs. The
                // text, such as "meta skuid 998", ends up in applicationName so that the rule does
                // not look open to every program; if several such matches occur, the last one is
                // kept.
                binding = "meta " + key + " " + right.dump();
            }
        } else if (left.contains("socket") || left.contains("osf")) {
            binding = left.dump();
        }
    }
    rule.protocol = value(protocol.value_or(NET_FW_IP_PROTOCOL_ANY));
    // As on Windows, a TCP or UDP rule without a port list applies to all ports ("*").
    const std::int32_t number = protocol.value_or(NET_FW_IP_PROTOCOL_ANY);
    if (number == NET_FW_IP_PROTOCOL_UDP || number == NET_FW_IP_PROTOCOL_TCP) {
        for (Property<std::wstring>* ports : {&rule.localPorts, &rule.remotePorts}) {
            // Only absent ports are filled in; an unreadable list keeps its error state.
            if (ports->state == Property<std::wstring>::State::Absent) {
                *ports = value(std::wstring(L"*"));
            }
        }
    }
    if (!binding.empty()) {
        rule.applicationName = value(win::Widen(binding));
    }
    return rule;
}

// Listing the ruleset needs CAP_NET_ADMIN; without it libnftables would complain on the
// process's standard error instead of failing quietly.
bool mayListRuleset() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) == 0) {
            // Skips the 7 characters of "CapEff:"; strtoull passes over the tab that follows and
            // reads the hexadecimal mask. Capability 12 is mask 0x1000. If the file or the line is
            // missing, the answer is no.
            const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
            constexpr unsigned kCapNetAdmin = 12;
            return (caps >> kCapNetAdmin & 1ULL) != 0;
        }
    }
    return false;
}

} // namespace

std::optional<machine::Firewall> ReadLiveFirewall(win::HRESULT* failure) {
    if (!mayListRuleset()) {
        *failure = E_ACCESSDENIED;
        return std::nullopt;
    }
    const NftablesLibrary* nft = Nftables();
    if (nft == nullptr) {
        *failure = com::REGDB_E_CLASSNOTREG;
        return std::nullopt;
    }
    // The context is freed on every return path. It owns the output and error buffers, so the
    // pointers taken from them below are valid only while it lives.
    std::unique_ptr<nft_ctx, decltype(nft->ctxFree)> ctx(nft->ctxNew(NFT_CTX_DEFAULT), nft->ctxFree);
    if (!ctx) {
        *failure = com::E_FAIL;
        return std::nullopt;
    }
    // The handle flag supplies the number that ruleOf puts into the names of rules without a
    // comment.
    nft->outputSetFlags(ctx.get(), NFT_CTX_OUTPUT_JSON | NFT_CTX_OUTPUT_HANDLE);
    // Buffering has to be on before the command runs; otherwise libnftables writes to the
    // process's standard output and standard error.
    nft->bufferOutput(ctx.get());
    nft->bufferError(ctx.get());
    if (nft->runCmdFromBuffer(ctx.get(), "list ruleset") != 0) {
        // The return value says only that the command failed, so a refusal is told from other
        // failures by the error text.
        const char* error = nft->getErrorBuffer(ctx.get());
        const bool denied = error != nullptr && std::strstr(error, "Operation not permitted") != nullptr;
        *failure = denied ? E_ACCESSDENIED : com::E_FAIL;
        return std::nullopt;
    }
    const char* text = nft->getOutputBuffer(ctx.get());
    // With exceptions turned off, text that is not JSON yields a discarded value, which is tested
    // below, instead of a throw.
    const json listing = json::parse(text != nullptr ? text : "", nullptr, false);
    machine::Firewall firewall;
    firewall.currentProfiles = NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
    if (listing.is_discarded() || !listing.contains("nftables") || !listing["nftables"].is_array()) {
        // An empty ruleset lists as nothing at all.
        for (std::int32_t p : {NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC}) {
            firewall.enabled[p] = false;
        }
        return firewall;
    }

    Ruleset ruleset;
    std::map<std::string, bool> inboundChains; // family/table/chain of the filter base chains
    for (const auto& item : listing["nftables"]) {
        if (item.contains("set")) {
            const json& s = item["set"];
            // The key includes family and table because different tables may hold sets of the same
            // name.
            ruleset.sets[s.value("family", "") + "/" + s.value("table", "") + "/" + s.value("name", "")] =
                s.value("elem", json::array());
        } else if (item.contains("chain")) {
            const json& c = item["chain"];
            const std::string family = c.value("family", "");
            const std::string hook = c.value("hook", "");
            // Only base chains carry a hook. Regular chains, other hooks such as forward, and
            // families such as ip6 are passed over together with their rules.
            if ((family == "ip" || family == "inet") && c.value("type", "") == "filter" &&
                (hook == "input" || hook == "output")) {
                inboundChains[family + "/" + c.value("table", "") + "/" + c.value("name", "")] =
                    hook == "input";
            }
        }
    }
    for (std::int32_t p : {NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC}) {
        // One qualifying base chain, even without rules, counts as the firewall being on, and
        // equally so for all three profiles.
        firewall.enabled[p] = !inboundChains.empty();
    }
    for (const auto& item : listing["nftables"]) {
        if (!item.contains("rule")) {
            continue;
        }
        const json& r = item["rule"];
        const auto chain = inboundChains.find(r.value("family", "") + "/" + r.value("table", "") + "/" +
                                              r.value("chain", ""));
        if (chain == inboundChains.end()) {
            continue;
        }
        // Rules are added in listing order; those that ruleOf cannot translate leave no trace in
        // the result.
        if (auto rule = ruleOf(r, chain->second, ruleset)) {
            firewall.rules.push_back(std::move(*rule));
        }
    }
    return firewall;
}

} // namespace netfw
