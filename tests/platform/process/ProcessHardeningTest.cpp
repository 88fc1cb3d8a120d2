// Hardening a process at start: core dumps and tracing off, a secret taken out of the
// environment without leaving its bytes behind.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/process/ProcessHardening.h"

extern char** environ;

namespace {

// Hardens the calling process; true when it is then neither dumpable nor able to dump a core.
bool hardenAndCheck() {
    if (proc::HardenProcess().has_value() || proc::IsDumpable()) {
        return false;
    }
    rlimit core{};
    return getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 && core.rlim_max == 0;
}

} // namespace

TEST(ProcessHardening, TurnsOffCoreDumpsAndTracing) {
    ASSERT_TRUE(proc::IsDumpable()) << "a test process starts dumpable";
    // In a child of its own: the test process stays as it was.
    EXPECT_EXIT(std::_Exit(hardenAndCheck() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The environment as the kernel hands it to a new process: its strings lie in one block (what
// /proc/<pid>/environ shows), and a name may come more than once.
TEST(ProcessHardening, TakesASecretOutOfTheEnvironmentBlock) {
    char block[] = "BWR_A=1\0BWR_SECRET=s3cr\xc3\xa9t\0BWR_SECRETS=kept\0BWR_SECRET=second\0BWR_EMPTY=";
    const std::string_view blockView(block, sizeof block);
    std::vector<char*> table;
    for (char* entry = block; entry < block + sizeof block; entry += std::strlen(entry) + 1) {
        table.push_back(entry);
    }
    ASSERT_EQ(table.size(), 5u);
    table.push_back(nullptr);
    char** saved = environ;
    environ = table.data();

    const auto secret = proc::TakeEnvironmentSecret("BWR_SECRET");
    const bool gone = std::getenv("BWR_SECRET") == nullptr;
    const char* kept = std::getenv("BWR_SECRETS");
    const auto empty = proc::TakeEnvironmentSecret("BWR_EMPTY");
    const auto missing = proc::TakeEnvironmentSecret("BWR_MISSING");
    environ = saved;

    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(secret->text(), L"s3cr\u00e9t") << "the first entry, read as UTF-8";
    EXPECT_TRUE(gone);
    ASSERT_NE(kept, nullptr) << "a longer name is another variable";
    EXPECT_STREQ(kept, "kept");
    for (const std::string_view value : {"s3cr", "second"}) {
        EXPECT_EQ(blockView.find(value), std::string_view::npos) << value << " is still in the block";
    }
    EXPECT_NE(blockView.find("BWR_SECRET="), std::string_view::npos) << "the name stays, the value goes";
    ASSERT_TRUE(empty.has_value()) << "set but empty is not unset";
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(missing.has_value());
}
