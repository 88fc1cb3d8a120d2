#include "PasswordSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fs/RegularFile.h"
#include "platform/win/Printable.h"
#include "platform/win/TextConvert.h"

namespace {

void wipe(std::string& text) {
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        p[i] = 0;
    }
    text.clear();
}

// The bytes of one line read from a file descriptor, in a buffer that never grows (so no
// reallocation leaves a copy behind) and is wiped when it goes.
class LineBuffer {
public:
    LineBuffer() : bytes_(kMaxPasswordBytes + 2, '\0') {} // the longest line and its CR LF
    ~LineBuffer() { wipe(bytes_); }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    enum class Outcome { Line, NoInput, TooLong, Failed };

    // Reads up to the end of the first line (or of the input); a byte at a time when nothing
    // after the line may be taken from the input.
    Outcome read(int fd, bool byteAtATime) {
        std::size_t filled = 0;
        while (true) {
            const std::size_t room = byteAtATime ? 1 : bytes_.size() - filled;
            const ssize_t n = ::read(fd, bytes_.data() + filled, room);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return Outcome::Failed;
            }
            const std::size_t before = filled;
            filled += static_cast<std::size_t>(n);
            if (const void* end = std::memchr(bytes_.data() + before, '\n', filled - before)) {
                length_ = static_cast<std::size_t>(static_cast<const char*>(end) - bytes_.data());
                break;
            }
            if (n == 0) {
                if (filled == 0) {
                    return Outcome::NoInput;
                }
                length_ = filled;
                break;
            }
            if (filled == bytes_.size()) {
                return Outcome::TooLong;
            }
        }
        if (length_ > 0 && bytes_[length_ - 1] == '\r') {
            --length_;
        }
        return length_ > kMaxPasswordBytes ? Outcome::TooLong : Outcome::Line;
    }

    std::string_view line() const { return {bytes_.data(), length_}; }

private:
    std::string bytes_;
    std::size_t length_ = 0;
};

// `where` names the source in messages ("--password-file FILE", "--password-stdin").
std::optional<std::wstring> passwordFrom(int fd, bool byteAtATime, const std::string& where,
                                         const std::string& input, std::string* error) {
    LineBuffer buffer;
    switch (buffer.read(fd, byteAtATime)) {
    case LineBuffer::Outcome::Failed:
        *error = where + ": " + std::strerror(errno);
        return std::nullopt;
    case LineBuffer::Outcome::NoInput:
        *error = where + ": " + input + " is empty";
        return std::nullopt;
    case LineBuffer::Outcome::TooLong:
        *error = where + ": the first line of " + input + " is longer than " +
                 std::to_string(kMaxPasswordBytes) + " bytes";
        return std::nullopt;
    case LineBuffer::Outcome::Line:
        break;
    }
    if (buffer.line().empty()) {
        *error = where + ": the first line of " + input + " is empty";
        return std::nullopt;
    }
    return win::Widen(buffer.line());
}

std::optional<std::wstring> fromFile(const std::string& path, std::string* error) {
    const std::string where = "--password-file " + win::Printable(path);
    // Not blocking on a FIFO, and every check made on what was opened, not on the name.
    winfs::RegularFile opened = winfs::RegularFile::Open(path);
    if (!opened.IsOpen()) {
        *error = where + ": " + opened.Reason();
        return std::nullopt;
    }
    const struct stat& info = opened.Status();
    if (info.st_uid != geteuid()) {
        *error = where + ": the file belongs to another user; the password file must be your own";
        return std::nullopt;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
        *error = where + ": others have access to the file (mode " + mode +
                 "); make it private to you (chmod 600)";
        return std::nullopt;
    }
    return passwordFrom(opened.Descriptor(), false, where, "the file", error);
}

std::optional<std::wstring> fromStandardInput(std::string* error) {
    if (isatty(STDIN_FILENO) != 0) {
        *error = "--password-stdin reads a pipe or a file, not a terminal (where it would echo): leave it "
                 "out to be asked for the password without echo";
        return std::nullopt;
    }
    return passwordFrom(STDIN_FILENO, true, "--password-stdin", "standard input", error);
}

std::optional<std::wstring> fromPrompt(const std::wstring& prompt, std::string* error) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        *error = "no terminal to ask for the password on: use --password-file, --password-stdin or "
                 "BWR_DHCP_PASSWORD";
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
    // A terminal line holds at most 4095 characters: a longer typed line would be cut by the
    // terminal itself, so the prompt takes up to 1024 bytes and says so past them.
    constexpr std::size_t kMaxTypedBytes = 1024;
    std::string bytes;
    bytes.reserve(kMaxTypedBytes); // no reallocation leaves a copy behind
    char c = 0;
    bool ended = false;
    bool tooLong = false;
    while (true) {
        const ssize_t n = read(tty, &c, 1);
        if (n <= 0) {
            ended = bytes.empty();
            break;
        }
        if (c == '\n' || c == '\r') {
            break;
        }
        if (bytes.size() < kMaxTypedBytes) {
            bytes.push_back(c);
        } else {
            tooLong = true;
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
    if (tooLong) {
        wipe(bytes);
        *error = "the password typed is longer than " + std::to_string(kMaxTypedBytes) +
                 " bytes: use --password-file or --password-stdin";
        return std::nullopt;
    }
    std::wstring password = win::Widen(bytes);
    wipe(bytes);
    return password;
}

} // namespace

std::optional<std::wstring> ReadPassword(const PasswordOptions& options,
                                         std::optional<wnet::SecretText> fromEnvironment,
                                         const std::wstring& prompt, std::string* error) {
    std::optional<std::wstring> password;
    if (!options.file.empty()) {
        password = fromFile(options.file, error);
    } else if (options.standardInput) {
        password = fromStandardInput(error);
    } else if (fromEnvironment) {
        password = std::wstring(fromEnvironment->text());
    } else {
        password = fromPrompt(prompt, error);
    }
    // The logon takes the password as a C string: a NUL would cut it there, and a shorter
    // password than the one given would be sent.
    if (password && password->find(L'\0') != std::wstring::npos) {
        wnet::WipeText(*password);
        *error = "the password holds a NUL byte, which no logon can carry; nothing was sent";
        return std::nullopt;
    }
    return password;
}
