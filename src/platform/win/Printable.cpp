/*
 * Walks text byte by byte and builds output from units that are each copied or escaped whole. Both
 * public functions go through escaped() and differ in the limit they pass and in whether a
 * backslash is doubled. At each non-ASCII byte, sequenceLength() decides whether a whole sequence
 * is kept or just its first byte is escaped, after which the walk resumes at the next byte.
 */
#include "platform/win/Printable.h"

namespace win {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when the bytes there are not one.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    // Bytes are read as unsigned, because a plain char may be negative and would fail every range
    // test below. The caller guarantees that `at` lies inside the text.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = b(at);
    std::size_t n = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + n > text.size() || b(at + 1) < low || b(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < n; ++i) {
        if (b(at + i) < 0x80 || b(at + i) > 0xBF) {
            return 0;
        }
    }
    return n;
}

std::string hexEscape(unsigned char c) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string("\\x") + kDigits[c >> 4] + kDigits[c & 0xF];
}

std::string escaped(std::string_view text, std::size_t limit, bool escapeBackslash) {
    static constexpr std::string_view kCut = "\u2026"; // an ellipsis
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::string unit;
        std::size_t used = 1;
        if (c == '\n') {
            unit = "\\n";
        } else if (c == '\r') {
            unit = "\\r";
        } else if (c == '\t') {
            unit = "\\t";
        } else if (c == '\\' && escapeBackslash) {
            unit = "\\\\";
        } else if (c < 0x80) {
            unit = c < 0x20 || c == 0x7F ? hexEscape(c) : std::string(1, static_cast<char>(c));
        } else if (const std::size_t n = sequenceLength(text, i);
                   n == 0 || (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            // Only the lead byte is used up here. For C2 85 the next round finds 85, which cannot
            // start a sequence, so the output is \xC2\x85.
            unit = hexEscape(c); // not UTF-8, or a C1 control character (C2 80 to C2 9F)
        } else {
            unit.assign(text.substr(i, n));
            used = n;
        }
        // The test is made per unit, so neither an escape nor a UTF-8 sequence is split. The
        // ellipsis adds its three bytes on top of the limit.
        if (out.size() + unit.size() > limit) {
            out += kCut;
            return out;
        }
        out += unit;
        i += used;
    }
    return out;
}

} // namespace

std::string Printable(std::string_view text, std::size_t limit) {
    return escaped(text, limit, true);
}

std::string TerminalText(std::string_view text) {
    return escaped(text, std::string::npos, false);
}

} // namespace win
