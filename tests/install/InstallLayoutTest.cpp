// Where a program finds its pictures and writes its log, started from a program folder or not.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "install/BuildInfo.h"
#include "install/InstallLayout.h"

namespace fs = std::filesystem;

// The rows show the order of precedence: a program folder wins even for root, root wins over its
// own state folder, then comes an absolute XDG_STATE_HOME, then the home folder's default. With no
// absolute path to build on, the answer falls back to the relative Logs.
TEST(LogFolder, FollowsWhereAndAsWhomTheProgramRuns) {
    struct Case {
        const char* what;
        install::LogFolderFacts facts;
        const char* folder;
    };
    const Case cases[] = {
        {"program folder", {true, false, "/state", "/home/ada"}, "Logs"},
        {"program folder as root", {true, true, "", "/root"}, "Logs"},
        {"root", {false, true, "/root/.state", "/root"}, "/var/log/pxe-tool"},
        {"XDG_STATE_HOME", {false, false, "/srv/state", "/home/ada"}, "/srv/state/pxe-tool"},
        {"default state folder", {false, false, "", "/home/ada"}, "/home/ada/.local/state/pxe-tool"},
        {"relative XDG_STATE_HOME is ignored",
         {false, false, "state", "/home/ada"},
         "/home/ada/.local/state/pxe-tool"},
        {"no home", {false, false, "", ""}, "Logs"},
        {"relative home", {false, false, "", "ada"}, "Logs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(install::ChooseLogFolder(c.facts), fs::path(c.folder)) << c.what;
    }
}

class InFolder : public ::testing::Test {
protected:
    // Moves the whole process into a fresh, empty folder, since the code under test looks at the
    // current folder.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bwr-install-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // The old folder is restored first, so the process is not left in a deleted directory,
        // where later current_path calls would fail.
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    fs::path previous_;
};

TEST_F(InFolder, AFolderWithImagesIsAProgramFolder) {
    EXPECT_FALSE(install::IsProgramFolder(dir_));
    // A plain file named Images must not count; it has to go before a folder can take the name.
    std::ofstream(dir_ / "Images") << "a file, not a folder";
    EXPECT_FALSE(install::IsProgramFolder(dir_));
    fs::remove(dir_ / "Images");
    fs::create_directory(dir_ / "Images");
    EXPECT_TRUE(install::IsProgramFolder(dir_));
    EXPECT_TRUE(install::CurrentLogFolderFacts().programFolder);
    EXPECT_EQ(install::ProgramLogFolder(), L"Logs");
    EXPECT_EQ(install::PictureBaseFolder(), fs::path()) << "pictures from the current folder";
}

TEST_F(InFolder, ElsewhereTheStateFolderAndTheDataFolder) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied because getenv's pointer may not survive the setenv below.
    const std::string before = saved != nullptr ? saved : "";
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    const std::wstring folder = install::ProgramLogFolder();
    // Put back before the checks; an unset variable is unset again rather than left empty.
    if (saved != nullptr) {
        setenv("XDG_STATE_HOME", before.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
    // Root gets the system log folder even though XDG_STATE_HOME was set.
    if (geteuid() == 0) {
        EXPECT_EQ(folder, L"/var/log/pxe-tool");
    } else {
        EXPECT_EQ(fs::path(folder), dir_ / "state" / "pxe-tool");
    }

    // The data folder is the executable's folder joined with the installed relative path; this
    // test has no pictures there, so the window would look in the current folder.
    const fs::path data = install::DataFolder();
    EXPECT_EQ(data, (install::ExecutableFolder() / install::kDataFolderFromExecutable).lexically_normal());
    EXPECT_EQ(data.filename(), "pxe-tool");
    EXPECT_EQ(install::PictureBaseFolder(), fs::path());
}
