/*
 * Checks single JSON values of a machine description and converts them to C++ types. A value of
 * the wrong type, size or range throws a DescriptionError naming its place, so a reader that
 * returns has a value that passed its checks. The narrower readers build on the general ones: wide
 * text on text, DWORDs and error codes on the ranged integer, addresses on the plain string. Text
 * limits count UTF-16 units although the JSON holds UTF-8, and a separate helper turns wide text
 * into UTF-16 bytes.
 */
#include "platform/machine/DescriptionFields.h"

#include <algorithm>
#include <cwctype>

#include "platform/win/TextConvert.h"

namespace machine::detail {

std::wstring lowered(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Makes a key usable as one step of a JSON Pointer: "a/b~c" becomes "a~1b~0c". Working in a single
// pass keeps the '~' of an inserted "~1" from being escaped again.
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

void expectObject(const json& j, const std::string& place) {
    // The root's place is the empty string, which would leave the message without a location, so
    // it is shown as "/".
    if (!j.is_object()) {
        throw DescriptionError(place.empty() ? "/" : place, "expected an object");
    }
}
void expectArray(const json& j, const std::string& place) {
    if (!j.is_array()) {
        throw DescriptionError(place, "expected an array");
    }
}
std::string str(const json& j, const std::string& place) {
    if (!j.is_string()) {
        throw DescriptionError(place, "expected a string");
    }
    return j.get<std::string>();
}
namespace {

// UTF-16 code units of a valid UTF-8 text (the parser refuses any other): one per character,
// two for a character beyond the Basic Multilingual Plane (a four-byte sequence).
std::size_t utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) add nothing and any other byte adds one; the next line
        // adds a second unit for a four-byte lead. So C3 A9 counts 1 and F0 9F 98 80 counts 2.
        units += (byte & 0xC0) != 0x80 ? 1 : 0;
        units += (byte & 0xF8) == 0xF0 ? 1 : 0;
    }
    return units;
}

// No character takes fewer bytes than code units, so a text of at most `limit` bytes needs
// no count.
bool longerThan(const std::string& utf8, std::size_t limit) {
    return utf8.size() > limit && utf16Length(utf8) > limit;
}

} // namespace

std::string text(const json& j, const std::string& place, std::size_t limit) {
    if (!j.is_string()) {
        throw DescriptionError(place, "expected a string");
    }
    // Taken by reference, so an overlong text is refused before it is copied.
    const auto& value = j.get_ref<const std::string&>();
    if (longerThan(value, limit)) {
        throw DescriptionError(place, "text too long (more than " + std::to_string(limit) + " characters)");
    }
    return value;
}
std::wstring wtext(const json& j, const std::string& place, std::size_t limit) {
    return win::Widen(text(j, place, limit));
}
void checkName(const std::string& name, const std::string& place, std::size_t limit) {
    if (longerThan(name, limit)) {
        throw DescriptionError(place, "name too long (more than " + std::to_string(limit) + " characters)");
    }
}
// Checks only the number of entries. A scalar has size 1 and null size 0, so the type needs its
// own check.
void checkCount(const json& j, const std::string& place, std::size_t limit) {
    if (j.size() > limit) {
        throw DescriptionError(place.empty() ? "/" : place,
                               "too many entries (more than " + std::to_string(limit) + ")");
    }
}
std::int64_t integer(const json& j, const std::string& place, std::int64_t min, std::int64_t max) {
    if (!j.is_number_integer()) {
        throw DescriptionError(place, "expected a whole number");
    }
    // A whole number above the int64 range is unsigned; compared as such it cannot wrap.
    const bool above =
        j.is_number_unsigned() && (max < 0 || j.get<std::uint64_t>() > static_cast<std::uint64_t>(max));
    // When `above` is set the value is not converted, since 18446744073709551615 would turn into
    // -1 and could pass a range that admits negatives. `max` is only a placeholder then, because
    // the next test throws.
    const std::int64_t v = above ? max : j.get<std::int64_t>();
    if (above || v < min || v > max) {
        throw DescriptionError(place, "number out of range (" + std::to_string(min) + " to " +
                                          std::to_string(max) + ")");
    }
    return v;
}
// The range matches 32 bits exactly, so the cast loses nothing.
DWORD dword(const json& j, const std::string& place) {
    return static_cast<DWORD>(integer(j, place, 0, 0xFFFFFFFFLL));
}
bool boolean(const json& j, const std::string& place) {
    if (!j.is_boolean()) {
        throw DescriptionError(place, "expected true or false");
    }
    return j.get<bool>();
}
std::string ipv4(const json& j, const std::string& place) {
    std::string text = str(j, place);
    int parts = 0;
    std::size_t i = 0;
    // Running up to i == size gives a trailing dot one more round, which finds no digit and
    // breaks. "1.2.3.4." thus ends with four parts but i at 8, not the 9 required below; only a
    // number that ends the text sets i to size + 1.
    while (i <= text.size()) {
        std::size_t k = i;
        int v = 0;
        // At most three digits are taken, so v stays below 1000. For "1234" the fourth digit
        // stands where a dot is expected, and the address is refused.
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
// An empty result means the value is no error object and the caller should read it normally; a
// malformed one throws instead.
std::optional<std::int64_t> errorOf(const json& j, const std::string& place) {
    if (j.is_object() && j.contains("$error")) {
        if (j.size() != 1) {
            throw DescriptionError(place, "\"$error\" stands alone in its object");
        }
        // The range admits both spellings of a 32-bit code, signed and unsigned, such as -1 and
        // 4294967295.
        return integer(j["$error"], place + "/$error", -0x80000000LL, 0xFFFFFFFFLL);
    }
    return std::nullopt;
}
void onlyKeys(const json& j, const std::string& place, std::initializer_list<const char*> keys) {
    for (const auto& item : j.items()) {
        const std::string& key = item.key();
        // The lambda compares the contents of the key with each C string; comparing pointers would
        // never match. The first unknown key ends the check.
        if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return key == k; }) == keys.end()) {
            throw DescriptionError(place + "/" + escapeToken(key), "unknown member");
        }
    }
}

// Each unit is written low byte first, whatever the host's byte order. An empty text gives no
// bytes, or two zero bytes with the terminator.
std::vector<std::uint8_t> utf16(const std::wstring& text, bool terminator) {
    std::vector<std::uint8_t> bytes;
    auto put = [&](std::uint16_t u) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (wchar_t wc : text) {
        auto cp = static_cast<std::uint32_t>(wc);
        if (cp >= 0x10000) {
            // Characters beyond 0xFFFF become a surrogate pair. For U+1F600 the remainder is
            // 0xF600; its upper bits give D83D and its low ten bits DE00, stored as 3D D8 00 DE.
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

} // namespace machine::detail
