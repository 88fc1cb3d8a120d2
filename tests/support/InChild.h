#pragma once
// Runs a piece of work in a child process with a time limit, so that a test of something that
// must never block (a read of a FIFO nobody writes to) fails instead of hanging when it does.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// What `work` returned in the child, or nothing when it did not end within `limit` (the child is
// then killed) or did not end normally.
inline std::optional<std::string> InChild(std::chrono::milliseconds limit,
                                          const std::function<std::string()>& work) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        const std::string result = work();
        std::size_t sent = 0;
        while (sent < result.size()) {
            const ssize_t n = write(pipeFds[1], result.data() + sent, result.size() - sent);
            if (n <= 0) {
                _exit(1);
            }
            sent += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string result;
    const auto end = std::chrono::steady_clock::now() + limit;
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd wait{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char chunk[4096];
        const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0) {
            ended = true;
        } else {
            result.append(chunk, static_cast<std::size_t>(n));
        }
    }
    close(pipeFds[0]);
    if (!ended) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return result;
}

} // namespace testsupport
