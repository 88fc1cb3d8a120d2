/*
 * Reads the firewall and Security Center sections of a machine description. Both come in two
 * forms: a lone "$error" member naming the step at which the whole query fails, or the settings
 * and a list of rules or products. Failures can also sit deeper, on one rule, one rule property,
 * one profile or one product, and are then stored as data beside the healthy entries. Malformed
 * input throws a DescriptionError with its place instead.
 */
#include <algorithm>
#include <climits>
#include <iterator>

#include "platform/machine/DescriptionFields.h"

// Firewall and Security Center.
namespace machine::detail {

namespace {

// Sorts one member of a rule into the three states of Property. Missing or null is Absent, an
// error node is Error with its code, and the rest goes through convert, which receives the value
// and its place. Callers must spell out T, since it cannot be deduced from the arguments.
template <typename T, typename Fn>
Property<T> prop(const json& rule, const char* key, const std::string& place, Fn convert) {
    Property<T> p;
    if (!rule.contains(key) || rule[key].is_null()) {
        return p;
    }
    const std::string pp = place + "/" + key;
    // Has to come before convert, which expects a plain value and not an error object.
    if (auto e = errorOf(rule[key], pp)) {
        p.state = Property<T>::State::Error;
        p.error = *e;
        return p;
    }
    p.state = Property<T>::State::Value;
    p.value = convert(rule[key], pp);
    return p;
}

} // namespace

Firewall readFirewall(const json& j, const std::string& place) {
    Firewall f;
    expectObject(j, place);
    if (j.contains("$error")) {
        // The error must be the only member, so a description cannot claim a failed query and list
        // settings at the same time.
        if (j.size() != 1 || !j["$error"].is_object()) {
            throw DescriptionError(place + "/$error", "expected {\"step\": ..., \"code\": N}");
        }
        const json& e = j["$error"];
        onlyKeys(e, place + "/$error", {"step", "code"});
        FirewallFailure fail;
        fail.step = e.contains("step") ? str(e["step"], place + "/$error/step") : "";
        static const char* kSteps[] = {"initialize", "policy", "profiles", "rules", "count"};
        if (std::find(std::begin(kSteps), std::end(kSteps), fail.step) == std::end(kSteps)) {
            throw DescriptionError(place + "/$error/step", "unknown step \"" + shown(fail.step) + "\"");
        }
        // The range spans both ways of writing a 32-bit code: -2147024891 and 2147942405 are the
        // same bits, 0x80070005. The number is stored as written, so a consumer comparing codes
        // has to bring both forms to one. A missing code counts as 0.
        fail.code =
            e.contains("code") ? integer(e["code"], place + "/$error/code", -0x80000000LL, 0xFFFFFFFFLL) : 0;
        f.failure = fail;
        return f;
    }
    onlyKeys(j, place, {"currentProfiles", "enabled", "rules"});
    if (j.contains("currentProfiles")) {
        // The upper bound is the largest signed 32-bit value, so the cast cannot turn the mask
        // negative.
        f.currentProfiles = static_cast<std::int32_t>(
            integer(j["currentProfiles"], place + "/currentProfiles", 0, 0x7FFFFFFF));
    }
    if (j.contains("enabled")) {
        const json& en = j["enabled"];
        expectObject(en, place + "/enabled");
        checkCount(en, place + "/enabled", limits::kFirewallProfiles);
        for (const auto& [bit, on] : en.items()) {
            const std::string bp = place + "/enabled/" + escapeToken(bit);
            int b = 0;
            try {
                std::size_t used = 0;
                b = std::stoi(bit, &used);
                // stoi stops quietly at the first character it cannot use: "2x" gives 2 with used
                // at 1, while the size is 2. The throw sends such keys to the same handler as text
                // without digits and numbers too large for int.
                if (used != bit.size()) {
                    throw std::invalid_argument(bit);
                }
            } catch (const std::exception&) {
                throw DescriptionError(bp, "expected a profile bit (1, 2 or 4)");
            }
            // Each entry goes into one of two maps, so whoever asks for a profile has to look in
            // enabledErrors as well as in enabled.
            if (auto e = errorOf(on, bp)) {
                f.enabledErrors[b] = *e;
            } else {
                f.enabled[b] = boolean(on, bp);
            }
        }
    }
    if (j.contains("rules")) {
        const json& rules = j["rules"];
        expectArray(rules, place + "/rules");
        checkCount(rules, place + "/rules", limits::kFirewallRules);
        f.rules.reserve(rules.size());
        // These lambdas give the field readers the (value, place) form that prop calls and fix the
        // limit for each kind. Port lists have a limit of their own.
        auto asText = [](const json& v, const std::string& p) {
            return wtext(v, p, limits::kFirewallRuleText);
        };
        auto asPorts = [](const json& v, const std::string& p) {
            return wtext(v, p, limits::kFirewallPorts);
        };
        auto asInt = [](const json& v, const std::string& p) {
            return static_cast<std::int32_t>(integer(v, p, INT32_MIN, INT32_MAX));
        };
        auto asBool = [](const json& v, const std::string& p) { return boolean(v, p); };
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const std::string rp = place + "/rules/" + std::to_string(i);
            const json& rule = rules[i];
            FirewallRule r;
            // A failing element stays in the list at its position with all properties Absent, so
            // the enumeration keeps its count and order. Consumers should test elementError before
            // looking at the properties.
            if (auto e = errorOf(rule, rp)) {
                r.elementError = *e;
                f.rules.push_back(std::move(r));
                continue;
            }
            expectObject(rule, rp);
            onlyKeys(rule, rp,
                     {"name", "enabled", "action", "applicationName", "protocol", "localPorts", "remotePorts",
                      "profiles", "direction"});
            // No property is required: a rule of {} is accepted and has all nine of them Absent.
            r.name = prop<std::wstring>(rule, "name", rp, asText);
            r.enabled = prop<bool>(rule, "enabled", rp, asBool);
            r.action = prop<std::int32_t>(rule, "action", rp, asInt);
            r.applicationName = prop<std::wstring>(rule, "applicationName", rp, asText);
            r.protocol = prop<std::int32_t>(rule, "protocol", rp, asInt);
            r.localPorts = prop<std::wstring>(rule, "localPorts", rp, asPorts);
            r.remotePorts = prop<std::wstring>(rule, "remotePorts", rp, asPorts);
            r.profiles = prop<std::int32_t>(rule, "profiles", rp, asInt);
            r.direction = prop<std::int32_t>(rule, "direction", rp, asInt);
            f.rules.push_back(std::move(r));
        }
    }
    return f;
}

namespace {

// Accepts text or a number and returns the signed 32-bit form that Windows uses. "0x8004100E" is
// 2147749902 unsigned and comes back as -2147217394.
std::int32_t hresult(const json& j, const std::string& place) {
    if (j.is_string()) {
        const std::string text = j.get<std::string>();
        try {
            std::size_t used = 0;
            // Base 0 lets the prefix decide: 0x for hexadecimal, a leading 0 for octal, otherwise
            // decimal. A text of "-1" wraps to a huge unsigned value and fails the range test
            // below.
            const unsigned long long v = std::stoull(text, &used, 0);
            // Trailing characters and values beyond 32 bits fall through to the throw after the
            // handler. Exceptions from stoull are swallowed for the same reason, so all bad texts
            // get one message.
            if (used == text.size() && v <= 0xFFFFFFFFULL) {
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
            }
        } catch (const std::exception&) {
        }
        throw DescriptionError(place, "expected an HRESULT such as \"0x8004100E\"");
    }
    // Going through the unsigned type makes -1 and 4294967295 the same code.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(integer(j, place, INT32_MIN, 0xFFFFFFFFLL)));
}

// A step or a fetch that fails answers with a failure code: one with the severity bit set.
// A success code there would claim a failure while handing out no object.
std::int32_t failureHresult(const json& j, const std::string& place) {
    const std::int32_t hr = hresult(j, place);
    // The severity bit is the sign bit here, so a failure is any negative value: 0x80070005
    // passes, while 0 and 1 are refused.
    if (hr >= 0) {
        throw DescriptionError(place,
                               "expected a failure HRESULT (0x80000000 to 0xFFFFFFFF), not a success code");
    }
    return hr;
}

} // namespace

// A failure of the whole query returns early with an empty product list, so failure has to be
// tested before an empty list is read as no antivirus installed.
SecurityCenter readSecurityCenter(const json& j, const std::string& place) {
    SecurityCenter s;
    expectObject(j, place);
    if (j.contains("$error")) {
        const json& e = j["$error"];
        if (j.size() != 1 || !e.is_object()) {
            throw DescriptionError(place + "/$error", "expected {\"step\": ..., \"hresult\": ...}");
        }
        onlyKeys(e, place + "/$error", {"step", "hresult"});
        SecurityCenterFailure fail;
        fail.step = e.contains("step") ? str(e["step"], place + "/$error/step") : "";
        static const char* kSteps[] = {"initialize", "security", "locator", "connect", "blanket", "query"};
        if (std::find(std::begin(kSteps), std::end(kSteps), fail.step) == std::end(kSteps)) {
            throw DescriptionError(place + "/$error/step", "unknown step \"" + shown(fail.step) + "\"");
        }
        // Required, unlike the firewall's code: a default of 0 would be a success code, which
        // failureHresult refuses.
        if (!e.contains("hresult")) {
            throw DescriptionError(place + "/$error", "missing \"hresult\"");
        }
        fail.hresult = failureHresult(e["hresult"], place + "/$error/hresult");
        s.failure = fail;
        return s;
    }
    onlyKeys(j, place, {"antivirusProducts"});
    if (j.contains("antivirusProducts")) {
        const json& list = j["antivirusProducts"];
        expectArray(list, place + "/antivirusProducts");
        checkCount(list, place + "/antivirusProducts", limits::kAntivirusProducts);
        s.products.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string p = place + "/antivirusProducts/" + std::to_string(i);
            AntivirusEntry a;
            const json& item = list[i];
            // Read through failureHresult and not errorOf, so the code may be written as
            // hexadecimal text and has to be a failure.
            if (item.is_object() && item.contains("$error")) {
                a.fetchError = failureHresult(item["$error"], p + "/$error");
            } else {
                expectObject(item, p);
                onlyKeys(item, p, {"displayName", "instanceGuid"});
                // Missing and null both leave the optional unset, which stays distinct from a name
                // that is present but empty.
                if (item.contains("displayName") && !item["displayName"].is_null())
                    a.displayName =
                        wtext(item["displayName"], p + "/displayName", limits::kSecurityCenterText);
                if (item.contains("instanceGuid") && !item["instanceGuid"].is_null())
                    a.instanceGuid =
                        wtext(item["instanceGuid"], p + "/instanceGuid", limits::kSecurityCenterText);
            }
            // Products that failed to fetch are kept too, so positions in the list match the
            // description.
            s.products.push_back(std::move(a));
        }
    }
    return s;
}

} // namespace machine::detail
