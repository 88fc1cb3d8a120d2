#pragma once
// Files that are not regular files, for tests of readers that must refuse them at once: a FIFO
// nobody writes to (a read would wait forever), a socket, a device (reached through a link).

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Leaves a socket file at `path` (nobody listens on it).
inline bool MakeSocketFile(const std::filesystem::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (fd < 0 || text.size() >= sizeof address.sun_path) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return made;
}

struct SpecialFile {
    std::string name;   // the file's name in its folder
    std::string reason; // what a reader says of it
};

// Makes a FIFO, a link to /dev/null, a socket and a folder in `folder`, each named
// `prefix` + kind + `suffix`; false when one cannot be made.
inline bool MakeSpecialFiles(const std::filesystem::path& folder, const std::string& prefix,
                             const std::string& suffix, std::vector<SpecialFile>* made) {
    std::error_code ec;
    const SpecialFile fifo{prefix + "fifo" + suffix, "a FIFO (named pipe), not a regular file"};
    const SpecialFile device{prefix + "device" + suffix, "a character device, not a regular file"};
    const SpecialFile socketFile{prefix + "socket" + suffix, "a socket, not a regular file"};
    const SpecialFile subfolder{prefix + "folder" + suffix, "a folder, not a regular file"};
    if (mkfifo((folder / fifo.name).c_str(), 0600) != 0) {
        return false;
    }
    std::filesystem::create_symlink("/dev/null", folder / device.name, ec);
    if (ec || !MakeSocketFile(folder / socketFile.name) ||
        !std::filesystem::create_directory(folder / subfolder.name, ec)) {
        return false;
    }
    *made = {fifo, device, socketFile, subfolder};
    return true;
}

} // namespace testsupport
