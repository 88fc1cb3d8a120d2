/*
 * Holds the table of client architectures and derives from an entry how such a client behaves: its
 * vendor class, DISCOVER times, TFTP options and the boot files it can run. ParseArchList turns
 * the user's text into copies of table entries, and the other functions take such an entry and
 * choose by its Family(), Http() or Uefi(). The one shared state is the constant table, built at
 * the first call of KnownArchs.
 */
#include "probe/ProbeArch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace probe {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // a plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    // The length test comes first because the subtraction after it would wrap around for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The last path element, whichever separator the server used.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The CPU tag that UEFI loaders carry before ".efi" (bootx64.efi, grubia32.efi, shimaa64.efi).
std::string_view uefiTag(std::uint16_t code) {
    switch (code) {
    case 6:
        return "ia32";
    case 11:
        return "aa64";
    default:
        return "x64";
    }
}

} // namespace

const std::vector<ProbeArch>& KnownArchs() {
    // DefaultArchs picks the first three entries by position, so a new entry belongs after them.
    static const std::vector<ProbeArch> archs = {
        {"bios", 0, "BIOS (x86)"},           {"uefi-x86", 6, "UEFI x86"}, {"uefi-x64", 7, "UEFI x64"},
        {"uefi-x64-alt", 9, "UEFI x64 (9)"}, {"arm64", 11, "UEFI ARM64"}, {"http-x64", 16, "UEFI HTTP x64"},
    };
    return archs;
}

std::vector<ProbeArch> DefaultArchs() {
    const auto& all = KnownArchs();
    return {all[0], all[1], all[2]};
}

std::optional<std::vector<ProbeArch>> ParseArchList(std::string_view list, std::string* error) {
    std::vector<ProbeArch> out;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = list.find(',', at);
        // A missing comma makes the count npos, which takes the rest of the text. An empty list or
        // a trailing comma yields an empty item, which is refused below. Blanks are not trimmed.
        const std::string item = lower(list.substr(at, comma == std::string_view::npos ? comma : comma - at));
        const auto& all = KnownArchs();
        const auto found = std::find_if(all.begin(), all.end(), [&](const ProbeArch& arch) {
            // "UEFI-x64" and "7" both find the same entry, so "uefi-x64,7" is refused as a repeat;
            // "07" matches nothing.
            return arch.name == item || std::to_string(arch.code) == item;
        });
        if (found == all.end()) {
            *error = item.empty() ? "an empty architecture in '" + std::string(list) + "'"
                                  : "unknown architecture '" + item +
                                        "' (bios, uefi-x86, uefi-x64, uefi-x64-alt, arm64, http-x64)";
            return std::nullopt;
        }
        if (std::find(out.begin(), out.end(), *found) != out.end()) {
            *error = "architecture '" + found->name + "' given twice";
            return std::nullopt;
        }
        out.push_back(*found);
        if (comma == std::string_view::npos) {
            break;
        }
        at = comma + 1;
    }
    return out;
}

std::string VendorClassFor(const ProbeArch& arch) {
    // The longest text, with HTTPClient and five digits, has 33 characters and a terminator; a
    // 16-bit code cannot need a sixth digit.
    char text[48];
    std::snprintf(text, sizeof text, "%s:Arch:%05u:UNDI:%s", arch.Http() ? "HTTPClient" : "PXEClient",
                  static_cast<unsigned>(arch.code), arch.Family() == Firmware::BiosRom ? "002001" : "003000");
    return text;
}

std::vector<std::chrono::milliseconds> DiscoverSchedule(const ProbeArch& arch) {
    using std::chrono::seconds;
    if (arch.Family() == Firmware::BiosRom) {
        // Offsets from the start of the exchange, not gaps: the pauses here are 1, 2 and 4 s. They
        // must ascend, since the sender walks them in order and takes the last one to work out
        // when to give up.
        return {seconds(0), seconds(1), seconds(3), seconds(7)};
    }
    return {seconds(0), seconds(4), seconds(12), seconds(28)};
}

TftpStyle TftpStyleFor(const ProbeArch& arch) {
    if (arch.Family() == Firmware::BiosRom) {
        return {1432, 1, false};
    }
    return {1468, 4, true};
}

std::string_view BootClassFor(const ProbeArch& arch) {
    return arch.Http() ? "HTTPClient" : "PXEClient";
}

std::string BootFileMismatch(const ProbeArch& arch, const std::string& bootFile) {
    const std::string name = lower(baseName(bootFile));
    if (arch.Http()) {
        const std::string url = lower(bootFile);
        // The scheme is looked for in the whole text, as baseName has cut it off `name`. A URL
        // that passes still goes through the UEFI suffix checks below.
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
            return "an HTTP boot client needs an http:// or https:// URL, not '" + bootFile + "'";
        }
    }
    if (!arch.Uefi()) {
        if (endsWith(name, ".efi")) {
            return "'" + bootFile + "' is a UEFI program; a BIOS client cannot run it";
        }
        return {};
    }
    // ".kpxe" needs its own entry, because a name ending in it does not end in ".pxe".
    for (std::string_view bios : {".com", ".0", ".n12", ".pxe", ".kpxe"}) {
        if (endsWith(name, bios)) {
            return "'" + bootFile + "' is a BIOS boot program; a UEFI client cannot run it";
        }
    }
    if (endsWith(name, ".efi")) {
        for (const std::uint16_t other : {6, 7, 11}) {
            const std::string_view tag = uefiTag(other);
            // Tags are compared, not codes, so code 9 accepts bootx64.efi just as 7 does. For
            // uefi-x64, grubia32.efi matches the tag ia32 and is refused, while a name without a
            // known tag, such as shim.efi, passes.
            if (tag != uefiTag(arch.code) && endsWith(name, std::string(tag) + ".efi")) {
                return "'" + bootFile + "' is built for another CPU (" + std::string(tag) + ") than " +
                       arch.label;
            }
        }
    }
    return {};
}

} // namespace probe
