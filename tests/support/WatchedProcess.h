#pragma once
// A program started to be looked at from outside while it runs: what its /proc/<pid>/environ
// holds and whether the kernel lets its own user dump and trace it.
//
// Whether a process is dumpable shows in who owns the files in its /proc/<pid>: those of a
// non-dumpable process belong to root. That tells only when the process runs as another user
// than root, so a test running as root starts the program as nobody (65534); otherwise it runs
// as the test's user. The program's working folder must then be writable by that user
// (PrepareFolder). Also a loopback listener that takes connections and never answers, to hold a
// program in the middle of its work.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

inline constexpr uid_t kNobody = 65534;

// The user a watched program runs as.
inline uid_t WatchedUser() {
    return geteuid() == 0 ? kNobody : geteuid();
}

// Hands a folder (and what is in it) to the watched program's user.
inline bool PrepareFolder(const std::string& folder) {
    return geteuid() != 0 || chown(folder.c_str(), kNobody, kNobody) == 0;
}

struct WatchedStart {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment; // NAME=value: the whole environment
    std::string folder;                   // working folder; standard output and error go to
                                          // out.txt and err.txt there
};

class WatchedProcess {
public:
    explicit WatchedProcess(const WatchedStart& start) {
        // Everything the child needs is made before the fork: after it, only plain system calls.
        std::vector<std::string> argv = {start.program};
        argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
        std::vector<char*> args, env;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        std::vector<std::string> environment = start.environment;
        for (std::string& e : environment) {
            env.push_back(e.data());
        }
        env.push_back(nullptr);
        const std::string out = start.folder + "/out.txt";
        const std::string err = start.folder + "/err.txt";
        const bool asNobody = geteuid() == 0;
        pid_ = fork();
        if (pid_ != 0) {
            return;
        }
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
            chdir(start.folder.c_str()) != 0) {
            _exit(126);
        }
        if (asNobody && (fchown(o, kNobody, kNobody) != 0 || fchown(e, kNobody, kNobody) != 0 ||
                         setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                         setresuid(kNobody, kNobody, kNobody) != 0)) {
            _exit(126);
        }
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    ~WatchedProcess() { Stop(); }
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Ends the program (SIGKILL) and returns its wait status; -1 when it was not started.
    int Stop() {
        if (pid_ <= 0) {
            return status_;
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        pid_ = -1;
        return status_;
    }

    // Waits until the child runs the program named `name` (its /proc/<pid>/comm).
    bool WaitForProgram(const std::string& name, std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
            std::string running;
            if (std::getline(comm, running) && running == name) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // /proc/<pid>/environ as this process can read it, or nothing when the kernel refuses.
    std::optional<std::string> Environ() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/environ", std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Whether the program is dumpable, from the owner of its /proc/<pid>/status (the folder
    // itself keeps its first owner): nothing when that cannot tell (the program runs as root,
    // or it is gone).
    std::optional<bool> Dumpable() const {
        struct stat info {};
        const uid_t user = runningAs();
        if (user == static_cast<uid_t>(-1) || user == 0 ||
            stat(("/proc/" + std::to_string(pid_) + "/status").c_str(), &info) != 0) {
            return std::nullopt;
        }
        return info.st_uid == user;
    }

private:
    // The real user id of the program, from /proc/<pid>/status; -1 when it cannot be read.
    uid_t runningAs() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) == 0) {
                return static_cast<uid_t>(std::stoul(line.substr(4)));
            }
        }
        return static_cast<uid_t>(-1);
    }

    pid_t pid_ = -1;
    int status_ = -1;
};

// A loopback TCP endpoint that takes connections and never answers.
class SilentListener {
public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentListener() {
        for (int client : clients_) {
            close(client);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int Port() const { return port_; }

    // Waits until a program has connected and sent something (it then waits for the answer).
    bool WaitForRequest(std::chrono::milliseconds timeout) {
        pollfd wait{fd_, POLLIN, 0};
        if (port_ == 0 || poll(&wait, 1, static_cast<int>(timeout.count())) != 1) {
            return false;
        }
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return false;
        }
        clients_.push_back(client);
        pollfd request{client, POLLIN, 0};
        return poll(&request, 1, static_cast<int>(timeout.count())) == 1;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
};

} // namespace testsupport
