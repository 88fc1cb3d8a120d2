#pragma once
// A test folder for the checks: it is the current folder (the logger writes its "Logs" there),
// its "C" subfolder is drive C: of the machine description the test builds, and the logger
// runs for the test so that its lines can be read back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logging/LogWrapper.h"
#include "platform/machine/MachineDescription.h"
#include "platform/win/TextConvert.h"
#include "troubleshoot/TroubleshootState.h"

namespace checktest {

namespace fs = std::filesystem;
using nlohmann::json;

class CheckTest : public ::testing::Test {
public:
    void SetUp() override {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "bwr-checks-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "C");
        fs::current_path(dir_);
        ASSERT_EQ(InitLogger(L"BWR_PXE_Tool", L"Logs"), 1);
    }

    void TearDown() override {
        if (CLogWrapper* logger = GetLoggerInstance()) {
            logger->DeInit();
        }
        override_.reset();
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Puts `description` (plus drive C:) in force; the sections it leaves out come from the
    // live host.
    void useMachine(json description) {
        description["drives"] = {{"C", (dir_ / "C").string()}};
        auto parsed = machine::ParseMachineDescription(description.dump(), dir_);
        ASSERT_TRUE(parsed.machine) << parsed.error;
        override_.reset();
        override_.emplace(parsed.machine);
    }

    // A service whose ImagePath is `imagePath` (none when empty).
    static void addService(json& description, const std::string& name, const std::string& state,
                           const std::string& imagePath) {
        description["services"][name] = {{"state", state}};
        if (!imagePath.empty()) {
            description["registry"]["HKEY_LOCAL_MACHINE"]["SYSTEM\\CurrentControlSet\\Services\\" + name]
                       ["ImagePath"] = {{"type", "REG_EXPAND_SZ"}, {"data", imagePath}};
        }
    }

    // Writes `bytes` to a file below drive C: ("a/b.txt").
    void file(const std::string& relative, const std::string& bytes = "x") const {
        const fs::path p = dir_ / "C" / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void folder(const std::string& relative) const { fs::create_directories(dir_ / "C" / relative); }

    // The message part of every log line written so far.
    std::vector<std::string> logMessages() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_ / "Logs", ec)) {
            files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        std::vector<std::string> out;
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            for (std::string line; std::getline(in, line);) {
                const auto at = line.find("] : ");
                out.push_back(at == std::string::npos ? line : line.substr(at + 4));
            }
        }
        return out;
    }

    fs::path dir_;
    fs::path previous_;
    std::optional<machine::MachineOverride> override_;
};

// "name|protocol|profiles|local|remote|direction" per row, for compact expectations.
inline std::vector<std::string> rowTexts(const std::vector<FirewallRuleRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        out.push_back(win::Narrow(r.ruleName + L"|" + r.protocol + L"|" + r.profiles + L"|" + r.localPorts +
                                  L"|" + r.remotePorts + L"|" + r.direction));
    }
    return out;
}

} // namespace checktest
