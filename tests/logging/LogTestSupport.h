#pragma once
// A temporary current folder for tests that start the logger (its "Logs" folder is relative),
// and helpers to read what was written. The logger is de-initialised after each test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logging/LogWrapper.h"

namespace logtest {

namespace fs = std::filesystem;

class LoggerFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "bwr-log-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
    }

    void TearDown() override {
        if (CLogWrapper* logger = GetLoggerInstance()) {
            logger->DeInit();
        }
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The files of a folder (relative to the test folder) whose names start with `prefix`, by name.
    std::vector<fs::path> Files(const fs::path& folder, const std::string& prefix = "") const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_ / folder, ec)) {
            if (e.is_regular_file() && e.path().filename().string().starts_with(prefix)) {
                files.push_back(e.path());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Every line written to the files of `folder`, in file name order.
    std::vector<std::string> Lines(const fs::path& folder = "Logs", const std::string& prefix = "") const {
        std::vector<std::string> lines;
        for (const auto& file : Files(folder, prefix)) {
            std::istringstream in(Read(file));
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    fs::path dir_;
    fs::path previous_;
};

// The message part of a log line: what follows "] : ".
inline std::string MessageOf(const std::string& line) {
    const auto at = line.find("] : ");
    return at == std::string::npos ? std::string() : line.substr(at + 4);
}

} // namespace logtest
