// --help and --version, answered before a program does anything else.

#include <gtest/gtest.h>

#include "install/BuildInfo.h"
#include "install/StandardOptions.h"

// A nullopt status means that nothing was answered and nothing printed. The first match decides,
// as --version before --help gives the version; a -- ends the search, and only whole words match,
// so --helpx is passed over.
TEST(StandardOptions, HelpOrVersionWhereverOnTheLineUntilTheEndOfOptions) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> status;
        std::string out;
    };
    // The two option lines are added to the usage text by the function under test.
    const std::string help = "usage: tool [--json]\n"
                             "  --help        show this help and exit\n"
                             "  --version     show the version and exit\n";
    const std::string version = std::string("tool ") + install::kVersion + "\n";
    const Case cases[] = {
        {{}, std::nullopt, ""},
        {{"--json"}, std::nullopt, ""},
        {{"--help"}, 0, help},
        {{"-h"}, 0, help},
        {{"--json", "--help"}, 0, help},
        {{"--version"}, 0, version},
        {{"--version", "--help"}, 0, version},
        {{"--", "--help"}, std::nullopt, ""},
        {{"--helpx", "--versions"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // Capturing starts afresh for each case and ends at GetCapturedStdout, so one case's
        // output cannot reach the next.
        testing::internal::CaptureStdout();
        const std::optional<int> status =
            install::AnswerStandardOptions("tool", c.args, "usage: tool [--json]");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(status, c.status) << ::testing::PrintToString(c.args);
    }
}
