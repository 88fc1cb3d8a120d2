#pragma once
// Running the host's tools from the live-host tests: commands with their output, background
// processes ended by their id, and network namespaces that are removed with the object.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace livehost {

struct Output {
    int status = -1; // exit status, or -1 when the command could not run or was killed
    std::string out;
    std::string err;
};

// Runs `argv` to completion and collects what it writes.
Output RunCommand(const std::vector<std::string>& argv);

// A process started in the background; ended (SIGTERM, then SIGKILL) and reaped with the object.
class Background {
public:
    explicit Background(const std::vector<std::string>& argv);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to `timeout` for a line on the process's standard output; the line, or empty.
    std::string readLine(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
};

// A named network namespace with a unique name, deleted with the object.
class Namespace {
public:
    explicit Namespace(const std::string& tag);
    ~Namespace();
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;

    const std::string& name() const { return name_; }
    bool ok() const { return ok_; }
    // `argv` run inside the namespace (ip netns exec).
    std::vector<std::string> exec(const std::vector<std::string>& argv) const;

private:
    std::string name_;
    bool ok_ = false;
};

// Calls `probe` until it returns true or `timeout` passes.
bool WaitFor(const std::function<bool()>& probe, std::chrono::milliseconds timeout);

// A fresh folder under the temporary folder, removed with the object; world-readable so that
// processes of other users can use what it holds.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace livehost
