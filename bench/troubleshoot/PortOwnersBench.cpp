// The PXE server check's port scan (UDP table with the owner of every socket, then the port-69
// owners' paths) side by side with `ss -uanp`, which does the same work, with 2,000 UDP
// sockets open.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/machine/MachineDescription.h"
#include "troubleshoot/PxeServerCheck.h"

extern char** environ;

namespace {

constexpr int kSockets = 2000;

// 2,000 UDP sockets bound on loopback, open for the whole program.
class OpenSockets {
public:
    OpenSockets() {
        rlimit lim{};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        // Asks for 2,256 descriptors: the sockets plus 256 for everything else. The soft limit may
        // rise up to the hard one without privileges, so 1024 soft with 4096 hard becomes 2256,
        // while a hard limit of 1024 leaves fewer sockets.
        if (lim.rlim_cur < kSockets + 256) {
            lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, kSockets + 256);
            ::setrlimit(RLIMIT_NOFILE, &lim);
        }
        for (int i = 0; i < kSockets; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The port stays 0, so the kernel picks a free one for each socket. Binding is what
            // puts the socket into the UDP table that both benchmarks read.
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
                if (fd >= 0) {
                    ::close(fd);
                }
                // Running out of descriptors or ports is not an error: the sockets opened so far
                // stay, and the "sockets" counter shows how many there are.
                break;
            }
            fds_.push_back(fd);
        }
    }
    ~OpenSockets() {
        for (int fd : fds_) {
            ::close(fd);
        }
    }
    std::size_t count() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

// The sockets are opened on the first call and shared by both benchmarks, so they scan the same
// set. Both call it ahead of their loops, which keeps the opening out of the timing.
OpenSockets& Sockets() {
    static OpenSockets sockets;
    return sockets;
}

void BM_ScanPortOwners(benchmark::State& state) {
    machine::MachineOverride live(nullptr);
    state.counters["sockets"] = static_cast<double>(Sockets().count());
    std::vector<DetailPair> details;
    for (auto _ : state) {
        // Each scan starts with an empty list; otherwise the details would pile up from one
        // iteration to the next.
        details.clear();
        CheckResult r = scanPortOwners(L"/usr/sbin/", details);
        benchmark::DoNotOptimize(r);
    }
}

// CPU time of the finished child processes so far, in milliseconds.
double ChildrenCpuMs() {
    // RUSAGE_CHILDREN covers only children that have been waited for, so a run of ss counts once
    // its waitpid has returned.
    rusage r{};
    ::getrusage(RUSAGE_CHILDREN, &r);
    return (static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3) +
           (static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3);
}

// The CPU column shows this process only; `child_cpu_ms` is ss's own CPU time per run.
void BM_SsUanp(benchmark::State& state) {
    state.counters["sockets"] = static_cast<double>(Sockets().count());
    std::vector<char> buffer(1 << 16);
    const double childCpuBefore = ChildrenCpuMs();
    for (auto _ : state) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both pipe ends are close-on-exec, but the copy made on descriptor 1 is not, so ss keeps
        // just its standard output.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char arg0[] = "ss";
        char arg1[] = "-uanp";
        char* argv[] = {arg0, arg1, nullptr};
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, "ss", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            state.SkipWithError("ss cannot be started");
            break;
        }
        std::size_t total = 0;
        // Reads until ss closes its output, since a full pipe would block it. The end is seen only
        // because the parent's write end is already closed. An interrupted read is tried again.
        for (;;) {
            const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
            if (n > 0) {
                total += static_cast<std::size_t>(n);
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(total);
    }
    // Subtracting the starting value removes children from earlier benchmarks: 500 ms more over
    // 100 iterations is 5 ms per run.
    state.counters["child_cpu_ms"] =
        benchmark::Counter((ChildrenCpuMs() - childCpuBefore) / static_cast<double>(state.iterations()));
}

} // namespace

BENCHMARK(BM_ScanPortOwners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SsUanp)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
