#pragma once
// A file opened for reading in text mode ("rt"), as the C runtime on Windows reads it: a
// carriage return directly before a line feed is dropped, and a Ctrl-Z byte ends the file.
// Lines are handed out as bytes, without their line feed.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

namespace winfs {

class TextFile {
public:
    // The open file, or null with the reason as the thread's last error (2, 3, 5 for a folder,
    // a FIFO, a device or a socket, or a file that cannot be read); for a folder, FIFO, device
    // or socket also what it is in `refusal`, when given. Only a regular file is opened, and
    // never by waiting (RegularFile.h).
    static std::unique_ptr<TextFile> Open(std::wstring_view windowsPath, std::string* refusal = nullptr);

    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // The next line without its line feed; false at the end of the file. A last line without
    // a line feed is still a line.
    bool ReadLine(std::string& line);

    // No text file the tools read comes near this size; reading stops there (ReadLine answers
    // false) so that an endless source such as a device cannot fill the memory.
    static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
    // True when reading stopped at kMaxBytes before the end of the file.
    bool TooLarge() const { return tooLarge_; }

private:
    explicit TextFile(std::FILE* file);
    bool fill();

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    bool tooLarge_ = false;
    std::size_t total_ = 0;
};

} // namespace winfs
