// Lines per second of LogInfo (every record flushed to its file) against a plain stdio loop
// writing and flushing the same line, and their ratio, measured in one run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "logging/LogWrapper.h"

namespace fs = std::filesystem;

namespace {

// A line as the logger writes it for the message below.
const char* const kPlainLine = "[2026-12-15 10:43:44.245437] [0x00002a31] [info] : [LogBench.cpp:42] "
                               "CPxeCore::EnumSubnets() Start Retrieve EnumSubnets in DHCP Server 10.0.0.1\n";

// Hands the logger the pieces of the message, so its side of the comparison pays for formatting as
// well as writing, while kPlainLine is ready-made text. The returned value gives the loops
// something to pass to DoNotOptimize.
int LogOneLine() {
    return LogInfo(L"[%s:%d] %s", L"LogBench.cpp", 42,
                   L"CPxeCore::EnumSubnets() Start Retrieve EnumSubnets in DHCP Server 10.0.0.1");
}

// The flush after each line is what makes the baseline comparable: without it stdio would gather
// many lines into one write and look far cheaper than a logger that flushes each record.
void PlainOneLine(std::FILE* file) {
    std::fputs(kPlainLine, file);
    std::fflush(file);
}

// Counts the calling thread's CPU time, so waiting is left out and work done on other threads is
// not seen. Only the difference of two calls means anything; 2 s and 500,000,000 ns come back as
// 2.5.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_LogInfo(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(LogOneLine());
    }
    // One item is one line. This call makes the library compute items_per_second, the counter
    // RatioReporter looks for; without it main would have no rate to compare.
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainStdio(benchmark::State& state) {
    std::FILE* file = std::fopen("plain.log", "w");
    if (file == nullptr) {
        state.SkipWithError("cannot open plain.log");
        return;
    }
    for (auto _ : state) {
        PlainOneLine(file);
    }
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
}

// Both loops in alternating batches, so that a change in machine load hits both alike; the
// counters give each one's lines per CPU second and their ratio.
void BM_Ratio(benchmark::State& state) {
    // An iteration writes 64 lines with each writer, so the cost of reading the clock is spread
    // over a batch.
    constexpr int kBatch = 64;
    std::FILE* file = std::fopen("plain-ratio.log", "w");
    if (file == nullptr) {
        state.SkipWithError("cannot open plain-ratio.log");
        return;
    }
    double plainSeconds = 0;
    double logSeconds = 0;
    for (auto _ : state) {
        double start = ThreadCpuSeconds();
        for (int i = 0; i < kBatch; ++i) {
            PlainOneLine(file);
        }
        double middle = ThreadCpuSeconds();
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(LogOneLine());
        }
        const double end = ThreadCpuSeconds();
        plainSeconds += middle - start;
        logSeconds += end - middle;
    }
    std::fclose(file);
    const double lines = static_cast<double>(state.iterations()) * kBatch;
    state.counters["plain_lines_per_s"] = lines / plainSeconds;
    state.counters["loginfo_lines_per_s"] = lines / logSeconds;
    // Both sides wrote the same number of lines, so the quotient of the rates is the inverse
    // quotient of the times: 0.2 s plain against 0.4 s logged gives 0.5, a logger at half the
    // speed.
    state.counters["ratio"] = plainSeconds / logSeconds;
}

BENCHMARK(BM_PlainStdio);
BENCHMARK(BM_LogInfo);
BENCHMARK(BM_Ratio);

// Shows the usual table and keeps the lines per second of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A successful run here carries one of the two counters: BM_Ratio sets "ratio", the
            // other two get items_per_second. Repeated runs share a name, so the last one stays,
            // while aggregates have their own suffix.
            for (const char* counter : {"items_per_second", "ratio"}) {
                const auto it = run.counters.find(counter);
                if (it != run.counters.end()) {
                    rates[run.benchmark_name()] = it->second.value;
                }
            }
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const fs::path previous = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "bwr-logbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::cerr << "cannot make a temporary folder\n";
        return 1;
    }
    // Must come before InitLogger and the benchmarks, because Logs, plain.log and plain-ratio.log
    // are relative names that should land in the temporary folder.
    fs::current_path(pattern);
    if (InitLogger(L"BWR_PXE_Tool", L"Logs") != 1) {
        std::cerr << "the logger did not start\n";
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    GetLoggerInstance()->DeInit();
    fs::current_path(previous);
    fs::remove_all(pattern);

    // With repetitions the medians are compared.
    auto rate = [&](const std::string& name) {
        // Aggregates are stored under names such as "BM_LogInfo_median". A benchmark that was
        // filtered out or failed has no entry and yields 0.0, which keeps the lines below from
        // being printed.
        const auto median = reporter.rates.find(name + "_median");
        const auto single = reporter.rates.find(name);
        return median != reporter.rates.end() ? median->second
                                              : (single != reporter.rates.end() ? single->second : 0.0);
    };
    const double plain = rate("BM_PlainStdio");
    const double logged = rate("BM_LogInfo");
    if (plain > 0 && logged > 0) {
        std::printf("separate runs: LogInfo lines/s %.0f, plain stdio lines/s %.0f, ratio %.3f\n", logged,
                    plain, logged / plain);
    }
    if (const double ratio = rate("BM_Ratio"); ratio > 0) {
        std::printf("interleaved batches: ratio LogInfo / plain stdio %.3f (target >= 0.5)\n", ratio);
    }
    return 0;
}
