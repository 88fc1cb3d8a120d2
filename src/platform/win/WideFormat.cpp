#include "platform/win/WideFormat.h"

#include <cstdio>

#include "platform/win/TextConvert.h"

namespace win {

namespace {

// None and Long both mean 32 bits for integers; they share the default branch in the integer
// handlers.
enum class Length { None, Char, Short, Long, LongLong };

// The widest field and the longest precision a format may ask for, written or from an argument.
constexpr long long kMaxField = 1000000;

// One parsed conversion. A width or precision of -1 means that none was given, which differs from
// a precision of 0.
struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
};

// Serves a single run() call, since the result is moved out and the argument position is not
// reset. It holds views of the format and arguments, which must outlive it.
class Formatter {
public:
    Formatter(std::wstring_view format, std::span<const FormatArg> args) : fmt_(format), args_(args) {}

    std::optional<std::wstring> run() {
        std::size_t reserve = fmt_.size();
        for (const FormatArg& a : args_) {
            // Only an estimate to save reallocations. Numbers have an empty narrow view and count
            // as 0, with 16 extra characters as slack for them.
            reserve += a.kind() == FormatArg::Kind::Wide ? a.asWide().size() : a.asNarrow().size();
        }
        out_.reserve(reserve + 16);
        std::size_t i = 0;
        while (i < fmt_.size()) {
            const wchar_t c = fmt_[i];
            if (c != L'%') {
                out_.push_back(c);
                ++i;
                continue;
            }
            ++i;
            if (i >= fmt_.size()) {
                return std::nullopt; // a lone '%' at the end
            }
            if (fmt_[i] == L'%') {
                out_.push_back(L'%');
                ++i;
                continue;
            }
            // The index is passed by reference and comes back just past the conversion letter.
            if (!conversion(i)) {
                return std::nullopt;
            }
        }
        return std::move(out_);
    }

private:
    // Hands out arguments strictly in order, including those used up by '*', so "%*d" takes the
    // width first and then the number. Arguments left over at the end are ignored.
    const FormatArg* next() {
        if (used_ >= args_.size()) {
            return nullptr;
        }
        return &args_[used_++];
    }

    // Reads a width or precision, either digits or '*'. With neither present it succeeds and
    // leaves the value alone, so the caller's preset stands: -1 for a width, 0 for a precision
    // after a bare '.'.
    bool readNumber(std::size_t& i, int& value) {
        if (i < fmt_.size() && fmt_[i] == L'*') {
            ++i;
            const FormatArg* a = next();
            if (a == nullptr) {
                return false;
            }
            // A width or precision from the arguments has the same bound as a written one.
            if (a->kind() == FormatArg::Kind::Signed && a->asSigned() >= -kMaxField &&
                a->asSigned() <= kMaxField) {
                value = static_cast<int>(a->asSigned());
            } else if (a->kind() == FormatArg::Kind::Unsigned &&
                       a->asUnsigned() <= static_cast<std::uint64_t>(kMaxField)) {
                value = static_cast<int>(a->asUnsigned());
            } else {
                return false;
            }
            return true;
        }
        long long v = 0;
        bool any = false;
        while (i < fmt_.size() && fmt_[i] >= L'0' && fmt_[i] <= L'9') {
            v = v * 10 + (fmt_[i] - L'0');
            // Checked after each digit, so v never gets far past the bound and a long run of
            // digits cannot overflow it.
            if (v > kMaxField) {
                return false; // no field is that wide
            }
            any = true;
            ++i;
        }
        if (any) {
            value = static_cast<int>(v);
        }
        return true;
    }

    bool conversion(std::size_t& i) {
        Directive s;
        // Flags may come in any order and may repeat. A leading 0 is taken here as a flag, so
        // "%08x" gives zero fill and width 8.
        for (; i < fmt_.size(); ++i) {
            const wchar_t f = fmt_[i];
            if (f == L'-') {
                s.left = true;
            } else if (f == L'+') {
                s.plus = true;
            } else if (f == L' ') {
                s.space = true;
            } else if (f == L'#') {
                s.alt = true;
            } else if (f == L'0') {
                s.zero = true;
            } else {
                break;
            }
        }
        if (!readNumber(i, s.width)) {
            return false;
        }
        // A negative width from '*' means left alignment: -8 becomes the flag '-' and width 8.
        if (s.width < -1) {
            s.left = true;
            s.width = -s.width;
        }
        if (i < fmt_.size() && fmt_[i] == L'.') {
            ++i;
            s.precision = 0;
            if (!readNumber(i, s.precision)) {
                return false;
            }
            // A negative precision from '*' counts as none given.
            if (s.precision < 0) {
                s.precision = -1;
            }
        }
        bool wideText = false;
        bool narrowText = false;
        if (i < fmt_.size()) {
            const std::wstring_view rest = fmt_.substr(i);
            // Longer prefixes are tried before their shorter forms. If 'I' or 'l' alone were
            // tested first, "I64" would leave "64" behind and "ll" a stray 'l' to be read as the
            // conversion.
            if (rest[0] == L'I' && rest.starts_with(L"I64")) {
                s.length = Length::LongLong;
                i += 3;
            } else if (rest[0] == L'I' && rest.starts_with(L"I32")) {
                s.length = Length::Long;
                i += 3;
            } else if (rest[0] == L'l' && rest.starts_with(L"ll")) {
                s.length = Length::LongLong;
                i += 2;
            } else if (rest[0] == L'h' && rest.starts_with(L"hh")) {
                s.length = Length::Char;
                i += 2;
            } else if (rest[0] == L'l' || rest[0] == L'w') {
                s.length = Length::Long;
                wideText = true;
                ++i;
            } else if (rest[0] == L'h') {
                s.length = Length::Short;
                narrowText = true;
                ++i;
            } else if (rest[0] == L'z' || rest[0] == L'I' || rest[0] == L'j' || rest[0] == L't') {
                s.length = Length::LongLong;
                ++i;
            } else if (rest[0] == L'L') {
                // Accepted without effect, because floating arguments are held as double.
                ++i;
            }
        }
        if (i >= fmt_.size()) {
            return false;
        }
        const wchar_t conv = fmt_[i++];
        switch (conv) {
        case L'd':
        case L'i':
            return signedInteger(s);
        case L'u':
        case L'x':
        case L'X':
        case L'o':
            return unsignedInteger(s, static_cast<char>(conv));
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            return floating(s, static_cast<char>(conv));
        case L's':
            // Lower-case s and c are wide unless h precedes them; upper-case S and C are narrow
            // unless l or w does.
            return text(s, !narrowText);
        case L'S':
            return text(s, wideText);
        case L'c':
            return character(s, !narrowText);
        case L'C':
            return character(s, wideText);
        case L'p':
            return pointer(s);
        default:
            return false; // %n and unknown conversions are refused
        }
    }

    // Rebuilds the directive as a narrow pattern for snprintf, with the length its value type
    // needs: "%-8I64d" becomes "%-8lld". A width taken from '*' is already a number here, so the
    // pattern needs no further argument.
    static std::string numberPattern(const Directive& s, const char* length, char conv) {
        std::string pattern = "%";
        if (s.left) {
            pattern += '-';
        }
        if (s.plus) {
            pattern += '+';
        }
        if (s.space) {
            pattern += ' ';
        }
        if (s.alt) {
            pattern += '#';
        }
        if (s.zero) {
            pattern += '0';
        }
        if (s.width >= 0) {
            pattern += std::to_string(s.width);
        }
        if (s.precision >= 0) {
            pattern += '.';
            pattern += std::to_string(s.precision);
        }
        pattern += length;
        pattern += conv;
        return pattern;
    }

    // The pattern must match T: "ll" for the 64-bit integers, no length for double. The C library
    // cannot check this at run time.
    template <typename T> void emit(const std::string& pattern, T value) {
        // Most numbers fit the stack buffer; only wide fields or long fractions need the heap.
        char small[64];
        const int n = std::snprintf(small, sizeof small, pattern.c_str(), value);
        // Zero is a valid outcome: "%.0d" with the value 0 prints nothing.
        if (n <= 0) {
            return;
        }
        const char* text = small;
        std::string large;
        // snprintf returns the full length without the terminator, even when it had to cut. So 63
        // characters fit the buffer, while 64 need a second pass with room for 65.
        if (static_cast<std::size_t>(n) >= sizeof small) {
            large.assign(static_cast<std::size_t>(n) + 1, '\0');
            std::snprintf(large.data(), large.size(), pattern.c_str(), value);
            text = large.data();
        }
        for (int i = 0; i < n; ++i) {
            out_.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
        }
    }

    // Gives the raw 64 bits of an integer or pointer argument, with signed values sign-extended.
    // The length modifier then decides how many of them count.
    static bool integerBits(const FormatArg& a, std::uint64_t& bits) {
        switch (a.kind()) {
        case FormatArg::Kind::Signed:
            bits = static_cast<std::uint64_t>(a.asSigned());
            return true;
        case FormatArg::Kind::Unsigned:
            bits = a.asUnsigned();
            return true;
        case FormatArg::Kind::Pointer:
            bits = a.asPointer();
            return true;
        default:
            return false;
        }
    }

    // No flags, width or precision: the usual %d and %u, written without the C library.
    static bool isPlain(const Directive& s) {
        return !s.left && !s.plus && !s.space && !s.alt && !s.zero && s.width < 0 && s.precision < 0;
    }

    // Digits come out lowest first and are written back in reverse. A 64-bit value has at most 20,
    // which fits the array, and the do loop makes 0 print one digit.
    void decimal(unsigned long long magnitude, bool negative) {
        wchar_t digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) {
            out_.push_back(L'-');
        }
        while (n > 0) {
            out_.push_back(digits[--n]);
        }
    }

    // Cuts the bits to the requested size and reads them as signed, whatever the argument's own
    // signedness: 4294967295 with %d prints -1.
    bool signedInteger(const Directive& s) {
        const FormatArg* a = next();
        std::uint64_t bits = 0;
        if (a == nullptr || !integerBits(*a, bits)) {
            return false;
        }
        long long v = 0;
        switch (s.length) {
        case Length::Char:
            v = static_cast<signed char>(bits);
            break;
        case Length::Short:
            v = static_cast<short>(bits);
            break;
        case Length::LongLong:
            v = static_cast<long long>(bits);
            break;
        default:
            v = static_cast<std::int32_t>(bits);
            break;
        }
        if (isPlain(s)) {
            // The magnitude is computed in unsigned arithmetic because the smallest long long has
            // no positive counterpart, and negating it directly would overflow.
            decimal(v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v),
                    v < 0);
            return true;
        }
        emit(numberPattern(s, "ll", 'd'), v);
        return true;
    }

    // The unsigned counterpart: -1 gives 4294967295 with %u and 255 with %hhu.
    bool unsignedInteger(const Directive& s, char conv) {
        const FormatArg* a = next();
        std::uint64_t bits = 0;
        if (a == nullptr || !integerBits(*a, bits)) {
            return false;
        }
        unsigned long long v = 0;
        switch (s.length) {
        case Length::Char:
            v = static_cast<unsigned char>(bits);
            break;
        case Length::Short:
            v = static_cast<unsigned short>(bits);
            break;
        case Length::LongLong:
            v = bits;
            break;
        default:
            v = static_cast<std::uint32_t>(bits);
            break;
        }
        if (conv == 'u' && isPlain(s)) {
            decimal(v, false);
            return true;
        }
        emit(numberPattern(s, "ll", conv), v);
        return true;
    }

    bool floating(const Directive& s, char conv) {
        const FormatArg* a = next();
        // Integers are not converted, so passing 1 where %f expects 1.0 fails the whole format.
        if (a == nullptr || a->kind() != FormatArg::Kind::Floating) {
            return false;
        }
        emit(numberPattern(s, "", conv), a->asDouble());
        return true;
    }

    // Fills up to the width but never shortens the body. Zeros are used only in front: "%05s" with
    // "ab" gives "000ab", while '-' puts spaces behind it and overrides the 0 flag.
    void pad(const Directive& s, std::wstring_view body) {
        const std::size_t width = s.width > 0 ? static_cast<std::size_t>(s.width) : 0;
        const std::size_t fill = width > body.size() ? width - body.size() : 0;
        if (!s.left) {
            out_.append(fill, s.zero ? L'0' : L' ');
        }
        out_.append(body);
        if (s.left) {
            out_.append(fill, L' ');
        }
    }

    bool text(const Directive& s, bool wide) {
        const FormatArg* a = next();
        if (a == nullptr) {
            return false;
        }
        // Owns the widened text that body may point into, so it has to live until pad() has copied
        // it.
        std::wstring converted;
        std::wstring_view body;
        if (wide && a->kind() == FormatArg::Kind::Wide) {
            body = a->isNull() ? std::wstring_view(L"(null)") : a->asWide();
        } else if (!wide && a->kind() == FormatArg::Kind::Narrow) {
            converted = a->isNull() ? std::wstring(L"(null)") : Widen(a->asNarrow());
            body = converted;
        } else {
            return false;
        }
        // The cut comes after widening, so the precision counts wide characters and not UTF-8
        // bytes. It also shortens "(null)".
        if (s.precision >= 0 && body.size() > static_cast<std::size_t>(s.precision)) {
            body = body.substr(0, static_cast<std::size_t>(s.precision));
        }
        pad(s, body);
        return true;
    }

    // Takes any integer or pointer argument and keeps its low 16 bits when wide, or its low 8 when
    // narrow. The precision is not used.
    bool character(const Directive& s, bool wide) {
        const FormatArg* a = next();
        std::uint64_t bits = 0;
        if (a == nullptr || !integerBits(*a, bits)) {
            return false;
        }
        const wchar_t ch = wide ? static_cast<wchar_t>(bits & 0xFFFF) : static_cast<wchar_t>(bits & 0xFF);
        pad(s, std::wstring_view(&ch, 1));
        return true;
    }

    // Writes 16 upper-case hex digits without a prefix, so 0x1A2B gives 0000000000001A2B. Width
    // and alignment are then applied by pad() as for text.
    bool pointer(const Directive& s) {
        const FormatArg* a = next();
        std::uint64_t bits = 0;
        if (a == nullptr || !integerBits(*a, bits)) {
            return false;
        }
        Directive p = s;
        p.precision = -1;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(bits));
        std::wstring body;
        for (const char* q = buf; *q != '\0'; ++q) {
            body.push_back(static_cast<wchar_t>(*q));
        }
        pad(p, body);
        return true;
    }

    std::wstring_view fmt_;
    std::span<const FormatArg> args_;
    // Index of the next argument to hand out; it only moves forward.
    std::size_t used_ = 0;
    std::wstring out_;
};

} // namespace

std::optional<std::wstring> FormatWideArgs(std::wstring_view format, std::span<const FormatArg> args) {
    // Turns exceptions, such as a failed allocation, into the same empty result as a mismatch, so
    // callers have one failure case to handle.
    try {
        return Formatter(format, args).run();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace win
