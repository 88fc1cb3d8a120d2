#pragma once
// A printf-compatible wide formatter with the Windows meanings of the conversions:
// %s (and %ls, %ws) is wide text, %S (and %hs) narrow text, %c a wide and %C a narrow
// character; %d %i %u %x %X %o take 32-bit integers unless a length says otherwise
// (l is 32-bit as on Windows; ll, I64, z, I take 64 bits; h 16 and hh 8 bits).
//
// It is type-safe: every argument carries its kind, and a format that asks for an argument
// that is missing, or of another kind, fails instead of reading past its arguments.
// Narrow text is read as UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace win {

class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Floating, Wide, Narrow, Pointer };

    template <typename T>
    requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, wchar_t>) FormatArg(T v)
        : kind_(Kind::Signed), i_(static_cast<std::int64_t>(v)) {}

    template <typename T>
    requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool> &&
             !std::is_same_v<T, wchar_t>) FormatArg(T v)
        : kind_(Kind::Unsigned), u_(static_cast<std::uint64_t>(v)) {}

    FormatArg(bool v) : kind_(Kind::Signed), i_(v ? 1 : 0) {}
    FormatArg(char v) : kind_(Kind::Signed), i_(static_cast<unsigned char>(v)) {}
    FormatArg(wchar_t v) : kind_(Kind::Unsigned), u_(static_cast<std::uint64_t>(v)) {}
    FormatArg(double v) : kind_(Kind::Floating), d_(v) {}
    FormatArg(float v) : kind_(Kind::Floating), d_(v) {}

    FormatArg(const wchar_t* v) : kind_(Kind::Wide), isNull_(v == nullptr), w_(v ? v : L"") {}
    FormatArg(wchar_t* v) : FormatArg(static_cast<const wchar_t*>(v)) {}
    FormatArg(const std::wstring& v) : kind_(Kind::Wide), w_(v) {}
    FormatArg(std::wstring_view v) : kind_(Kind::Wide), w_(v) {}

    FormatArg(const char* v) : kind_(Kind::Narrow), isNull_(v == nullptr), n_(v ? v : "") {}
    FormatArg(char* v) : FormatArg(static_cast<const char*>(v)) {}
    FormatArg(const std::string& v) : kind_(Kind::Narrow), n_(v) {}
    FormatArg(std::string_view v) : kind_(Kind::Narrow), n_(v) {}

    FormatArg(const void* v) : kind_(Kind::Pointer), p_(reinterpret_cast<std::uintptr_t>(v)) {}
    FormatArg(std::nullptr_t) : kind_(Kind::Pointer), p_(0) {}

    Kind kind() const { return kind_; }
    std::int64_t asSigned() const { return i_; }
    std::uint64_t asUnsigned() const { return u_; }
    double asDouble() const { return d_; }
    std::wstring_view asWide() const { return w_; }
    std::string_view asNarrow() const { return n_; }
    std::uintptr_t asPointer() const { return p_; }
    bool isNull() const { return isNull_; }

private:
    Kind kind_;
    bool isNull_ = false;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0.0;
    std::wstring_view w_;
    std::string_view n_;
    std::uintptr_t p_ = 0;
};

// The formatted text, or nothing when the format and the arguments do not agree.
std::optional<std::wstring> FormatWideArgs(std::wstring_view format, std::span<const FormatArg> args);

template <typename... Args>
std::optional<std::wstring> FormatWide(std::wstring_view format, const Args&... args) {
    const FormatArg packed[] = {FormatArg(args)..., FormatArg(0)};
    return FormatWideArgs(format, std::span<const FormatArg>(packed, sizeof...(Args)));
}

// FormatWide for formats and arguments the caller controls; a mismatch gives empty text.
template <typename... Args> std::wstring Fmt(std::wstring_view format, const Args&... args) {
    return FormatWide(format, args...).value_or(std::wstring());
}

} // namespace win
