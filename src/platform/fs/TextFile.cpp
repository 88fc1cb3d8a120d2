/*
 * Reads a text file line by line through a buffer, the way Windows text mode does: CR LF ends a
 * line and Ctrl-Z ends the file. Open turns path and system errors into Windows last errors.
 * ReadLine takes bytes between begin_ and end_ and calls fill when they run out; once atEnd_ is
 * set, fill delivers nothing more.
 */
#include "platform/fs/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs/RegularFile.h"
#include "platform/fs/WindowsPath.h"
#include "platform/win/LastError.h"

namespace winfs {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
constexpr char kCtrlZ = 0x1A;
} // namespace

std::unique_ptr<TextFile> TextFile::Open(std::wstring_view windowsPath, std::string* refusal) {
    const HostPath host = ResolveWindowsPath(windowsPath);
    if (host.error != 0) {
        win::SetLastError(host.error);
        return nullptr;
    }
    // Never waits on a FIFO or a device: only a regular file is read.
    RegularFile opened = RegularFile::Open(host.path);
    if (opened.Why() != RegularFile::Refusal::None) {
        const int e = opened.Error();
        // The refusal kind is tested before errno, because a folder or device carries a substitute
        // errno that the later cases would turn into a general failure.
        win::SetLastError(opened.Why() != RegularFile::Refusal::System ? win::ERROR_ACCESS_DENIED
                          : e == ENOENT                                ? win::ERROR_FILE_NOT_FOUND
                          : e == ENOTDIR                               ? win::ERROR_PATH_NOT_FOUND
                          : e == EACCES || e == EPERM                  ? win::ERROR_ACCESS_DENIED
                                                                       : win::ERROR_GEN_FAILURE);
        if (refusal != nullptr && opened.Why() != RegularFile::Refusal::System) {
            *refusal = opened.Reason();
        }
        return nullptr;
    }
    // Until Release below, `opened` still owns the descriptor, so its destructor closes it if
    // fdopen fails.
    std::FILE* file = ::fdopen(opened.Descriptor(), "rb");
    if (file == nullptr) {
        win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    opened.Release(); // the stream owns the descriptor now
    return std::unique_ptr<TextFile>(new TextFile(file));
}

TextFile::TextFile(std::FILE* file) : file_(file), buffer_(kChunk) {}

TextFile::~TextFile() {
    std::fclose(file_);
}

bool TextFile::fill() {
    if (atEnd_) {
        return false;
    }
    if (total_ >= kMaxBytes) {
        // One byte more than the limit tells a file of exactly kMaxBytes from a longer one.
        char probe = 0;
        // A Ctrl-Z just past the limit ends the text there, so such a file does not count as too
        // large.
        tooLarge_ = std::fread(&probe, 1, 1, file_) == 1 && probe != kCtrlZ;
        atEnd_ = true;
        return false;
    }
    // The request is capped at what is left of the limit, so total_ cannot pass kMaxBytes and the
    // subtraction cannot wrap.
    std::size_t n = std::fread(buffer_.data(), 1, std::min(buffer_.size(), kMaxBytes - total_), file_);
    total_ += n;
    if (n == 0) {
        atEnd_ = true;
        return false;
    }
    if (const void* z = std::memchr(buffer_.data(), kCtrlZ, n)) {
        // Only the bytes before Ctrl-Z are kept: "ab", Ctrl-Z, "cd" gives n = 2. If it comes
        // first, n is 0 and fill reports the end at once.
        n = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.data());
        atEnd_ = true;
    }
    begin_ = 0;
    end_ = n;
    return n > 0;
}

bool TextFile::ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (begin_ == end_ && !fill()) {
            // True here means a last line without a line feed; an empty file gives false on the
            // first call.
            return any;
        }
        any = true;
        const char* start = buffer_.data() + begin_;
        const std::size_t available = end_ - begin_;
        if (const void* lf = std::memchr(start, '\n', available)) {
            const auto n = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
            line.append(start, n);
            begin_ += n + 1;
            // Tested on the assembled line, not the buffer, so a CR that ended one chunk is still
            // removed when its LF opens the next.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        line.append(start, available);
        begin_ = end_;
    }
}

} // namespace winfs
