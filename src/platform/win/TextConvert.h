#pragma once
// Conversions between the wide texts of the core and narrow (UTF-8 or ANSI) texts.

#include <string>
#include <string_view>

namespace win {

// UTF-8 to wide. Bytes that are not valid UTF-8 become the character of the same value, so
// nothing is lost and nothing throws.
std::wstring Widen(std::string_view text);

// Wide to UTF-8. Characters that are not valid code points become U+FFFD.
std::string Narrow(std::wstring_view text);

// Wide to single-byte text as the ANSI code page gives it for ASCII: characters above 127
// become '?'.
std::string NarrowAnsi(std::wstring_view text);

// Each byte becomes one character of the same value (Latin-1).
std::wstring WidenBytes(std::string_view bytes);

} // namespace win
