// Each program as a user runs it: --help and --version on standard output with status 0 (the
// window's without a display), a wrong option on standard error with status 64.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "install/BuildInfo.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> programs() {
    std::vector<std::string> paths;
    std::stringstream list(BWR_PROGRAMS);
    for (std::string path; std::getline(list, path, ':');) {
        paths.push_back(path);
    }
    return paths;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class ProgramOptions : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bwr-options-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "Images"); // a program folder: a log would go to its Logs/
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs `program` with `args` in the test's folder, without a display.
    Outcome run(const std::string& program, const std::string& args) {
        const std::string command = "cd '" + dir_.string() +
                                    "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program +
                                    "' " + args + " >out.txt 2>err.txt </dev/null";
        Outcome r;
        const int raw = std::system(command.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir_ / "out.txt");
        r.err = slurp(dir_ / "err.txt");
        return r;
    }

    fs::path dir_;
};

} // namespace

TEST_F(ProgramOptions, HelpVersionAndAWrongOption) {
    ASSERT_EQ(programs().size(), 4u) << BWR_PROGRAMS;
    for (const std::string& path : programs()) {
        const std::string name = fs::path(path).filename();
        SCOPED_TRACE(name);

        const Outcome help = run(path, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");

        const Outcome version = run(path, "--version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, name + " " + install::kVersion + "\n");
        EXPECT_EQ(version.err, "");

        if (name != "pxe-tool") { // the window leaves its other arguments to Qt
            const Outcome wrong = run(path, "--no-such-option");
            EXPECT_EQ(wrong.status, 64);
            EXPECT_EQ(wrong.out, "");
            EXPECT_NE(wrong.err.find("no-such-option"), std::string::npos) << wrong.err;
        }
        EXPECT_FALSE(fs::exists(dir_ / "Logs")) << "nothing is logged for a usage answer";
    }
}
