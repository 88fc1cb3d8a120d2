/*
 * Orders texts by UTF-16 code units whatever the width of wchar_t, and holds the fixed boot values
 * of the architectures. Utf16Less draws units from two Utf16Units in step until they differ or a
 * text ends. FindArchitecture searches the table that Architectures builds on first use and then
 * keeps unchanged, so its pointers stay valid while the program runs.
 */
#include "dhcp/PxeTypes.h"

namespace {

// The UTF-16 code units of a text, one after the other.
class Utf16Units {
public:
    explicit Utf16Units(std::wstring_view text) : text_(text) {}

    bool done() const { return pos_ >= text_.size(); }

    char16_t next() {
        const auto c = static_cast<std::uint32_t>(text_[pos_]);
        if (c <= 0xFFFF || c > 0x10FFFF) {
            ++pos_;
            return static_cast<char16_t>(c);
        }
        // Reached only where wchar_t is wider than 16 bits. U+1F600 gives v = 0xF600, so the first
        // call returns 0xD83D and the second 0xDE00; pos_ moves only after the second, so done()
        // stays false between the halves.
        const std::uint32_t v = c - 0x10000;
        if (!trail_) {
            trail_ = true;
            return static_cast<char16_t>(0xD800 + (v >> 10));
        }
        trail_ = false;
        ++pos_;
        return static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }

private:
    std::wstring_view text_;
    std::size_t pos_ = 0;
    bool trail_ = false;
};

} // namespace

bool Utf16Less::operator()(std::wstring_view a, std::wstring_view b) const {
    Utf16Units ua(a);
    Utf16Units ub(b);
    while (!ua.done() && !ub.done()) {
        const char16_t ca = ua.next();
        const char16_t cb = ub.next();
        if (ca != cb) {
            return ca < cb;
        }
    }
    // A text that is the start of the other sorts first, and equal texts give false, as std::map
    // requires.
    return ua.done() && !ub.done();
}

const std::vector<ArchitectureInfo>& Architectures() {
    static const std::vector<ArchitectureInfo> table = {
        {ArchLegacy, L"PXEClient (BIOS x86 & x64)", L"boot\\pxeboot.n12", L"Legacy, ", "PXEClient:Arch:00000",
         L"Delivers the correct bootfile for BIOS machines"},
        {ArchUefiX86, L"PXEClient (UEFI x86)", L"EFI\\Boot\\bootia32.efi", L"UEFIx86, ",
         "PXEClient:Arch:00006", L"Delivers the correct bootfile for (UEFI x86) machines"},
        {ArchUefiX64, L"PXEClient (UEFI x64)", L"EFI\\Boot\\bootx64.efi", L"UEFIx64, ",
         "PXEClient:Arch:00007", L"Delivers the correct bootfile for (UEFI x64)"},
    };
    return table;
}

const ArchitectureInfo* FindArchitecture(BootArch arch) {
    for (const ArchitectureInfo& info : Architectures()) {
        if (info.arch == arch) {
            return &info;
        }
    }
    return nullptr;
}
