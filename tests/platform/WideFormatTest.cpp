/*
 * Checks that FormatWide gives printf-style formats their Windows meaning, with text of the
 * expected width, and returns no value when format and arguments do not fit. The first test is a
 * table whose results are computed while it is built and compared in the loop below it. The other
 * two use complete log messages and one very long text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win/WideFormat.h"

using win::FormatWide;

namespace {

struct Case {
    const wchar_t* name;
    std::optional<std::wstring> got;
    const wchar_t* want; // null: the format must be refused
};

} // namespace

TEST(WideFormat, WindowsMeaningsOfTheConversions) {
    const std::wstring wide = L"10.0.0.1";
    const std::string narrow = "LogWrapper";
    // In a wide format %s takes wide text and %S narrow text, and the wrong kind is refused, not
    // converted. Integers without ll are cut to 32 bits: 0x100000005 keeps its low half, 5. A byte
    // that is not valid UTF-8 becomes the character of the same number, so FF gives U+00FF. A
    // negative width from an argument means left-aligned, so -3 and 7 give "7  "; the smallest int
    // has no positive counterpart and is refused.
    const Case cases[] = {
        {L"%s is wide", FormatWide(L"[%s]", wide), L"[10.0.0.1]"},
        {L"%S is narrow", FormatWide(L"[%S]", narrow), L"[LogWrapper]"},
        {L"%ls and %hs", FormatWide(L"%ls/%hs", wide, narrow), L"10.0.0.1/LogWrapper"},
        {L"%d of a negative", FormatWide(L"%d", -5), L"-5"},
        {L"%d truncates to 32 bits", FormatWide(L"%d", 0x1'0000'0005LL), L"5"},
        {L"%u of a DWORD", FormatWide(L"%u", 4294967295u), L"4294967295"},
        {L"%ld is 32-bit", FormatWide(L"%ld", -1L), L"-1"},
        {L"%lld is 64-bit", FormatWide(L"%lld", 1LL << 40), L"1099511627776"},
        {L"%x and %08x", FormatWide(L"0x%08x %x", 0x2a31u, 255), L"0x00002a31 ff"},
        {L"%%", FormatWide(L"100%%"), L"100%"},
        {L"width and left", FormatWide(L"[%5s|%-5s]", std::wstring(L"ab"), std::wstring(L"cd")),
         L"[   ab|cd   ]"},
        {L"precision cuts text", FormatWide(L"%.3s", std::wstring(L"abcdef")), L"abc"},
        {L"null wide pointer", FormatWide(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
        {L"UTF-8 narrow text", FormatWide(L"%S", std::string("\xC3\xA9t\xC3\xA9")), L"\u00e9t\u00e9"},
        {L"invalid UTF-8 kept byte-wise", FormatWide(L"%S", std::string("a\xFF")), L"a\u00ff"},
        {L"%c", FormatWide(L"%c", L'x'), L"x"},
        {L"too few arguments", FormatWide(L"%s %d", wide), nullptr},
        {L"no arguments", FormatWide(L"[%s:%d] %s"), nullptr},
        {L"narrow for %s", FormatWide(L"%s", narrow), nullptr},
        {L"wide for %S", FormatWide(L"%S", wide), nullptr},
        {L"text for %d", FormatWide(L"%d", wide), nullptr},
        {L"%n refused", FormatWide(L"%n", 1), nullptr},
        {L"lone % at the end", FormatWide(L"50%"), nullptr},
        {L"absurd width", FormatWide(L"%99999999d", 1), nullptr},
        {L"width from an argument", FormatWide(L"[%*d|%-*s]", 4, 7, 3, std::wstring(L"a")), L"[   7|a  ]"},
        {L"negative width from an argument: left", FormatWide(L"[%*d]", -3, 7), L"[7  ]"},
        {L"absurd width from an argument", FormatWide(L"%*d", 2147483647, 5), nullptr},
        {L"width from an argument that no int can negate", FormatWide(L"%*d", -2147483647 - 1, 5), nullptr},
        {L"absurd precision from an argument", FormatWide(L"%.*f", 1LL << 40, 1.5), nullptr},
    };
    for (const Case& c : cases) {
        // Copies the wide name into a narrow string one character at a time, which works because
        // the case names are plain ASCII; a new name should be too.
        SCOPED_TRACE(::testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        // Has to come before the comparison, since want must not be read as text when it is null.
        if (c.want == nullptr) {
            EXPECT_FALSE(c.got.has_value());
        } else {
            // Fatal, because the next line reads the optional's value.
            ASSERT_TRUE(c.got.has_value());
            EXPECT_EQ(*c.got, c.want);
        }
    }
}

TEST(WideFormat, TheSystemsOwnFormatStrings) {
    EXPECT_EQ(FormatWide(L"[%s:%d] %s", std::wstring(L"BWRPXEConfiguratorDlg.cpp"), 412,
                         std::wstring(L"Populating Scopes Retrieved from DHCP Server")),
              L"[BWRPXEConfiguratorDlg.cpp:412] Populating Scopes Retrieved from DHCP Server");
    EXPECT_EQ(FormatWide(L"[%s : %d] GetLoggerInstanceg (STD EXCEPTION CAUGHT) : %S\n",
                         std::wstring(L"LogWrapper"), 40, std::string("bad_alloc")),
              L"[LogWrapper : 40] GetLoggerInstanceg (STD EXCEPTION CAUGHT) : bad_alloc\n");
    // 0x0A000001 is 10 * 16777216 + 1 = 167772161. It is below 2^31, so %d prints the unsigned
    // argument as a positive number.
    EXPECT_EQ(FormatWide(L"CPxeCore::ConvertToIpAddress() Converted IP DWORD %d to String %s", 0x0A000001u,
                         std::wstring(L"10.0.0.1")),
              L"CPxeCore::ConvertToIpAddress() Converted IP DWORD 167772161 to String 10.0.0.1");
    EXPECT_EQ(FormatWide(L"Inbound rule for \"UDP Protocol\" PORT %s is Missing, ", std::wstring(L"69")),
              L"Inbound rule for \"UDP Protocol\" PORT 69 is Missing, ");
    EXPECT_EQ(FormatWide(L"%d Antivirus detected", 2), L"2 Antivirus detected");
    EXPECT_EQ(FormatWide(L"[%S %d]>std Exception caught (%S)\n", std::string("CRegistry::RegistryQueryValue"),
                         88, std::string("oops")),
              L"[CRegistry::RegistryQueryValue 88]>std Exception caught (oops)\n");
}

TEST(WideFormat, LargeAndNonAsciiTextNeverThrows) {
    // 1048576 characters, each outside ASCII, so neither the length nor the locale may make the
    // call fail; the two angle brackets account for the + 2 below.
    const std::wstring big(1 << 20, L'\u00e9');
    auto out = FormatWide(L"<%s>", big);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), big.size() + 2);
}
