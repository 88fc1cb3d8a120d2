#pragma once
// A file that comes from outside the program (a machine description, a settings file under a
// described drive, a lease file, a password file), opened for reading without ever waiting.
//
// Only a regular file is read. A FIFO nobody writes to, a device, a socket or a folder is
// refused at once with the reason: the name is looked at first, so a device is never even
// opened, and the opened descriptor is looked at again (fstat), so a name swapped for a FIFO in
// between changes nothing. The open itself cannot block (O_NONBLOCK), cannot make a terminal
// the controlling one (O_NOCTTY) and is not inherited by programs started later (O_CLOEXEC).
// Symbolic links are followed: the checks apply to the file they lead to.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace winfs {

class RegularFile {
public:
    enum class Refusal {
        None,       // open
        System,     // the system refused (Error() holds errno: ENOENT, EACCES, ELOOP, ...)
        Folder,     // a folder
        NotRegular, // a FIFO, a device or a socket
    };

    static RegularFile Open(const std::filesystem::path& path);

    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // The file's status as opened (valid when open).
    const struct stat& Status() const { return status_; }

    Refusal Why() const { return refusal_; }
    // errno of a System refusal (EISDIR for a folder, EINVAL for another kind of file).
    int Error() const { return error_; }
    // The refusal in words, without the name: "No such file or directory", "a folder, not a
    // regular file", "a FIFO (named pipe), not a regular file", "a socket, not a regular file"...
    std::string Reason() const;

    enum class ReadResult { Done, TooLarge, Failed };
    // Appends the whole file to `text`, reading in pieces, and stops as soon as it would hold
    // more than `limit` bytes (TooLarge: a file that grows while it is read stops there too).
    // Failed leaves errno in Error().
    ReadResult ReadAll(std::size_t limit, std::string* text);

    // Hands the descriptor over to the caller, who closes it.
    int Release();

private:
    int fd_ = -1;
    struct stat status_ {};
    Refusal refusal_ = Refusal::System;
    int error_ = 0;
    mode_t refusedType_ = 0;
};

// What kind of file `mode` is, in words ("a FIFO (named pipe)", "a character device", ...).
std::string FileKindText(mode_t mode);

} // namespace winfs
