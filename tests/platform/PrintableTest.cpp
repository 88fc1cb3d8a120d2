/*
 * Checks the two functions that make text fit to show: both escape control characters and
 * ill-formed UTF-8, but only Printable doubles backslashes and cuts at a limit.
 */
#include <gtest/gtest.h>

#include "platform/win/Printable.h"

namespace {

TEST(Printable, EscapesWhatCouldActOnATerminalAndCutsLongText) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::size_t limit;
        std::string shown;
    };
    // The limit applies to the shown form, and the ellipsis comes on top of it. In the abcdefgh
    // case 8 characters are used and \x01 would need 4 more, past 9, so the escape is dropped
    // whole. After a broken sequence only the bad byte is escaped: the bracket following C3 stays
    // readable.
    const Case cases[] = {
        {"plain text", 80, "plain text"},
        {"\x1b]0;title\x07\x1b[2J", 80, "\\x1B]0;title\\x07\\x1B[2J"},
        {"a\nb\rc\td\\e", 80, "a\\nb\\rc\\td\\\\e"},
        {"nul\0after"s, 80, "nul\\x00after"},
        {"del\x7f", 80, "del\\x7F"},
        {"\xc2\x9b"
         "31m",
         80, "\\xC2\\x9B31m"}, // C1 CSI
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 80, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xff\xfe", 80, "\\xFF\\xFE"},
        {"\xc3(", 80, "\\xC3("},
        {"\xc0\xaf", 80, "\\xC0\\xAF"},          // overlong
        {"\xed\xa0\x80", 80, "\\xED\\xA0\\x80"}, // surrogate
        {"\xe2\x82", 80, "\\xE2\\x82"},          // cut sequence
        {std::string(100, 'x'), 10, "xxxxxxxxxx\xe2\x80\xa6"},
        {"abcdefgh\x01", 9, "abcdefgh\xe2\x80\xa6"}, // an escape is not split
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::Printable(c.text, c.limit), c.shown) << c.text;
    }
}

// For a terminal: the same escapes, but a Windows path reads as itself and nothing is cut.
TEST(Printable, TerminalTextKeepsBackslashesAndLength) {
    EXPECT_EQ(win::TerminalText("C:\\RemoteInstall\\boot\x1b[2J"), "C:\\RemoteInstall\\boot\\x1B[2J");
    EXPECT_EQ(win::TerminalText(std::string(5000, 'x')), std::string(5000, 'x'));
    EXPECT_EQ(win::TerminalText("caf\xc3\xa9\xff\n"), "caf\xc3\xa9\\xFF\\n");
}

} // namespace
