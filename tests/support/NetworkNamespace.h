#pragma once
// Moves the calling thread into a fresh network namespace with its loopback up, so that a test
// of the live host sees only the sockets, links and rules it makes itself, whatever else runs
// on the machine meanwhile. As root a plain network namespace; otherwise one inside a user
// namespace of its own (which needs a single-threaded process, as a test process is at the
// start of a test). The namespace lasts as long as the thread, which in a test process is the
// rest of the test: each test runs in a process of its own.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testsupport {

namespace detail {

inline bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

} // namespace detail

// False with the reason when the thread cannot have a network namespace of its own.
inline bool enterFreshNetworkNamespace(std::string* why) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNET) != 0) {
            *why = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
            return false;
        }
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            *why = std::string("no network namespace without root: unshare(CLONE_NEWUSER) failed: ") +
                   std::strerror(errno);
            return false;
        }
        // Root inside, as the same user outside: enough to bring the loopback up.
        if (!detail::writeProcFile("/proc/self/setgroups", "deny") ||
            !detail::writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !detail::writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            *why = std::string("cannot map the user into its namespace: ") + std::strerror(errno);
            return false;
        }
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!up) {
        *why = std::string("cannot bring the namespace's loopback up: ") + std::strerror(errno);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return up;
}

} // namespace testsupport
