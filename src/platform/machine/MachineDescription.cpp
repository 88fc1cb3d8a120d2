#include "platform/machine/MachineDescription.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/win/TextConvert.h"

namespace machine {

namespace {

using nlohmann::json;

// A problem at one place of the description.
struct DescriptionError : std::runtime_error {
    DescriptionError(const std::string& place, const std::string& problem)
        : std::runtime_error(place + ": " + problem) {}
};

std::wstring lowered(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

std::string escapeToken(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

class Reader {
public:
    explicit Reader(std::filesystem::path base) : base_(std::move(base)) {}

    std::shared_ptr<MachineDescription> read(const json& root) {
        auto m = std::make_shared<MachineDescription>();
        expectObject(root, "");
        static const char* kKnown[] = {"registry",   "services", "serviceManager", "udpListeners",
                                       "processes",  "adapters", "firewall",       "securityCenter",
                                       "drives",     "comment"};
        for (const auto& [key, value] : root.items()) {
            if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
                throw DescriptionError("/" + escapeToken(key), "unknown member");
            }
            (void)value;
        }
        if (root.contains("registry")) {
            m->registry = readRegistry(root["registry"], "/registry");
        }
        if (root.contains("services") || root.contains("serviceManager")) {
            m->services = readServices(root);
        }
        if (root.contains("udpListeners")) {
            m->udpListeners = readUdp(root["udpListeners"], "/udpListeners");
        }
        if (root.contains("processes")) {
            m->processes = readProcesses(root["processes"], "/processes");
        }
        if (root.contains("adapters")) {
            m->adapters = readAdapters(root["adapters"], "/adapters");
        }
        if (root.contains("firewall")) {
            m->firewall = readFirewall(root["firewall"], "/firewall");
        }
        if (root.contains("securityCenter")) {
            m->securityCenter = readSecurityCenter(root["securityCenter"], "/securityCenter");
        }
        if (root.contains("drives")) {
            m->drives = readDrives(root["drives"], "/drives");
        }
        return m;
    }

private:
    static void expectObject(const json& j, const std::string& place) {
        if (!j.is_object()) {
            throw DescriptionError(place.empty() ? "/" : place, "expected an object");
        }
    }
    static void expectArray(const json& j, const std::string& place) {
        if (!j.is_array()) {
            throw DescriptionError(place, "expected an array");
        }
    }
    static std::string str(const json& j, const std::string& place) {
        if (!j.is_string()) {
            throw DescriptionError(place, "expected a string");
        }
        return j.get<std::string>();
    }
    static std::wstring wstr(const json& j, const std::string& place) { return win::Widen(str(j, place)); }
    static std::int64_t integer(const json& j, const std::string& place, std::int64_t min, std::int64_t max) {
        if (!j.is_number_integer()) {
            throw DescriptionError(place, "expected a whole number");
        }
        const std::int64_t v = j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(max)
                                   ? max + 1
                                   : j.get<std::int64_t>();
        if (v < min || v > max) {
            throw DescriptionError(place, "number out of range (" + std::to_string(min) + " to " +
                                              std::to_string(max) + ")");
        }
        return v;
    }
    static DWORD dword(const json& j, const std::string& place) {
        return static_cast<DWORD>(integer(j, place, 0, 0xFFFFFFFFLL));
    }
    static bool boolean(const json& j, const std::string& place) {
        if (!j.is_boolean()) {
            throw DescriptionError(place, "expected true or false");
        }
        return j.get<bool>();
    }
    static std::string ipv4(const json& j, const std::string& place) {
        const std::string text = str(j, place);
        int parts = 0;
        std::size_t i = 0;
        while (i <= text.size()) {
            std::size_t k = i;
            int v = 0;
            while (k < text.size() && text[k] >= '0' && text[k] <= '9' && k - i < 3) {
                v = v * 10 + (text[k] - '0');
                ++k;
            }
            if (k == i || v > 255) {
                break;
            }
            ++parts;
            if (k == text.size()) {
                i = k + 1;
                break;
            }
            if (text[k] != '.') {
                parts = -1;
                break;
            }
            i = k + 1;
        }
        if (parts != 4 || i != text.size() + 1) {
            throw DescriptionError(place, "expected a dotted IPv4 address");
        }
        return text;
    }
    // {"$error": N} -> N
    static std::optional<std::int64_t> errorOf(const json& j, const std::string& place) {
        if (j.is_object() && j.contains("$error")) {
            if (j.size() != 1) {
                throw DescriptionError(place, "\"$error\" stands alone in its object");
            }
            return integer(j["$error"], place + "/$error", -0x80000000LL, 0xFFFFFFFFLL);
        }
        return std::nullopt;
    }
    static void onlyKeys(const json& j, const std::string& place, std::initializer_list<const char*> keys) {
        for (const auto& [key, value] : j.items()) {
            if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return key == k; }) == keys.end()) {
                throw DescriptionError(place + "/" + escapeToken(key), "unknown member");
            }
            (void)value;
        }
    }

    static std::vector<std::uint8_t> utf16(const std::wstring& text, bool terminator) {
        std::vector<std::uint8_t> bytes;
        auto put = [&](std::uint16_t u) {
            bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        };
        for (wchar_t wc : text) {
            auto cp = static_cast<std::uint32_t>(wc);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                put(static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
                put(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
            } else {
                put(static_cast<std::uint16_t>(cp));
            }
        }
        if (terminator) {
            put(0);
        }
        return bytes;
    }

    RegistryValue readRegistryValue(const json& j, const std::string& place) {
        RegistryValue v;
        if (auto e = errorOf(j, place)) {
            v.error = static_cast<DWORD>(*e);
            return v;
        }
        expectObject(j, place);
        onlyKeys(j, place, {"type", "data"});
        if (!j.contains("type")) {
            throw DescriptionError(place, "missing \"type\"");
        }
        const std::string type = str(j["type"], place + "/type");
        const std::string dplace = place + "/data";
        const json data = j.contains("data") ? j["data"] : json();
        if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
            v.type = type == "REG_SZ" ? 1 : 2;
            v.bytes = utf16(data.is_null() ? std::wstring() : wstr(data, dplace), true);
        } else if (type == "REG_MULTI_SZ") {
            v.type = 7;
            if (!data.is_null()) {
                expectArray(data, dplace);
                for (std::size_t i = 0; i < data.size(); ++i) {
                    auto part = utf16(wstr(data[i], dplace + "/" + std::to_string(i)), true);
                    v.bytes.insert(v.bytes.end(), part.begin(), part.end());
                }
            }
            v.bytes.push_back(0);
            v.bytes.push_back(0);
        } else if (type == "REG_DWORD") {
            v.type = 4;
            const DWORD d = dword(data, dplace);
            for (int i = 0; i < 4; ++i) {
                v.bytes.push_back(static_cast<std::uint8_t>((d >> (8 * i)) & 0xFF));
            }
        } else if (type == "REG_QWORD") {
            v.type = 11;
            const auto q = static_cast<std::uint64_t>(integer(data, dplace, 0, INT64_MAX));
            for (int i = 0; i < 8; ++i) {
                v.bytes.push_back(static_cast<std::uint8_t>((q >> (8 * i)) & 0xFF));
            }
        } else if (type == "REG_BINARY") {
            v.type = 3;
            if (!data.is_null()) {
                expectArray(data, dplace);
                for (std::size_t i = 0; i < data.size(); ++i) {
                    v.bytes.push_back(static_cast<std::uint8_t>(integer(data[i], dplace + "/" + std::to_string(i), 0, 255)));
                }
            }
        } else {
            throw DescriptionError(place + "/type", "unknown registry type \"" + type + "\"");
        }
        return v;
    }

    Registry readRegistry(const json& j, const std::string& place) {
        expectObject(j, place);
        Registry r;
        for (const auto& [root, keys] : j.items()) {
            const std::string rplace = place + "/" + escapeToken(root);
            expectObject(keys, rplace);
            auto& rootMap = r.roots[win::Widen(root)];
            for (const auto& [path, key] : keys.items()) {
                const std::string kplace = rplace + "/" + escapeToken(path);
                RegistryKey k;
                if (auto e = errorOf(key, kplace)) {
                    k.error = static_cast<DWORD>(*e);
                } else {
                    expectObject(key, kplace);
                    for (const auto& [name, value] : key.items()) {
                        k.values[lowered(win::Widen(name))] =
                            readRegistryValue(value, kplace + "/" + escapeToken(name));
                    }
                }
                rootMap[lowered(win::Widen(path))] = std::move(k);
            }
        }
        return r;
    }

    Services readServices(const json& root) {
        Services s;
        if (root.contains("serviceManager")) {
            const json& mgr = root["serviceManager"];
            auto e = errorOf(mgr, "/serviceManager");
            if (!e) {
                throw DescriptionError("/serviceManager", "expected {\"$error\": N}");
            }
            s.managerError = static_cast<DWORD>(*e);
        }
        if (root.contains("services")) {
            const json& j = root["services"];
            expectObject(j, "/services");
            for (const auto& [name, entry] : j.items()) {
                const std::string place = "/services/" + escapeToken(name);
                Service svc;
                svc.name = win::Widen(name);
                if (auto e = errorOf(entry, place)) {
                    svc.openError = static_cast<DWORD>(*e);
                } else {
                    expectObject(entry, place);
                    onlyKeys(entry, place, {"state", "queryError"});
                    if (!entry.contains("state")) {
                        throw DescriptionError(place, "missing \"state\"");
                    }
                    const std::string state = str(entry["state"], place + "/state");
                    static const std::pair<const char*, ServiceState> kStates[] = {
                        {"running", ServiceState::Running},
                        {"stopped", ServiceState::Stopped},
                        {"start-pending", ServiceState::StartPending},
                        {"stop-pending", ServiceState::StopPending},
                        {"continue-pending", ServiceState::ContinuePending},
                        {"pause-pending", ServiceState::PausePending},
                        {"paused", ServiceState::Paused}};
                    auto it = std::find_if(std::begin(kStates), std::end(kStates),
                                           [&](const auto& p) { return state == p.first; });
                    if (it == std::end(kStates)) {
                        throw DescriptionError(place + "/state", "unknown service state \"" + state + "\"");
                    }
                    svc.state = it->second;
                    if (entry.contains("queryError")) {
                        svc.queryError = dword(entry["queryError"], place + "/queryError");
                    }
                }
                s.services[lowered(svc.name)] = std::move(svc);
            }
        }
        return s;
    }

    UdpTable readUdp(const json& j, const std::string& place) {
        UdpTable t;
        if (auto e = errorOf(j, place)) {
            t.error = static_cast<DWORD>(*e);
            return t;
        }
        expectArray(j, place);
        for (std::size_t i = 0; i < j.size(); ++i) {
            const std::string p = place + "/" + std::to_string(i);
            const json& row = j[i];
            expectObject(row, p);
            onlyKeys(row, p, {"address", "port", "pid"});
            UdpListener l;
            l.address = row.contains("address") ? ipv4(row["address"], p + "/address") : "0.0.0.0";
            if (!row.contains("port") || !row.contains("pid")) {
                throw DescriptionError(p, "a listener needs \"port\" and \"pid\"");
            }
            l.port = static_cast<std::uint16_t>(integer(row["port"], p + "/port", 0, 65535));
            l.pid = dword(row["pid"], p + "/pid");
            t.rows.push_back(l);
        }
        return t;
    }

    std::vector<Process> readProcesses(const json& j, const std::string& place) {
        expectArray(j, place);
        std::vector<Process> list;
        for (std::size_t i = 0; i < j.size(); ++i) {
            const std::string p = place + "/" + std::to_string(i);
            const json& row = j[i];
            expectObject(row, p);
            onlyKeys(row, p, {"pid", "imagePath"});
            if (!row.contains("pid")) {
                throw DescriptionError(p, "missing \"pid\"");
            }
            Process proc;
            proc.pid = dword(row["pid"], p + "/pid");
            const json image = row.contains("imagePath") ? row["imagePath"] : json();
            if (image.is_null()) {
                proc.canOpen = false;
            } else if (auto e = errorOf(image, p + "/imagePath")) {
                proc.queryError = static_cast<DWORD>(*e);
            } else {
                proc.imagePath = wstr(image, p + "/imagePath");
            }
            list.push_back(std::move(proc));
        }
        return list;
    }

    Adapters readAdapters(const json& j, const std::string& place) {
        Adapters a;
        if (auto e = errorOf(j, place)) {
            a.error = static_cast<DWORD>(*e);
            return a;
        }
        expectArray(j, place);
        for (std::size_t i = 0; i < j.size(); ++i) {
            const std::string p = place + "/" + std::to_string(i);
            const json& row = j[i];
            expectObject(row, p);
            onlyKeys(row, p,
                     {"name", "friendlyName", "description", "type", "operStatus", "ipv4Metric", "flags",
                      "connectionType", "tunnelType", "dhcpEnabled", "dhcpServer", "unicast"});
            Adapter ad;
            if (row.contains("name")) ad.name = str(row["name"], p + "/name");
            if (row.contains("friendlyName")) ad.friendlyName = wstr(row["friendlyName"], p + "/friendlyName");
            if (row.contains("description")) ad.description = wstr(row["description"], p + "/description");
            if (row.contains("type")) ad.type = dword(row["type"], p + "/type");
            if (row.contains("operStatus"))
                ad.operStatus = static_cast<std::int32_t>(integer(row["operStatus"], p + "/operStatus", 0, 7));
            if (row.contains("ipv4Metric")) ad.ipv4Metric = dword(row["ipv4Metric"], p + "/ipv4Metric");
            if (row.contains("flags")) ad.flags = dword(row["flags"], p + "/flags");
            if (row.contains("connectionType")) ad.connectionType = dword(row["connectionType"], p + "/connectionType");
            if (row.contains("tunnelType")) ad.tunnelType = dword(row["tunnelType"], p + "/tunnelType");
            if (row.contains("dhcpEnabled")) ad.dhcpEnabled = boolean(row["dhcpEnabled"], p + "/dhcpEnabled");
            if (row.contains("dhcpServer") && !row["dhcpServer"].is_null())
                ad.dhcpServer = ipv4(row["dhcpServer"], p + "/dhcpServer");
            if (row.contains("unicast")) {
                const json& uni = row["unicast"];
                expectArray(uni, p + "/unicast");
                for (std::size_t k = 0; k < uni.size(); ++k) {
                    const std::string up = p + "/unicast/" + std::to_string(k);
                    expectObject(uni[k], up);
                    onlyKeys(uni[k], up, {"address", "mask", "flags", "dadState", "prefixOrigin"});
                    UnicastAddress u;
                    if (!uni[k].contains("address")) {
                        throw DescriptionError(up, "missing \"address\"");
                    }
                    u.address = ipv4(uni[k]["address"], up + "/address");
                    u.mask = uni[k].contains("mask") ? ipv4(uni[k]["mask"], up + "/mask") : "255.255.255.0";
                    if (uni[k].contains("flags")) u.flags = dword(uni[k]["flags"], up + "/flags");
                    if (uni[k].contains("dadState"))
                        u.dadState = static_cast<std::int32_t>(integer(uni[k]["dadState"], up + "/dadState", 0, 255));
                    if (uni[k].contains("prefixOrigin"))
                        u.prefixOrigin =
                            static_cast<std::int32_t>(integer(uni[k]["prefixOrigin"], up + "/prefixOrigin", 0, 255));
                    ad.unicast.push_back(u);
                }
            }
            a.list.push_back(std::move(ad));
        }
        return a;
    }

    template <typename T, typename Fn>
    static Property<T> prop(const json& rule, const char* key, const std::string& place, Fn convert) {
        Property<T> p;
        if (!rule.contains(key) || rule[key].is_null()) {
            return p;
        }
        const std::string pp = place + "/" + key;
        if (auto e = errorOf(rule[key], pp)) {
            p.state = Property<T>::State::Error;
            p.error = *e;
            return p;
        }
        p.state = Property<T>::State::Value;
        p.value = convert(rule[key], pp);
        return p;
    }

    Firewall readFirewall(const json& j, const std::string& place) {
        Firewall f;
        expectObject(j, place);
        if (j.contains("$error")) {
            if (j.size() != 1 || !j["$error"].is_object()) {
                throw DescriptionError(place + "/$error", "expected {\"step\": ..., \"code\": N}");
            }
            const json& e = j["$error"];
            onlyKeys(e, place + "/$error", {"step", "code"});
            FirewallFailure fail;
            fail.step = e.contains("step") ? str(e["step"], place + "/$error/step") : "";
            static const char* kSteps[] = {"initialize", "policy", "profiles", "rules", "count"};
            if (std::find(std::begin(kSteps), std::end(kSteps), fail.step) == std::end(kSteps)) {
                throw DescriptionError(place + "/$error/step", "unknown step \"" + fail.step + "\"");
            }
            fail.code = e.contains("code") ? integer(e["code"], place + "/$error/code", -0x80000000LL, 0xFFFFFFFFLL) : 0;
            f.failure = fail;
            return f;
        }
        onlyKeys(j, place, {"currentProfiles", "enabled", "rules"});
        if (j.contains("currentProfiles")) {
            f.currentProfiles = static_cast<std::int32_t>(integer(j["currentProfiles"], place + "/currentProfiles", 0, 0x7FFFFFFF));
        }
        if (j.contains("enabled")) {
            const json& en = j["enabled"];
            expectObject(en, place + "/enabled");
            for (const auto& [bit, on] : en.items()) {
                const std::string bp = place + "/enabled/" + escapeToken(bit);
                int b = 0;
                try {
                    std::size_t used = 0;
                    b = std::stoi(bit, &used);
                    if (used != bit.size()) {
                        throw std::invalid_argument(bit);
                    }
                } catch (const std::exception&) {
                    throw DescriptionError(bp, "expected a profile bit (1, 2 or 4)");
                }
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
            auto asText = [](const json& v, const std::string& p) { return wstr(v, p); };
            auto asInt = [](const json& v, const std::string& p) {
                return static_cast<std::int32_t>(integer(v, p, INT32_MIN, INT32_MAX));
            };
            auto asBool = [](const json& v, const std::string& p) { return boolean(v, p); };
            for (std::size_t i = 0; i < rules.size(); ++i) {
                const std::string rp = place + "/rules/" + std::to_string(i);
                const json& rule = rules[i];
                FirewallRule r;
                if (auto e = errorOf(rule, rp)) {
                    r.elementError = *e;
                    f.rules.push_back(std::move(r));
                    continue;
                }
                expectObject(rule, rp);
                onlyKeys(rule, rp,
                         {"name", "enabled", "action", "applicationName", "protocol", "localPorts", "remotePorts",
                          "profiles", "direction"});
                r.name = prop<std::wstring>(rule, "name", rp, asText);
                r.enabled = prop<bool>(rule, "enabled", rp, asBool);
                r.action = prop<std::int32_t>(rule, "action", rp, asInt);
                r.applicationName = prop<std::wstring>(rule, "applicationName", rp, asText);
                r.protocol = prop<std::int32_t>(rule, "protocol", rp, asInt);
                r.localPorts = prop<std::wstring>(rule, "localPorts", rp, asText);
                r.remotePorts = prop<std::wstring>(rule, "remotePorts", rp, asText);
                r.profiles = prop<std::int32_t>(rule, "profiles", rp, asInt);
                r.direction = prop<std::int32_t>(rule, "direction", rp, asInt);
                f.rules.push_back(std::move(r));
            }
        }
        return f;
    }

    static std::int32_t hresult(const json& j, const std::string& place) {
        if (j.is_string()) {
            const std::string text = j.get<std::string>();
            try {
                std::size_t used = 0;
                const unsigned long long v = std::stoull(text, &used, 0);
                if (used == text.size() && v <= 0xFFFFFFFFULL) {
                    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
                }
            } catch (const std::exception&) {
            }
            throw DescriptionError(place, "expected an HRESULT such as \"0x8004100E\"");
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(integer(j, place, INT32_MIN, 0xFFFFFFFFLL)));
    }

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
                throw DescriptionError(place + "/$error/step", "unknown step \"" + fail.step + "\"");
            }
            if (!e.contains("hresult")) {
                throw DescriptionError(place + "/$error", "missing \"hresult\"");
            }
            fail.hresult = hresult(e["hresult"], place + "/$error/hresult");
            s.failure = fail;
            return s;
        }
        onlyKeys(j, place, {"antivirusProducts"});
        if (j.contains("antivirusProducts")) {
            const json& list = j["antivirusProducts"];
            expectArray(list, place + "/antivirusProducts");
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string p = place + "/antivirusProducts/" + std::to_string(i);
                AntivirusEntry a;
                const json& item = list[i];
                if (item.is_object() && item.contains("$error")) {
                    a.fetchError = hresult(item["$error"], p + "/$error");
                } else {
                    expectObject(item, p);
                    onlyKeys(item, p, {"displayName", "instanceGuid"});
                    if (item.contains("displayName") && !item["displayName"].is_null())
                        a.displayName = wstr(item["displayName"], p + "/displayName");
                    if (item.contains("instanceGuid") && !item["instanceGuid"].is_null())
                        a.instanceGuid = wstr(item["instanceGuid"], p + "/instanceGuid");
                }
                s.products.push_back(std::move(a));
            }
        }
        return s;
    }

    std::map<wchar_t, std::filesystem::path> readDrives(const json& j, const std::string& place) {
        expectObject(j, place);
        std::map<wchar_t, std::filesystem::path> drives;
        for (const auto& [letter, folder] : j.items()) {
            const std::string p = place + "/" + escapeToken(letter);
            std::string l = letter;
            if (l.size() == 2 && l[1] == ':') {
                l.resize(1);
            }
            if (l.size() != 1 || !std::isalpha(static_cast<unsigned char>(l[0]))) {
                throw DescriptionError(p, "expected a drive letter");
            }
            std::filesystem::path hostFolder = str(folder, p);
            if (hostFolder.is_relative()) {
                hostFolder = base_ / hostFolder;
            }
            drives[static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(l[0])))] =
                hostFolder.lexically_normal();
        }
        return drives;
    }

    std::filesystem::path base_;
};

std::string lineAndColumn(const std::string& text, std::size_t byte) {
    std::size_t line = 1;
    std::size_t col = 1;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

std::mutex& currentLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const MachineDescription>& currentSlot() {
    static std::shared_ptr<const MachineDescription> slot;
    return slot;
}

} // namespace

const Process* MachineDescription::findProcess(DWORD pid) const {
    if (!processes) {
        return nullptr;
    }
    for (const Process& p : *processes) {
        if (p.pid == pid) {
            return &p;
        }
    }
    return nullptr;
}

LoadResult ParseMachineDescription(const std::string& text, const std::filesystem::path& baseFolder,
                                   const std::string& sourceName) {
    LoadResult result;
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        result.error = sourceName + ": " + lineAndColumn(text, e.byte > 0 ? e.byte - 1 : 0) +
                       ": not valid JSON (" + e.what() + ")";
        return result;
    }
    try {
        auto m = Reader(baseFolder).read(root);
        m->file = sourceName == "<memory>" ? std::filesystem::path() : std::filesystem::path(sourceName);
        result.machine = std::move(m);
    } catch (const DescriptionError& e) {
        result.error = sourceName + ": " + e.what();
    } catch (const std::exception& e) {
        result.error = sourceName + ": " + e.what();
    }
    return result;
}

LoadResult LoadMachineDescription(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        LoadResult r;
        r.error = file.string() + ": cannot be opened";
        return r;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) {
        absolute = file;
    }
    return ParseMachineDescription(buffer.str(), absolute.parent_path(), file.string());
}

std::shared_ptr<const MachineDescription> CurrentMachine() {
    std::lock_guard guard(currentLock());
    return currentSlot();
}

void SetCurrentMachine(std::shared_ptr<const MachineDescription> machine) {
    std::lock_guard guard(currentLock());
    currentSlot() = std::move(machine);
}

std::optional<std::string> LoadMachineFromEnvironment() {
    const char* path = std::getenv("BWR_MACHINE");
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    LoadResult r = LoadMachineDescription(path);
    if (!r.machine) {
        return r.error;
    }
    SetCurrentMachine(std::move(r.machine));
    return std::nullopt;
}

MachineOverride::MachineOverride(std::shared_ptr<const MachineDescription> machine) : previous_(CurrentMachine()) {
    SetCurrentMachine(std::move(machine));
}

MachineOverride::~MachineOverride() { SetCurrentMachine(std::move(previous_)); }

} // namespace machine
