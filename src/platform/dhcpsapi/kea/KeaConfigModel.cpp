/*
 * Reads a Kea DHCPv4 configuration held as JSON and turns its entries into the terms the Windows
 * side works with: network addresses, option texts, marked classes and PXE architectures. The
 * functions keep no state between calls, and input of the wrong shape gives an empty result
 * instead of an exception in the lookups. Pointers they return lead into the caller's JSON, so
 * they hold only while that JSON lives and its arrays are not changed. Class tests are not parsed:
 * their literals are extracted and compared, which recognises the common shapes only. The
 * canonical forms at the end are copies made for comparing and never touch the configuration
 * itself.
 */
#include "platform/dhcpsapi/kea/KeaConfigModel.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <cstdio>

namespace dhcpsapi::kea {

namespace {

// A template so that the const and the mutable AllSubnets share one walk. It stores addresses of
// array elements, so adding or removing a subnet afterwards can leave the collected pointers
// dangling.
template <typename Json, typename Out> void collectSubnets(Json& dhcp4, Out& out) {
    if (auto it = dhcp4.find("subnet4"); it != dhcp4.end() && it->is_array()) {
        for (auto& subnet : *it) {
            if (subnet.is_object()) {
                out.push_back(&subnet);
            }
        }
    }
    if (auto it = dhcp4.find("shared-networks"); it != dhcp4.end() && it->is_array()) {
        for (auto& network : *it) {
            if (!network.is_object()) {
                continue;
            }
            if (auto sub = network.find("subnet4"); sub != network.end() && sub->is_array()) {
                for (auto& subnet : *sub) {
                    if (subnet.is_object()) {
                        out.push_back(&subnet);
                    }
                }
            }
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Bytes of hex digits, ignoring the separators Kea accepts; nothing when not hex.
std::optional<std::string> hexBytes(std::string_view text) {
    // Separators are dropped before the digits are paired. An odd count gets a leading zero, so
    // "7" becomes the single byte 0x07 and "123" becomes 0x01 0x23. Empty input gives an empty
    // byte string, which is not the same as the failure result.
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '\t') {
            continue;
        }
        if (hexValue(c) < 0) {
            return std::nullopt;
        }
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0) {
        digits.insert(digits.begin(), '0');
    }
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<char>(hexValue(digits[i]) * 16 + hexValue(digits[i + 1])));
    }
    return bytes;
}

// The quoted and hex literals of a test expression, decoded.
std::vector<std::string> literals(std::string_view test) {
    // Scans once from left to right and keeps the literals in the order they appear, since callers
    // take the first that fits. A quoted text is skipped as a whole, so a "0x" inside it is not
    // read as hex. A quote that is never closed ends the scan with what was found so far.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < test.size(); ++i) {
        if (test[i] == '\'') {
            const std::size_t end = test.find('\'', i + 1);
            if (end == std::string_view::npos) {
                break;
            }
            out.emplace_back(test.substr(i + 1, end - i - 1));
            // Stops on the closing quote; the loop's increment then steps past it, so it cannot be
            // taken for the opening of another literal.
            i = end;
        } else if (test[i] == '0' && i + 1 < test.size() && (test[i + 1] == 'x' || test[i + 1] == 'X') &&
                   (i == 0 || !std::isalnum(static_cast<unsigned char>(test[i - 1])))) {
            std::size_t end = i + 2;
            while (end < test.size() && hexValue(test[end]) >= 0) {
                ++end;
            }
            if (auto bytes = hexBytes(test.substr(i + 2, end - i - 2)); bytes && !bytes->empty()) {
                out.push_back(*bytes);
            }
            // One before the end of the digits, because the loop's increment moves on to the first
            // character after them.
            i = end - 1;
        }
    }
    return out;
}

constexpr std::string_view kArchPrefix = "PXEClient:Arch:";

// Pads the number to five digits: 7 gives "PXEClient:Arch:00007", which is 20 characters. That
// length is what the 20-character cuts elsewhere rely on. The largest 32-bit number has ten digits
// and still fits the buffer.
std::string archPrefix(unsigned arch) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "PXEClient:Arch:%05u", arch);
    return buffer;
}

// Edits the entry in place, so callers pass a copy. The name is dropped only once a code is there,
// which makes an entry written by name equal to one written by code. An entry whose name
// OptionCode does not know keeps it, as nothing else would identify the option.
void canonicalOption(json& entry) {
    if (!entry.is_object()) {
        return;
    }
    if (!entry.contains("space")) {
        entry["space"] = "dhcp4";
    }
    if (!entry.contains("csv-format")) {
        entry["csv-format"] = true;
    }
    if (!entry.contains("always-send")) {
        entry["always-send"] = false;
    }
    if (!entry.contains("code")) {
        if (auto code = OptionCode(entry)) {
            entry["code"] = *code;
        }
    }
    if (entry.contains("code")) {
        entry.erase("name");
    }
}

} // namespace

std::string AddressText(DhcpIpAddress address) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return buffer;
}

std::optional<DhcpIpAddress> SubnetNetwork(std::string_view subnetText) {
    const std::size_t slash = subnetText.find('/');
    // Without a slash the position is npos and the whole text is the address, which then counts as
    // a /32.
    const std::string address(subnetText.substr(0, slash));
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    unsigned length = 32;
    if (slash != std::string_view::npos) {
        const std::string lengthText(subnetText.substr(slash + 1));
        char* end = nullptr;
        const unsigned long value = std::strtoul(lengthText.c_str(), &end, 10);
        if (lengthText.empty() || *end != '\0' || value > 32) {
            return std::nullopt;
        }
        length = static_cast<unsigned>(value);
    }
    const DhcpIpAddress host = ntohl(parsed.s_addr);
    const DhcpIpAddress mask = length == 0 ? 0 : 0xFFFFFFFFu << (32 - length);
    return host & mask;
}

std::vector<json*> AllSubnets(json& dhcp4) {
    std::vector<json*> out;
    collectSubnets(dhcp4, out);
    return out;
}

std::vector<const json*> AllSubnets(const json& dhcp4) {
    std::vector<const json*> out;
    collectSubnets(dhcp4, out);
    return out;
}

// A missing space counts as dhcp4. The code is preferred over the name, but only when JSON holds
// it as an unsigned number; a signed or textual code falls through to the name. Code that builds
// entries should therefore store the code as unsigned.
std::optional<unsigned> OptionCode(const json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    if (auto space = entry.find("space");
        space != entry.end() && (!space->is_string() || *space != "dhcp4")) {
        return std::nullopt;
    }
    if (auto code = entry.find("code"); code != entry.end() && code->is_number_unsigned()) {
        return code->get<unsigned>();
    }
    if (auto name = entry.find("name"); name != entry.end() && name->is_string()) {
        if (*name == kTftpServerName) {
            return kOptionTftpServer;
        }
        if (*name == kBootFileName) {
            return kOptionBootFile;
        }
        if (*name == kServerIdentifierName) {
            return kOptionServerIdentifier;
        }
    }
    return std::nullopt;
}

const json* FindOption(const json& holder, unsigned optionId) {
    const auto options = holder.find("option-data");
    if (options == holder.end() || !options->is_array()) {
        return nullptr;
    }
    for (const json& entry : *options) {
        if (auto code = OptionCode(entry); code && *code == optionId) {
            return &entry;
        }
    }
    return nullptr;
}

// The unset default and an absent field look the same to callers, so an empty result means that
// this object does not set the field.
std::string FixedField(const json& holder, std::string_view key) {
    if (!holder.is_object()) {
        return {};
    }
    const auto it = holder.find(key);
    if (it == holder.end() || !it->is_string()) {
        return {};
    }
    const std::string& value = it->get_ref<const std::string&>();
    if (key == kNextServerField && value == "0.0.0.0") {
        return {};
    }
    return value;
}

// Zero is the same in either byte order, so it can be tested before ntohl. The address is
// formatted anew from the parsed value instead of passing the input on.
std::optional<std::string> NextServerFor(std::string_view tftpServer) {
    const std::string text(tftpServer);
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1 || parsed.s_addr == 0) {
        return std::nullopt;
    }
    return AddressText(ntohl(parsed.s_addr));
}

// A value that is too long is refused as a whole, not cut, since a shortened path would name
// another file.
std::optional<std::string> FileFieldFor(std::string_view bootFile) {
    if (bootFile.empty() || bootFile.size() > kMaxFileFieldBytes ||
        bootFile.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(bootFile);
}

std::string OptionText(const json& entry) {
    const auto data = entry.find("data");
    if (data == entry.end() || !data->is_string()) {
        return {};
    }
    const std::string& text = data->get_ref<const std::string&>();
    const auto csv = entry.find("csv-format");
    // Data is decoded only when csv-format is explicitly false; an absent flag means plain text.
    // Data that turns out not to be hex is returned as written.
    if (csv != entry.end() && csv->is_boolean() && !csv->get<bool>()) {
        std::string_view digits = text;
        // The prefix has to go first because hexBytes rejects the letter x. With it removed,
        // "0x626F6F74" yields "boot".
        if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            digits.remove_prefix(2);
        }
        if (auto bytes = hexBytes(digits)) {
            return *bytes;
        }
    }
    return text;
}

// The mark counts only as an object under user-context; a mark key with any other kind of value
// leaves the class treated as someone else's.
const json* MarkOf(const json& cls) {
    if (!cls.is_object()) {
        return nullptr;
    }
    const auto context = cls.find("user-context");
    if (context == cls.end() || !context->is_object()) {
        return nullptr;
    }
    const auto mark = context->find(kMarkKey);
    if (mark == context->end() || !mark->is_object()) {
        return nullptr;
    }
    return &*mark;
}

std::string MarkText(const json* mark, std::string_view key) {
    if (mark == nullptr) {
        return {};
    }
    const auto it = mark->find(key);
    return it != mark->end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool IsOnlyIfRequired(const json& cls) {
    for (std::string_view key : {kOnlyIfRequiredOld, kOnlyIfRequiredNew}) {
        if (auto it = cls.find(key); it != cls.end() && it->is_boolean() && it->get<bool>()) {
            return true;
        }
    }
    return false;
}

// When both keys are present their lists are joined, the older key first. Order and duplicates are
// kept, because the order decides which class wins.
std::vector<std::string> RequiredClasses(const json& subnet) {
    std::vector<std::string> out;
    for (std::string_view key : {kRequireClassesOld, kRequireClassesNew}) {
        if (auto it = subnet.find(key); it != subnet.end() && it->is_array()) {
            for (const json& name : *it) {
                if (name.is_string()) {
                    out.push_back(name.get<std::string>());
                }
            }
        }
    }
    return out;
}

// Option 60 is tried first, and option 93 only when no literal there yields a prefix. A longer
// text is cut to its first 20 characters, so "PXEClient:Arch:00007:UNDI:003000" gives
// "PXEClient:Arch:00007".
std::optional<std::string> ArchPrefixOfTest(std::string_view test) {
    if (test.find("option[60]") != std::string_view::npos) {
        for (const std::string& literal : literals(test)) {
            if (literal.size() >= 20 && literal.compare(0, kArchPrefix.size(), kArchPrefix) == 0) {
                return literal.substr(0, 20);
            }
        }
    }
    if (test.find("option[93]") != std::string_view::npos) {
        for (const std::string& literal : literals(test)) {
            // An architecture number takes at most two bytes, so longer literals belong to some
            // other comparison and are passed over. The bytes are read high byte first: 0x0007
            // gives 0 * 256 + 7 = 7.
            if (literal.size() <= 2) {
                unsigned arch = 0;
                for (unsigned char c : literal) {
                    arch = arch * 256 + c;
                }
                return archPrefix(arch);
            }
        }
    }
    return std::nullopt;
}

std::string PxeVendorClass(unsigned arch) {
    return archPrefix(arch) + (arch == 0 ? ":UNDI:002001" : ":UNDI:003000");
}

bool TestSelectsClient(std::string_view test, unsigned arch, std::string_view vendorClass) {
    // The copy without whitespace serves only the comparison with member('ALL'). The later checks
    // use the original test, because spaces inside its literals matter.
    std::string compact;
    for (char c : test) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            compact.push_back(c);
        }
    }
    if (compact == "member('ALL')") {
        return true;
    }
    // Once the test names an architecture, that alone decides and vendorClass is not looked at.
    if (const auto prefix = ArchPrefixOfTest(test)) {
        return *prefix == archPrefix(arch);
    }
    // Only the plain comparisons: a negation or anything beyond option 60 is not read.
    if (test.find("option[60]") == std::string_view::npos || test.find("not") != std::string_view::npos ||
        test.find(" and ") != std::string_view::npos) {
        return false;
    }
    // A literal matches as a beginning of the client's text: 'PXEClient' selects a client sending
    // "PXEClient:Arch:00007:UNDI:003000". Empty literals are skipped since they would match
    // everyone.
    for (const std::string& literal : literals(test)) {
        if (!literal.empty() && vendorClass.substr(0, literal.size()) == literal) {
            return true;
        }
    }
    return false;
}

// Names must match exactly, including case and spaces; any other name gives nothing.
std::optional<std::string> ArchPrefixOfName(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, unsigned>, 3> kKnown{{
        {"PXEClient (BIOS x86 & x64)", 0},
        {"PXEClient (UEFI x86)", 6},
        {"PXEClient (UEFI x64)", 7},
    }};
    for (const auto& [known, arch] : kKnown) {
        if (name == known) {
            return archPrefix(arch);
        }
    }
    return std::nullopt;
}

// One byte outside the printable range turns the whole literal into hex. Quotes and backslashes do
// so too, because a quote inside would end the literal early. Bytes 00 07 become 0x0007, and an
// empty input gives ''.
std::string TestLiteral(const std::vector<std::uint8_t>& bytes) {
    bool printable = true;
    for (std::uint8_t b : bytes) {
        if (b < 0x20 || b > 0x7E || b == '\'' || b == '\\') {
            printable = false;
        }
    }
    if (printable) {
        return "'" + std::string(bytes.begin(), bytes.end()) + "'";
    }
    std::string out = "0x";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::string PolicyClassName(std::string_view policy, std::string_view scope) {
    return std::string(policy) + " [" + std::string(scope) + "]";
}

std::string ScopeOptionsClassName(std::string_view scope) {
    return "scope options [" + std::string(scope) + "]";
}

json CanonicalOption(const json& entry) {
    json out = entry;
    canonicalOption(out);
    return out;
}

// For marked classes the result is built from nothing, so keys not copied here do not count as
// differences. Other classes are returned whole, and any difference in them shows.
json CanonicalClass(const json& cls) {
    if (MarkOf(cls) == nullptr) {
        return cls;
    }
    json reduced = json::object();
    for (const char* key : {"name", "test", "user-context"}) {
        if (auto it = cls.find(key); it != cls.end()) {
            reduced[key] = *it;
        }
    }
    // Replaces the key of either dialect with one neutral key, so the same class compares equal
    // whichever dialect wrote it.
    reduced["required"] = IsOnlyIfRequired(cls);
    for (std::string_view key : {kNextServerField, kFileField}) {
        if (std::string value = FixedField(cls, key); !value.empty()) {
            reduced[std::string(key)] = std::move(value);
        }
    }
    // An absent list becomes an empty array, so a class without option-data equals one with an
    // empty list. The order of the entries still counts.
    json options = json::array();
    if (auto it = cls.find("option-data"); it != cls.end() && it->is_array()) {
        options = *it;
        for (json& entry : options) {
            canonicalOption(entry);
        }
    }
    reduced["option-data"] = std::move(options);
    return reduced;
}

} // namespace dhcpsapi::kea
