/*
 * Starts child processes and manages what tests on a live host need around them: network
 * namespaces, temporary folders and waiting with a deadline. RunCommand and Background both spawn
 * through SpawnWithPipes; the first collects all output and waits, the second leaves the child
 * running and ends it in its destructor. Namespace runs the ip tool through RunCommand, and its
 * exec only builds a command line for either of them.
 */
#include "HostTools.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace livehost {

namespace {

// The pointers refer to the strings in `argv`, which must outlive the result. The closing null is
// what the spawn call needs to find the end.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) {
        out.push_back(const_cast<char*>(a.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

// Without `errFd` the child keeps our stderr. Returns -1 when it cannot start.
pid_t SpawnWithPipes(const std::vector<std::string>& argv, int* outFd, int* errFd) {
    int out[2];
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || (errFd != nullptr && ::pipe2(err, O_CLOEXEC) != 0)) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 loses close-on-exec, so the child keeps its standard streams while the
    // original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errFd != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    auto args = Argv(argv);
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // As with out[1], our copy of the write end has to go, or reading would never reach end of
    // file.
    if (errFd != nullptr) {
        ::close(err[1]);
    }
    if (rc != 0) {
        ::close(out[0]);
        if (errFd != nullptr) {
            ::close(err[0]);
        }
        return -1;
    }
    *outFd = out[0];
    if (errFd != nullptr) {
        *errFd = err[0];
    }
    return pid;
}

} // namespace

Output RunCommand(const std::vector<std::string>& argv) {
    Output o;
    int out = -1;
    int err = -1;
    const pid_t pid = SpawnWithPipes(argv, &out, &err);
    if (pid < 0) {
        o.err = "cannot start " + argv.front();
        return o;
    }
    // Both pipes are read together: a child blocked on a full stderr pipe would never finish its
    // stdout.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe with nothing left reports just POLLHUP; the read then returns 0 and
            // ends that stream.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                const ssize_t n = ::read(fds[i].fd, buf, sizeof(buf));
                if (n <= 0) {
                    ::close(fds[i].fd);
                    // poll ignores negative descriptors.
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? o.out : o.err).append(buf, static_cast<std::size_t>(n));
                }
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and yields -1.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

Background::Background(const std::vector<std::string>& argv) {
    pid_ = SpawnWithPipes(argv, &out_, nullptr);
}

// SIGTERM gives the child 3 seconds to end; after that SIGKILL, which cannot be ignored, lets the
// blocking wait finish.
Background::~Background() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool reaped = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                              std::chrono::milliseconds(3000));
        if (!reaped) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    if (out_ >= 0) {
        ::close(out_);
    }
}

bool Background::running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        // The child is reaped now and its number may be reused, so the destructor must not signal
        // it.
        pid_ = -1;
        return false;
    }
    return true;
}

// Returns an empty string on timeout and end of output, as for a blank line. Text after the
// newline waits for the next call: "a\nb" returns "a" and keeps "b".
std::string Background::readLine(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0) {
            return {};
        }
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            // Timeout or interruption: the deadline check above decides.
            continue;
        }
        char buf[512];
        const ssize_t n = ::read(out_, buf, sizeof(buf));
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            return {};
        }
        buffered_.append(buf, static_cast<std::size_t>(n));
    }
}

Namespace::Namespace(const std::string& tag) {
    static std::atomic<int> counter{0};
    // Process id and counter keep names apart, as in bwr-x-4242-0 and bwr-x-4242-1.
    name_ = "bwr-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // Loopback is down in a new namespace.
    ok_ = RunCommand({"ip", "netns", "add", name_}).status == 0 &&
          RunCommand({"ip", "-n", name_, "link", "set", "lo", "up"}).status == 0;
}

Namespace::~Namespace() {
    RunCommand({"ip", "netns", "del", name_});
    std::error_code ec;
    // `ip netns exec` lays the files of this folder over /etc.
    std::filesystem::remove_all("/etc/netns/" + name_, ec);
}

std::vector<std::string> Namespace::exec(const std::vector<std::string>& argv) const {
    std::vector<std::string> out{"ip", "netns", "exec", name_};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

// Probes at least once, even with a zero timeout, then every 20 ms.
bool WaitFor(const std::function<bool()>& probe, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!probe()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bwr-livehost-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700; 0755 lets other users' processes read it. On
    // failure path_ stays empty.
    if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) {
        // The error code form does not throw on a failed removal, which a destructor must not do.
        std::filesystem::remove_all(path_, ec);
    }
}

} // namespace livehost
