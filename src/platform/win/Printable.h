#pragma once
// Text that came from outside (a file, a server's reply, the command line), made fit for a
// message line or a terminal: nothing in it can move the cursor, repaint the screen or end
// the line, and a huge value cannot swamp the message.

#include <cstddef>
#include <string>
#include <string_view>

namespace win {

// `text` with every control character (C0, DEL, C1), every byte that is not part of valid
// UTF-8 and the backslash written as an escape (\n, \t, \r, \\, \xNN); valid UTF-8 otherwise
// kept. When the result would pass `limit` bytes it is cut there and ends with an ellipsis.
std::string Printable(std::string_view text, std::size_t limit = 80);

// `text` for a terminal, whole: control characters and bytes that are not valid UTF-8 escaped
// as by Printable, the backslash kept (a Windows path reads as itself), nothing cut.
std::string TerminalText(std::string_view text);

} // namespace win
