#include "PasswordSource.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/win/TextConvert.h"

namespace {

void wipe(std::string& text) {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        p[i] = 0;
    }
    text.clear();
}

} // namespace

std::optional<std::wstring> ReadPassword(const std::wstring& prompt, std::string* error) {
    if (const char* fromEnvironment = std::getenv("BWR_DHCP_PASSWORD")) {
        std::string bytes(fromEnvironment);
        std::wstring password = win::Widen(bytes);
        wipe(bytes);
        unsetenv("BWR_DHCP_PASSWORD");
        return password;
    }
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        *error = "no terminal to ask for the password on: set BWR_DHCP_PASSWORD";
        return std::nullopt;
    }
    // Echo goes off before the prompt shows, so that nothing typed once it is seen is echoed
    // or flushed away.
    termios saved{};
    const bool isTerminal = tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    const std::string promptText = win::Narrow(prompt);
    if (write(tty, promptText.data(), promptText.size()) < 0) {
        // The prompt is a courtesy; reading goes on.
    }
    std::string bytes;
    bytes.reserve(1024); // no reallocation leaves a copy behind
    char c = 0;
    bool ended = false;
    while (true) {
        const ssize_t n = read(tty, &c, 1);
        if (n <= 0) {
            ended = bytes.empty();
            break;
        }
        if (c == '\n' || c == '\r') {
            break;
        }
        if (bytes.size() < bytes.capacity()) {
            bytes.push_back(c);
        }
    }
    c = 0;
    if (isTerminal) {
        tcsetattr(tty, TCSAFLUSH, &saved);
    }
    close(tty);
    if (ended) {
        *error = "no password was entered";
        return std::nullopt;
    }
    std::wstring password = win::Widen(bytes);
    wipe(bytes);
    return password;
}
