// Time from process start to the first painted frame of the main window, and the resident memory
// at that moment, against a bare Qt dialog of the same size that paints one picture. Both run
// side by side in one run, alternately (the dialog, then the window, in every iteration, so that
// both see the same load of a shared machine), under a private X server (Xvfb) that the
// benchmark starts and stops. Target: the main window within 1.3 times the bare dialog's time and 1.5 times
// its memory.
//
// Then the window on machine descriptions at the limits a description may hold (BigMachines.h),
// each on the page that shows what the description is about: the troubleshoot page with the
// most adapters, the antivirus summary with the most and longest product names, the firewall
// summary with the most rules. Target: each paints within 2 s.
//
// BWR_TOOL names another pxe-tool to measure (an earlier build, for a before-and-after).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BigMachines.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Sample {
    double seconds = 0;
    double residentKiB = 0;
    double cpuSeconds = 0; // user and system time of the program until it was stopped
};

std::string display;
fs::path runFolder;
std::vector<Sample> toolSamples;
std::vector<Sample> bareSamples;
std::string toolProgram = BWR_PXE_TOOL;

struct LimitCase {
    bigmachines::Machine machine;
    std::vector<Sample> samples;
};
std::vector<LimitCase> limitCases;

// Long enough for a window that takes its time over a big description.
constexpr int kPaintTimeoutMs = 300000;

double residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr);
        }
    }
    return 0;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int stdoutFd) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& extra) {
            return entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        });
        if (!replaced) {
            envText.push_back(entry);
        }
    }
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    envp.reserve(envText.size() + 1);
    for (auto& entry : envText) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    argp.reserve(args.size() + 1);
    for (auto& arg : args) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    }
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devNull, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(devNull);
    return pid;
}

// Stops the program; the processor time it used.
double stop(pid_t pid) {
    kill(pid, SIGKILL);
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Starts the program in the run folder on a machine description and start page, and waits for
// its first-paint line.
bool measure(const std::string& program, const fs::path& machine, const std::string& page, Sample& sample) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    const fs::path previous = fs::current_path();
    fs::current_path(runFolder);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn({program},
                            {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "BWR_REPORT_PAINT=1",
                             "BWR_MACHINE=" + machine.string(), "BWR_START_PAGE=" + page},
                            pipeFds[1]);
    fs::current_path(previous);
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return false;
    }
    std::string output;
    bool painted = false;
    while (!painted) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (poll(&fd, 1, kPaintTimeoutMs) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<size_t>(n));
        painted = output.find("first paint\n") != std::string::npos;
    }
    const auto end = std::chrono::steady_clock::now();
    sample.seconds = std::chrono::duration<double>(end - start).count();
    sample.residentKiB = residentKiB(pid);
    sample.cpuSeconds = stop(pid);
    close(pipeFds[0]);
    return painted;
}

fs::path demoMachine() {
    return fs::path(BWR_SOURCE_DIR) / "examples" / "machines" / "demo.json";
}

void addCounters(benchmark::State& state, const std::vector<Sample>& samples, const std::string& prefix) {
    double rss = 0;
    double cpu = 0;
    for (const auto& sample : samples) {
        rss += sample.residentKiB;
        cpu += sample.cpuSeconds;
    }
    const double count = samples.empty() ? 1 : static_cast<double>(samples.size());
    state.counters[prefix + "rss_MiB"] = rss / count / 1024.0;
    // On a busy machine the wall time includes waiting for a processor; this part does not.
    state.counters[prefix + "cpu_s"] = cpu / count;
}

// Each iteration starts `yardstick` first (when given; not timed), then `program` (timed).
void runStartups(benchmark::State& state, const std::string& program, const fs::path& machine,
                 const std::string& page, std::vector<Sample>& samples, const std::string& yardstick = {},
                 std::vector<Sample>* yardstickSamples = nullptr) {
    for (auto _ : state) {
        Sample sample;
        Sample bare;
        if ((!yardstick.empty() && !measure(yardstick, machine, page, bare)) ||
            !measure(program, machine, page, sample)) {
            state.SkipWithError("the program did not paint within 300 s");
            return;
        }
        state.SetIterationTime(sample.seconds);
        samples.push_back(sample);
        if (yardstickSamples != nullptr) {
            yardstickSamples->push_back(bare);
        }
    }
    addCounters(state, samples, "");
    if (yardstickSamples != nullptr) {
        addCounters(state, *yardstickSamples, "bare_");
    }
}

void BM_MainWindowFirstPaint(benchmark::State& state) {
    runStartups(state, toolProgram, demoMachine(), "troubleshoot", toolSamples, BWR_BARE_DIALOG,
                &bareSamples);
}

BENCHMARK(BM_MainWindowFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

pid_t startXvfb() {
    const fs::path displayFile = runFolder / "display";
    const int fd = open(displayFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 3);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devNull, STDERR_FILENO);
    const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                          "1024x768x24", "-nolisten",  "tcp", nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    close(devNull);
    for (int i = 0; i < 100 && pid > 0; ++i) {
        std::ifstream in(displayFile);
        std::string number;
        if (in >> number) {
            display = ":" + number;
            return pid;
        }
        usleep(100000);
    }
    if (pid > 0) {
        (void)stop(pid);
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    runFolder = fs::temp_directory_path() / ("bwr-bench-ui." + std::to_string(getpid()));
    fs::create_directories(runFolder);
    fs::create_directory_symlink(fs::path(BWR_SOURCE_DIR) / "Images", runFolder / "Images");
    if (const char* tool = std::getenv("BWR_TOOL"); tool != nullptr && *tool != '\0') {
        toolProgram = tool;
    }
    for (auto& machine : bigmachines::WriteAll(BWR_SOURCE_DIR, runFolder)) {
        limitCases.push_back({machine, {}});
    }
    for (LimitCase& limitCase : limitCases) {
        benchmark::RegisterBenchmark(("BM_FirstPaintAtLimits/" + limitCase.machine.name).c_str(),
                                     [&limitCase](benchmark::State& state) {
                                         runStartups(state, toolProgram, limitCase.machine.file,
                                                     limitCase.machine.startPage, limitCase.samples);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    const pid_t xvfb = startXvfb();
    if (xvfb < 0) {
        std::fprintf(stderr, "bench_ui_startup: Xvfb did not start\n");
        fs::remove_all(runFolder);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    (void)stop(xvfb);
    fs::remove_all(runFolder);

    auto medianOf = [](const std::vector<Sample>& samples, double Sample::*field) {
        std::vector<double> values(samples.size());
        std::transform(samples.begin(), samples.end(), values.begin(),
                       [field](const Sample& s) { return s.*field; });
        return median(values);
    };
    auto seconds = [&](const std::vector<Sample>& samples) { return medianOf(samples, &Sample::seconds); };
    auto cpu = [&](const std::vector<Sample>& samples) { return medianOf(samples, &Sample::cpuSeconds); };
    auto memory = [&](const std::vector<Sample>& samples) { return medianOf(samples, &Sample::residentKiB); };
    if (!toolSamples.empty() && !bareSamples.empty()) {
        const double timeRatio = seconds(toolSamples) / seconds(bareSamples);
        const double memoryRatio = memory(toolSamples) / memory(bareSamples);
        std::printf(
            "first paint (median): main window %.0f ms, bare dialog %.0f ms, ratio %.2f (target <= 1.30)\n",
            seconds(toolSamples) * 1e3, seconds(bareSamples) * 1e3, timeRatio);
        std::printf(
            "resident memory (median): main window %.1f MiB, bare dialog %.1f MiB, ratio %.2f (target <= "
            "1.50)\n",
            memory(toolSamples) / 1024, memory(bareSamples) / 1024, memoryRatio);
        std::printf(
            "processor time until the first paint (median): main window %.0f ms, bare dialog %.0f ms, "
            "ratio %.2f\n",
            cpu(toolSamples) * 1e3, cpu(bareSamples) * 1e3, cpu(toolSamples) / cpu(bareSamples));
    }
    for (const LimitCase& limitCase : limitCases) {
        if (!limitCase.samples.empty()) {
            std::printf(
                "first paint at the limits (median), %s on %s: %.0f ms (target <= 2000; processor time "
                "%.0f ms), %.1f MiB\n",
                limitCase.machine.name.c_str(), limitCase.machine.startPage.c_str(),
                seconds(limitCase.samples) * 1e3, cpu(limitCase.samples) * 1e3,
                memory(limitCase.samples) / 1024);
        }
    }
    benchmark::Shutdown();
    return 0;
}
