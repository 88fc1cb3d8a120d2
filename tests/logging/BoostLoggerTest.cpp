/*
 * Runs the logger against real files in a temporary current folder and checks what the arguments
 * of Init change: the file and folder size limits, console output and the choice of folder. The
 * logging tests call Init first, write records, then read them back through Files and Lines. Both
 * go by file name, so the order checks hold only while names sort in the order the files were
 * written. The last test calls the path conversion directly and starts no logger.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "LogTestSupport.h"
#include "logging/BoostLogger.h"
#include "platform/machine/MachineDescription.h"

namespace fs = std::filesystem;
using logtest::LoggerFolder;
using logtest::MessageOf;

class BoostLogger : public LoggerFolder {
protected:
    CLogWrapper& Logger() { return *GetLoggerInstance(); }

    // Adds up the files directly in `folder` whose names start with `prefix`. A missing folder
    // gives 0, because Files then returns an empty list.
    std::uintmax_t FolderBytes(const fs::path& folder, const std::string& prefix) const {
        std::uintmax_t total = 0;
        for (const auto& f : Files(folder, prefix)) {
            total += fs::file_size(f);
        }
        return total;
    }
};

TEST_F(BoostLogger, RotatesAtTheConfiguredSizeWithoutLosingARecord) {
    // The folder limit of 1 MiB is far above what the loop writes, so a missing record would point
    // to rotation and not to the deletion of old files.
    ASSERT_EQ(Logger().Init(0, L"Rot", L"Logs", 1, 4096, 1 << 20), 1);
    constexpr int kRecords = 400;
    for (int i = 0; i < kRecords; ++i) {
        ASSERT_EQ(LogInfo(L"record %05d %s", i, std::wstring(40, L'r')), 1);
    }
    const auto files = Files("Logs", "Rot_");
    // A line takes 105 bytes: 51 before the message, 53 of message and the newline. 400 lines make
    // 42000 bytes; a 4096-byte file holds at most 39 of them, so at least 11 files are needed and
    // the bound of 8 leaves some slack.
    ASSERT_GE(files.size(), 8u);
    for (const auto& f : files) {
        EXPECT_LE(fs::file_size(f), 4096u) << f;
        EXPECT_GT(fs::file_size(f), 0u) << f;
    }
    int expected = 0;
    // The numbers must run on without a gap or repeat across file borders. The 13 characters
    // compared are "record ", five digits and a space.
    for (const auto& line : Lines("Logs", "Rot_")) {
        char want[32];
        std::snprintf(want, sizeof want, "record %05d ", expected);
        ASSERT_EQ(MessageOf(line).substr(0, 13), want);
        ++expected;
    }
    EXPECT_EQ(expected, kRecords);
}

TEST_F(BoostLogger, TheFolderLimitDeletesTheOldestFilesEarlierRunsIncluded) {
    // Files of an earlier run, older than anything written now, and a file of another name.
    fs::create_directory("Logs");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const char* name : {"Lim_2020-01-01_00-00-00-000001.log", "Lim_2020-01-01_00-00-01-000002.log"}) {
        std::ofstream(fs::path("Logs") / name) << std::string(3000, 'o') << '\n';
        // Set only after the temporary stream above has been closed, since its final write would
        // renew the time.
        fs::last_write_time(fs::path("Logs") / name, old);
    }
    // With 20000 bytes this file alone exceeds the folder limit of 16384, so counting it would
    // upset the result.
    std::ofstream("Logs/unrelated.txt") << std::string(20000, 'u');

    constexpr std::uint64_t kFile = 4096;
    constexpr std::uint64_t kFolder = 16384;
    ASSERT_EQ(Logger().Init(0, L"Lim", L"Logs", 1, kFile, kFolder), 1);
    // The earlier files are counted from the start: 6 KB of old files plus new ones.
    EXPECT_EQ(Files("Logs", "Lim_2020").size(), 2u);
    // 600 lines of 105 bytes are 63000 bytes, about three times the 20480 allowed below, so the
    // first new records have to go too.
    constexpr int kRecords = 600;
    for (int i = 0; i < kRecords; ++i) {
        LogInfo(L"record %05d %s", i, std::wstring(40, L'l'));
    }
    EXPECT_TRUE(Files("Logs", "Lim_2020").empty()) << "the earlier run's files go first";
    EXPECT_TRUE(fs::exists("Logs/unrelated.txt"));
    // Collected files stay within the limit; the file being written comes on top.
    EXPECT_LE(FolderBytes("Logs", "Lim_"), kFolder + kFile);
    const auto lines = Lines("Logs", "Lim_");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(MessageOf(lines.back()).substr(0, 12), "record 00599");
    EXPECT_NE(MessageOf(lines.front()).substr(0, 12), "record 00000") << "the oldest records were deleted";
}

TEST_F(BoostLogger, EachOperationWritesItsSeverityNameToFileAndConsole) {
    std::ostringstream console;
    // The old buffer is kept because `console` is local: std::clog must be pointed back before the
    // test returns.
    std::streambuf* const clogBuffer = std::clog.rdbuf(console.rdbuf());
    ASSERT_EQ(Logger().Init(1, L"Sev", L"Logs", 1, 1 << 20, 1 << 24), 1);
    EXPECT_EQ(Logger().Trace(L"t"), 1);
    EXPECT_EQ(Logger().Debug(L"d"), 1);
    EXPECT_EQ(Logger().Info(L"i"), 1);
    EXPECT_EQ(Logger().Warning(L"w"), 1);
    EXPECT_EQ(Logger().Error(L"e"), 1);
    EXPECT_EQ(Logger().Fatal(L"f"), 1);
    std::string severities;
    for (const auto& line : Lines("Logs", "Sev_")) {
        std::smatch m;
        // The thread id stands in brackets as well; only the severity is followed by " : ".
        ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(\] \[(\w+)\] : )"))) << line;
        severities += m[1].str() + " ";
    }
    EXPECT_EQ(severities, "trace debug info warning error fatal ");
    Logger().DeInit();
    std::clog.rdbuf(clogBuffer);
    std::istringstream lines(console.str());
    std::string first;
    std::getline(lines, first);
    // Console lines go from the time straight to the severity, without the thread id that file
    // lines carry.
    EXPECT_TRUE(
        std::regex_match(first, std::regex(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\] \[trace\] : t$)")))
        << first;
}

TEST_F(BoostLogger, StartingAgainReplacesTheEarlierSink) {
    ASSERT_EQ(Logger().Init(0, L"First", L"Logs", 1, 1 << 20, 1 << 24), 1);
    LogInfo(L"one");
    ASSERT_EQ(Logger().Init(0, L"Second", L"Logs", 1, 1 << 20, 1 << 24), 1);
    LogInfo(L"two");
    // There is no DeInit between the two starts. Were the first sink still attached, "two" would
    // reach it as well and this count would be 2.
    ASSERT_EQ(Lines("Logs", "First_").size(), 1u);
    ASSERT_EQ(Lines("Logs", "Second_").size(), 1u);
    EXPECT_EQ(MessageOf(Lines("Logs", "Second_")[0]), "two");
}

TEST_F(BoostLogger, WithoutFilePathOnlyTheFolderFollowsTheInstallFolder) {
    fs::create_directories("drive-c");
    auto described = machine::ParseMachineDescription(
        R"({"registry": {"HKEY_LOCAL_MACHINE": {"SOFTWARE\\Talvik\\bwr\\agent":
             {"InstallDir": {"type": "REG_SZ", "data": "C:\\Program Files\\Agent"}}}},
            "drives": {"C": "drive-c"}})",
        dir_);
    ASSERT_TRUE(described.machine) << described.error;
    {
        machine::MachineOverride machine(described.machine);
        // With 0 as the fourth argument the folder is built from InstallDir, "Logs" and the module
        // name; the tests above pass 1 and get the given folder itself.
        ASSERT_EQ(Logger().Init(0, L"Inst", L"Mod", 0, 1 << 20, 1 << 24), 1);
        EXPECT_EQ(Logger().GetLogFolder(), L"C:\\Program Files\\Agent\\Logs\\Mod");
        LogInfo(L"here");
        // GetLogFolder returns the Windows path, but the file lies where the drive table maps C:,
        // in drive-c below the test folder.
        EXPECT_EQ(Lines("drive-c/Program Files/Agent/Logs/Mod", "Inst_").size(), 1u);
        Logger().DeInit();
    }
    // No install folder: "Logs\<module>" below the current folder.
    machine::MachineOverride none(nullptr);
    ASSERT_EQ(Logger().Init(0, L"Inst", L"Mod", 0, 1 << 20, 1 << 24), 1);
    EXPECT_EQ(Logger().GetLogFolder(), L"Logs\\Mod");
    LogInfo(L"fallback");
    const auto lines = Lines("Logs/Mod", "Inst_");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), "fallback");
}

TEST_F(BoostLogger, HostPathsOfWindowsFolders) {
    EXPECT_EQ(CBoostLogger::HostPath(L"Logs\\BWR_PXE_Tool_%Y.log"), fs::path("Logs/BWR_PXE_Tool_%Y.log"));
    machine::MachineOverride none(nullptr);
    // Without a machine to map them, drive, share and root-relative paths throw. A path starting
    // with a forward slash is taken as a host path, and just its backslashes change.
    EXPECT_THROW(CBoostLogger::HostPath(L"D:\\Logs"), std::exception);
    EXPECT_THROW(CBoostLogger::HostPath(L"\\\\server\\share\\Logs"), std::exception);
    EXPECT_THROW(CBoostLogger::HostPath(L"\\Logs\\Mod"), std::exception);
    EXPECT_EQ(CBoostLogger::HostPath(L"/tmp/bwr\\Logs"), fs::path("/tmp/bwr/Logs"));
}
