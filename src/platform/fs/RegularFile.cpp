/*
 * Opens a path only if it leads to a regular file, and otherwise keeps the reason for the refusal.
 * Open fills in either the descriptor and status or the refusal, which Why, Error and Reason then
 * report. The object owns the descriptor and closes it unless a move or Release takes it away.
 * ReadAll reads on from the descriptor's current position.
 */
#include "platform/fs/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace winfs {

std::string FileKindText(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a FIFO (named pipe)";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    default:
        return "not a file";
    }
}

RegularFile RegularFile::Open(const std::filesystem::path& path) {
    RegularFile file;
    const auto refuse = [&file](mode_t mode) {
        file.refusedType_ = mode & S_IFMT;
        file.refusal_ = S_ISDIR(mode) ? Refusal::Folder : Refusal::NotRegular;
        file.error_ = S_ISDIR(mode) ? EISDIR : EINVAL;
    };
    // By name first: a device is not opened at all (opening some has effects of its own).
    struct stat named {};
    // A failed stat is not reported here: the open below meets the same problem and supplies the
    // errno.
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        refuse(named.st_mode);
        return file;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // The refusal is still System, its initial value, so only the errno needs recording.
        file.error_ = errno;
        return file;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        // Saved before the close, which may change errno.
        file.error_ = errno;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(opened.st_mode)) {
        refuse(opened.st_mode);
        ::close(fd);
        return file;
    }
    file.fd_ = fd;
    file.status_ = opened;
    file.refusal_ = Refusal::None;
    return file;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The source gives up its descriptor, so only one object closes it, but it keeps its refusal and
// status: after a move, IsOpen tells that it is empty, not Why.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_), refusal_(other.refusal_),
      error_(other.error_), refusedType_(other.refusedType_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak when overwritten.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        status_ = other.status_;
        refusal_ = other.refusal_;
        error_ = other.error_;
        refusedType_ = other.refusedType_;
    }
    return *this;
}

std::string RegularFile::Reason() const {
    switch (refusal_) {
    case Refusal::None:
        return {};
    case Refusal::Folder:
    case Refusal::NotRegular:
        return FileKindText(refusedType_) + ", not a regular file";
    case Refusal::System:
        break;
    }
    return std::strerror(error_);
}

// Needs an open file. The limit counts only bytes read by this call, not what `text` already held.
// The piece that would cross it is dropped, but earlier ones stay: with a limit of 100000 and full
// reads of 65536, a larger file leaves 65536 bytes appended and returns TooLarge.
RegularFile::ReadResult RegularFile::ReadAll(std::size_t limit, std::string* text) {
    std::vector<char> chunk(64 * 1024);
    std::size_t taken = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        // A signal interrupted the read before any data arrived, so it is simply repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error_ = errno;
            return ReadResult::Failed;
        }
        if (n == 0) {
            return ReadResult::Done;
        }
        if (taken + static_cast<std::size_t>(n) > limit) {
            return ReadResult::TooLarge;
        }
        text->append(chunk.data(), static_cast<std::size_t>(n));
        taken += static_cast<std::size_t>(n);
    }
}

int RegularFile::Release() {
    return std::exchange(fd_, -1);
}

} // namespace winfs
