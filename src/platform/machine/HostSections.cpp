/*
 * Turns the registry, service, UDP listener, process, adapter and drive sections of a parsed JSON
 * description into plain structures. The readers share no state and can run in any order. Each
 * carries a place, a slash-separated path that grows as it descends into the JSON, so that a
 * thrown DescriptionError names the exact spot. Where a section or an entry may stand for a
 * failing read, errorOf is asked first and its code is stored instead of data. The first problem
 * throws, so a caller never receives a half-filled result.
 */
#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/machine/DescriptionFields.h"
#include "platform/win/TextConvert.h"

// Registry, services, UDP listeners, processes, adapters and drives.
namespace machine::detail {

namespace {

// The longest text a value holds: its UTF-16 units and terminator fill the value's data.
constexpr std::size_t kLongestStoredText = limits::kRegistryValueData / 2 - 1;

// Shared by the REG_MULTI_SZ and REG_BINARY branches, so both report the same limit in the same
// words.
std::string dataTooLarge() {
    return "value data too large (more than " + std::to_string(limits::kRegistryValueData) + " bytes)";
}

// Each name of a key path (between separators) and the number of names.
void checkKeyPath(const std::string& path, const std::string& place) {
    std::size_t depth = 0;
    std::size_t start = 0;
    // The last name ends at path.size(), which moves start one past it and stops the loop. For
    // "A\B" (size 3) end is 1 and then 3, start is 2 and then 4. An empty path makes one pass and
    // counts no name.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) {
            end = path.size();
        }
        // Empty names from leading, doubled or trailing separators are neither checked nor
        // counted, so "A\\B/" has a depth of 2.
        if (end > start) {
            ++depth;
            checkName(path.substr(start, end - start), place, limits::kRegistryKeyName);
        }
        start = end + 1;
    }
    // Tested after the loop, so a bad name anywhere in the path is reported before the depth is.
    if (depth > limits::kRegistryKeyDepth) {
        throw DescriptionError(place, "key path too deep (more than " +
                                          std::to_string(limits::kRegistryKeyDepth) + " names)");
    }
}

} // namespace

// Builds the raw bytes that a registry query would hand back, so later code need not know the JSON
// form. An error node ends the work at once and leaves type 0 and no bytes, so callers have to
// look at error before type. For the text and binary types missing data means an empty value; the
// two number types pass it on to their number readers without a default.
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
    // A missing "data" becomes a JSON null here, so the branches below treat an absent member and
    // an explicit null alike.
    const json data = j.contains("data") ? j["data"] : json();
    if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
        v.type = type == "REG_SZ" ? 1 : 2;
        // The length cap leaves room for the terminator, which the true argument asks for and
        // which counts as part of the stored data.
        v.bytes = utf16(data.is_null() ? std::wstring() : wtext(data, dplace, kLongestStoredText), true);
    } else if (type == "REG_MULTI_SZ") {
        v.type = 7;
        if (!data.is_null()) {
            expectArray(data, dplace);
            for (std::size_t i = 0; i < data.size(); ++i) {
                const std::string part = dplace + "/" + std::to_string(i);
                // Each string brings its own terminator and the list is closed by one more after
                // the loop. ["a","b"] becomes 61 00 00 00 62 00 00 00 00 00, ten bytes; an empty
                // list is just the two closing zero bytes.
                auto bytes = utf16(wtext(data[i], part, kLongestStoredText), true);
                v.bytes.insert(v.bytes.end(), bytes.begin(), bytes.end());
                // The 2 reserves space for the closing terminator that is still to come. Testing
                // after every string names the one that crossed the limit and keeps the buffer
                // from growing far past it.
                if (v.bytes.size() + 2 > limits::kRegistryValueData) {
                    throw DescriptionError(part, dataTooLarge());
                }
            }
        }
        v.bytes.push_back(0);
        v.bytes.push_back(0);
    } else if (type == "REG_DWORD") {
        v.type = 4;
        const DWORD d = dword(data, dplace);
        for (int i = 0; i < 4; ++i) {
            // Low byte first, as Windows stores it: 0x12345678 is pushed as 78 56 34 12.
            v.bytes.push_back(static_cast<std::uint8_t>((d >> (8 * i)) & 0xFF));
        }
    } else if (type == "REG_QWORD") {
        v.type = 11;
        // The accepted range is 0 to INT64_MAX, so the cast to unsigned never changes the number.
        // Values with the top bit set cannot be written in a description.
        const auto q = static_cast<std::uint64_t>(integer(data, dplace, 0, INT64_MAX));
        for (int i = 0; i < 8; ++i) {
            v.bytes.push_back(static_cast<std::uint8_t>((q >> (8 * i)) & 0xFF));
        }
    } else if (type == "REG_BINARY") {
        v.type = 3;
        if (!data.is_null()) {
            expectArray(data, dplace);
            // One array element is one byte, so the element count can be held against the byte
            // limit before anything is converted.
            if (data.size() > limits::kRegistryValueData) {
                throw DescriptionError(dplace, dataTooLarge());
            }
            for (std::size_t i = 0; i < data.size(); ++i) {
                v.bytes.push_back(
                    static_cast<std::uint8_t>(integer(data[i], dplace + "/" + std::to_string(i), 0, 255)));
            }
        }
    } else {
        // Type names are compared exactly, so a lower-case "reg_sz" ends here as well.
        throw DescriptionError(place + "/type", "unknown registry type \"" + shown(type) + "\"");
    }
    return v;
}

// Walks three levels: root, key path, value name. Paths and value names are stored lower-cased
// because Windows ignores their case, so a lookup must lower its argument in the same way. Both
// counters run across all roots, which makes the limits apply to the whole description and not to
// each root.
Registry readRegistry(const json& j, const std::string& place) {
    expectObject(j, place);
    Registry r;
    std::size_t keyCount = 0;
    std::size_t valueCount = 0;
    for (const auto& [root, keys] : j.items()) {
        const std::string rplace = place + "/" + escapeToken(root);
        checkName(root, rplace, limits::kRegistryKeyName);
        expectObject(keys, rplace);
        // The whole root is counted before its first key is read, so an oversized one is refused
        // without building its entries.
        keyCount += keys.size();
        if (keyCount > limits::kRegistryKeys) {
            throw DescriptionError(rplace, "too many registry keys (more than " +
                                               std::to_string(limits::kRegistryKeys) +
                                               " in the description)");
        }
        // The root keeps its written spelling, unlike the paths below it. Its entry is created
        // even when it holds no keys.
        auto& rootMap = r.roots[win::Widen(root)];
        for (const auto& [path, key] : keys.items()) {
            const std::string kplace = rplace + "/" + escapeToken(path);
            checkKeyPath(path, kplace);
            RegistryKey k;
            // A key that fails to open has no values and adds nothing to the value count.
            if (auto e = errorOf(key, kplace)) {
                k.error = static_cast<DWORD>(*e);
            } else {
                expectObject(key, kplace);
                valueCount += key.size();
                if (valueCount > limits::kRegistryValues) {
                    throw DescriptionError(kplace, "too many registry values (more than " +
                                                       std::to_string(limits::kRegistryValues) +
                                                       " in the description)");
                }
                for (const auto& [name, value] : key.items()) {
                    checkName(name, kplace + "/" + escapeToken(name), limits::kRegistryValueName);
                    // Names that differ only in case fold into one entry, and the one visited
                    // later replaces the earlier one. Both still count towards the limit.
                    k.values[lowered(win::Widen(name))] =
                        readRegistryValue(value, kplace + "/" + escapeToken(name));
                }
            }
            // Paths that fold together are replaced as a whole; their values are not merged.
            rootMap[lowered(win::Widen(path))] = std::move(k);
        }
    }
    return r;
}

// Takes the document root and not a section, because two members feed one result: "serviceManager"
// and "services". Either may stand alone, so a manager error can exist beside an empty service
// map.
Services readServices(const json& root) {
    Services s;
    if (root.contains("serviceManager")) {
        const json& mgr = root["serviceManager"];
        auto e = errorOf(mgr, "/serviceManager");
        // This member exists only to describe a failure, so anything other than an error node is
        // refused.
        if (!e) {
            throw DescriptionError("/serviceManager", "expected {\"$error\": N}");
        }
        s.managerError = static_cast<DWORD>(*e);
    }
    if (root.contains("services")) {
        const json& j = root["services"];
        expectObject(j, "/services");
        checkCount(j, "/services", limits::kServices);
        for (const auto& [name, entry] : j.items()) {
            const std::string place = "/services/" + escapeToken(name);
            checkName(name, place, limits::kServiceName);
            Service svc;
            svc.name = win::Widen(name);
            // With openError set, state keeps its default of Stopped and means nothing, so
            // openError has to be tested first.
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
                    throw DescriptionError(place + "/state",
                                           "unknown service state \"" + shown(state) + "\"");
                }
                svc.state = it->second;
                // A query error comes in addition to the state, which stays required and is stored
                // too. It is a plain number, not an error node.
                if (entry.contains("queryError")) {
                    svc.queryError = dword(entry["queryError"], place + "/queryError");
                }
            }
            // The map key is computed before the assignment moves anything out of svc, so svc.name
            // is still whole when it is lowered. The entry itself keeps the written spelling.
            s.services[lowered(svc.name)] = std::move(svc);
        }
    }
    return s;
}

// An error node gives a table with a code and no rows, which differs from an empty array: that is
// a table read successfully with nobody listening. Rows keep their order, and duplicates are not
// removed.
UdpTable readUdp(const json& j, const std::string& place) {
    UdpTable t;
    if (auto e = errorOf(j, place)) {
        t.error = static_cast<DWORD>(*e);
        return t;
    }
    expectArray(j, place);
    checkCount(j, place, limits::kUdpListeners);
    t.rows.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        const std::string p = place + "/" + std::to_string(i);
        const json& row = j[i];
        expectObject(row, p);
        onlyKeys(row, p, {"address", "port", "pid"});
        UdpListener l;
        // Only the address has a default, the wildcard for all interfaces; port and pid are
        // required just below.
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

// The list as a whole has no error form; only the image path of a single process can fail.
// Repeated pids are accepted, and MachineDescription::findProcess then returns the first.
std::vector<Process> readProcesses(const json& j, const std::string& place) {
    expectArray(j, place);
    checkCount(j, place, limits::kProcesses);
    std::vector<Process> list;
    list.reserve(j.size());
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
        // Three outcomes are told apart: null or absent means the process cannot be opened, an
        // error node means it opens but the name query fails, and text is the path itself. The two
        // failure cases leave imagePath empty.
        if (image.is_null()) {
            proc.canOpen = false;
        } else if (auto e = errorOf(image, p + "/imagePath")) {
            proc.queryError = static_cast<DWORD>(*e);
        } else {
            proc.imagePath = wtext(image, p + "/imagePath", limits::kImagePath);
        }
        list.push_back(std::move(proc));
    }
    return list;
}

// Members missing from a row leave the defaults of Adapter and UnicastAddress in force. A row of
// {} is thus an adapter of type 6 with operStatus 1 and no addresses, and changing a default in
// the header changes what short descriptions mean.
Adapters readAdapters(const json& j, const std::string& place) {
    Adapters a;
    if (auto e = errorOf(j, place)) {
        a.error = static_cast<DWORD>(*e);
        return a;
    }
    expectArray(j, place);
    checkCount(j, place, limits::kAdapters);
    a.list.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        const std::string p = place + "/" + std::to_string(i);
        const json& row = j[i];
        expectObject(row, p);
        onlyKeys(row, p,
                 {"name", "friendlyName", "description", "type", "operStatus", "ipv4Metric", "flags",
                  "connectionType", "tunnelType", "dhcpEnabled", "dhcpServer", "unicast"});
        Adapter ad;
        if (row.contains("name"))
            ad.name = text(row["name"], p + "/name", limits::kAdapterText);
        if (row.contains("friendlyName"))
            ad.friendlyName = wtext(row["friendlyName"], p + "/friendlyName", limits::kAdapterText);
        if (row.contains("description"))
            ad.description = wtext(row["description"], p + "/description", limits::kAdapterText);
        if (row.contains("type"))
            ad.type = dword(row["type"], p + "/type");
        if (row.contains("operStatus"))
            ad.operStatus = static_cast<std::int32_t>(integer(row["operStatus"], p + "/operStatus", 0, 7));
        if (row.contains("ipv4Metric"))
            ad.ipv4Metric = dword(row["ipv4Metric"], p + "/ipv4Metric");
        if (row.contains("flags"))
            ad.flags = dword(row["flags"], p + "/flags");
        if (row.contains("connectionType"))
            ad.connectionType = dword(row["connectionType"], p + "/connectionType");
        if (row.contains("tunnelType"))
            ad.tunnelType = dword(row["tunnelType"], p + "/tunnelType");
        if (row.contains("dhcpEnabled"))
            ad.dhcpEnabled = boolean(row["dhcpEnabled"], p + "/dhcpEnabled");
        // An explicit null is accepted here and leaves the string empty, which stands for no known
        // DHCP server.
        if (row.contains("dhcpServer") && !row["dhcpServer"].is_null())
            ad.dhcpServer = ipv4(row["dhcpServer"], p + "/dhcpServer");
        if (row.contains("unicast")) {
            const json& uni = row["unicast"];
            expectArray(uni, p + "/unicast");
            // The limit holds for each adapter separately, not for the sum over all of them.
            checkCount(uni, p + "/unicast", limits::kUnicastAddresses);
            for (std::size_t k = 0; k < uni.size(); ++k) {
                const std::string up = p + "/unicast/" + std::to_string(k);
                expectObject(uni[k], up);
                onlyKeys(uni[k], up, {"address", "mask", "flags", "dadState", "prefixOrigin"});
                UnicastAddress u;
                if (!uni[k].contains("address")) {
                    throw DescriptionError(up, "missing \"address\"");
                }
                u.address = ipv4(uni[k]["address"], up + "/address");
                // Without a mask the address is taken to lie in a /24 network.
                u.mask = uni[k].contains("mask") ? ipv4(uni[k]["mask"], up + "/mask") : "255.255.255.0";
                if (uni[k].contains("flags"))
                    u.flags = dword(uni[k]["flags"], up + "/flags");
                if (uni[k].contains("dadState"))
                    u.dadState =
                        static_cast<std::int32_t>(integer(uni[k]["dadState"], up + "/dadState", 0, 255));
                if (uni[k].contains("prefixOrigin"))
                    u.prefixOrigin = static_cast<std::int32_t>(
                        integer(uni[k]["prefixOrigin"], up + "/prefixOrigin", 0, 255));
                ad.unicast.push_back(u);
            }
        }
        a.list.push_back(std::move(ad));
    }
    return a;
}

// Maps upper-case drive letters to host folders. "c", "C" and "C:" all give the key L'C', and the
// one visited later wins. Folders are not required to exist, since nothing here looks at the disk.
std::map<wchar_t, std::filesystem::path> readDrives(const json& j, const std::string& place,
                                                    const std::filesystem::path& base) {
    expectObject(j, place);
    std::map<wchar_t, std::filesystem::path> drives;
    for (const auto& [letter, folder] : j.items()) {
        const std::string p = place + "/" + escapeToken(letter);
        std::string l = letter;
        // Drops the colon of a form such as "c:". A longer form such as "c:\" keeps its three
        // characters and fails the next test.
        if (l.size() == 2 && l[1] == ':') {
            l.resize(1);
        }
        // The cast matters because isalpha is undefined for negative char values, which bytes
        // above 127 can be. A non-ASCII letter in UTF-8 takes several bytes and already fails the
        // size test.
        if (l.size() != 1 || !std::isalpha(static_cast<unsigned char>(l[0]))) {
            throw DescriptionError(p, "expected a drive letter");
        }
        std::filesystem::path hostFolder = text(folder, p, limits::kHostFolder);
        if (hostFolder.is_relative()) {
            hostFolder = base / hostFolder;
        }
        // Normalising is purely textual and follows no symbolic links: base "/data/pc" with folder
        // "x/../c" gives "/data/pc/c".
        drives[static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(l[0])))] =
            hostFolder.lexically_normal();
    }
    return drives;
}

} // namespace machine::detail
