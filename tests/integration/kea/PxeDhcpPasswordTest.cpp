// Where pxe-dhcp takes the password from (a private file, standard input, the environment), what
// it refuses, and that the password stays out of reach while it runs: in no file it writes, not
// in its /proc/<pid>/environ once read, and the process not dumpable.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KeaSuite.h"
#include "platform/win/TextConvert.h"
#include "support/NonRegularFiles.h"
#include "support/WatchedProcess.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A temporary folder the tool runs in.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/bwr-pxe-dhcp-password-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path = pattern;
            // A program folder: the log goes to its Logs/ (install/InstallLayout.h).
            fs::create_directory(path / "Images");
        }
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Runs pxe-dhcp here with `arguments`, standard input from `input` and BWR_DHCP_PASSWORD set
    // to `environmentPassword` when one is given.
    ToolRun pxeDhcp(const std::string& arguments, const std::string& input = "/dev/null",
                    const std::optional<std::string>& environmentPassword = std::nullopt) const {
        if (environmentPassword) {
            setenv("BWR_DHCP_PASSWORD", environmentPassword->c_str(), 1);
        } else {
            unsetenv("BWR_DHCP_PASSWORD");
        }
        const std::string command = "cd " + path.string() + " && " PXE_DHCP_PATH " " + arguments + " <" +
                                    input + " >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        unsetenv("BWR_DHCP_PASSWORD");
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path / "out.txt"), slurp(path / "err.txt")};
    }

    // Everything the tool left behind: its output and its log files.
    std::string everythingWritten(const ToolRun& run) const {
        std::string all = run.out + run.err;
        if (fs::exists(path / "Logs")) {
            for (const auto& entry : fs::directory_iterator(path / "Logs")) {
                all += slurp(entry.path());
            }
        }
        return all;
    }

    fs::path path;
};

const std::string kLogin = "--server 127.0.0.1 --user pxe-admin scopes";

} // namespace

class PxeDhcpPasswordKeaTest : public keatest::KeaSuite {
protected:
    static void SetUpTestSuite() { StartSuite(keatest::PlainConfig(2)); }
    static void TearDownTestSuite() { StopSuite(); }
};

// Each way logs on for real; an option names where the password comes from and wins over the
// environment; the password shows up in nothing the tool writes.
TEST_F(PxeDhcpPasswordKeaTest, EveryWayLogsOn) {
    const std::string password = win::Narrow(server->Password());
    const std::string login = "--server 127.0.0.1 --user " + win::Narrow(server->User()) + " scopes --json";
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path secrets = folder.path / "secrets";
    fs::create_directory(secrets);
    writeFile(secrets / "lf", password + "\nsecond line\n", 0600);
    writeFile(secrets / "crlf", password + "\r\n", 0400);
    writeFile(secrets / "bare", password, 0600);
    writeFile(secrets / "wrong", "wrong\n", 0600);

    struct Case {
        std::string name, options, input;
        std::optional<std::string> environment;
        int status;
    };
    const Case cases[] = {
        {"environment", "", "/dev/null", password, 0},
        {"file", "--password-file " + (secrets / "lf").string(), "/dev/null", std::nullopt, 0},
        {"file with CR LF", "--password-file " + (secrets / "crlf").string(), "/dev/null", std::nullopt, 0},
        {"file without a line end", "--password-file " + (secrets / "bare").string(), "/dev/null",
         std::nullopt, 0},
        {"stdin", "--password-stdin", (secrets / "lf").string(), std::nullopt, 0},
        {"stdin without a line end", "--password-stdin", (secrets / "bare").string(), std::nullopt, 0},
        {"file wins over the environment", "--password-file " + (secrets / "lf").string(), "/dev/null",
         "wrong", 0},
        {"stdin wins over the environment", "--password-stdin", (secrets / "wrong").string(), password, 3},
    };
    for (const Case& c : cases) {
        const ToolRun run = folder.pxeDhcp(c.options + " " + login, c.input, c.environment);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
        if (c.status == 0) {
            EXPECT_NE(run.out.find("\"dhcpServer\": \"127.0.0.1\""), std::string::npos) << c.name;
        } else {
            EXPECT_NE(run.err.find("The user name or password is incorrect."), std::string::npos) << c.name;
        }
        EXPECT_EQ(folder.everythingWritten(run).find(password), std::string::npos)
            << c.name << ": the password leaked";
    }
    EXPECT_TRUE(fs::exists(folder.path / "Logs"));
}

// A password file that is not private, or input that holds no usable line, is wrong usage:
// status 64 and a short line first, before any connection.
TEST(PxeDhcpPassword, RefusedSources) {
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path p = folder.path;
    writeFile(p / "644", "pw\n", 0644);
    writeFile(p / "640", "pw\n", 0640);
    writeFile(p / "602", "pw\n", 0602);
    writeFile(p / "empty", "", 0600);
    writeFile(p / "blank", "\npw\n", 0600);
    writeFile(p / "long", std::string(4097, 'a') + "\n", 0600);
    writeFile(p / "longest", std::string(4096, 'a') + "\r\n", 0600); // accepted
    std::vector<testsupport::SpecialFile> specials;                  // fifo, device, socket, folder
    ASSERT_TRUE(testsupport::MakeSpecialFiles(p, "", "", &specials));
    writeFile(p / "theirs", "pw\n", 0600);
    // The logon would end the password at the NUL: refused, never cut.
    writeFile(p / "nul", std::string("Nul\0Byte\n", 9), 0600);
    const bool root = geteuid() == 0;
    setenv("BWR_DHCP_PORT", std::to_string(keatest::FreeLoopbackPort()).c_str(), 1); // no server there
    if (root) {
        ASSERT_EQ(chown((p / "theirs").c_str(), testsupport::kNobody, testsupport::kNobody), 0);
    }

    struct Case {
        std::string options, input, message;
    };
    std::vector<Case> cases = {
        {"--password-file 644", "/dev/null",
         "--password-file 644: others have access to the file (mode 644); make it private to you (chmod "
         "600)"},
        {"--password-file 640", "/dev/null", "others have access to the file (mode 640)"},
        {"--password-file 602", "/dev/null", "others have access to the file (mode 602)"},
        {"--password-file missing", "/dev/null", "--password-file missing: No such file or directory"},
        {"--password-file folder", "/dev/null", "--password-file folder: a folder, not a regular file"},
        {"--password-file fifo", "/dev/null",
         "--password-file fifo: a FIFO (named pipe), not a regular file"},
        {"--password-file device", "/dev/null",
         "--password-file device: a character device, not a regular file"},
        {"--password-file socket", "/dev/null", "--password-file socket: a socket, not a regular file"},
        {"--password-file nul", "/dev/null", "the password holds a NUL byte, which no logon can carry"},
        {"--password-stdin", "nul", "the password holds a NUL byte, which no logon can carry"},
        {"--password-file empty", "/dev/null", "--password-file empty: the file is empty"},
        {"--password-file blank", "/dev/null", "the first line of the file is empty"},
        {"--password-file long", "/dev/null", "the first line of the file is longer than 4096 bytes"},
        {"--password-stdin", "/dev/null", "--password-stdin: standard input is empty"},
        {"--password-stdin", "blank", "the first line of standard input is empty"},
        {"--password-stdin", "long", "the first line of standard input is longer than 4096 bytes"},
        {"--password-stdin --password-file 644", "/dev/null",
         "--password-file and --password-stdin cannot be used together"},
        {"--password-file", "/dev/null", "--password-file needs a value"},
        {"--password-file 644 --password-file 640", "/dev/null", "--password-file is given twice"},
    };
    if (root) {
        cases.push_back({"--password-file theirs", "/dev/null",
                         "the file belongs to another user; the password file must be your own"});
    }
    for (const Case& c : cases) {
        const ToolRun run = folder.pxeDhcp(kLogin + " " + c.options, c.input, "from-the-environment");
        const std::string firstLine = run.err.substr(0, run.err.find('\n')); // the usage may follow
        EXPECT_EQ(run.status, 64) << c.options << "\n" << run.err;
        EXPECT_EQ(firstLine.rfind("pxe-dhcp: ", 0), 0u) << c.options << "\n" << run.err;
        EXPECT_NE(firstLine.find(c.message), std::string::npos) << c.options << "\n" << run.err;
        EXPECT_LT(firstLine.size(), 1024u) << c.options;
        EXPECT_TRUE(run.out.empty()) << c.options;
    }
    // On a terminal, standard input would echo what is typed: the prompt is the way there.
    if (std::system("command -v script >/dev/null 2>&1") == 0) {
        const std::string command = "cd " + p.string() + " && script -qec '" PXE_DHCP_PATH " " + kLogin +
                                    " --password-stdin' /dev/null </dev/null >tty.txt 2>&1";
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 64);
        EXPECT_NE(
            slurp(p / "tty.txt").find("pxe-dhcp: --password-stdin reads a pipe or a file, not a terminal"),
            std::string::npos)
            << slurp(p / "tty.txt");
    }
    // The longest line with its CR LF is a password: the tool goes on to the server, which is not
    // there.
    const ToolRun longest = folder.pxeDhcp("--password-file longest " + kLogin);
    EXPECT_EQ(longest.status, 3) << longest.err;
}

// Held in the middle of its work by a server that never answers, the tool has already read the
// password: its environment no longer holds it, and the kernel keeps the process from being
// dumped or traced by its user.
TEST(PxeDhcpPassword, HiddenWhileItRuns) {
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    ASSERT_TRUE(testsupport::PrepareFolder(folder.path.string()));
    testsupport::SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string secret = "held-secret-5f2c9a";
    const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + folder.path.string(),
                                                  "BWR_DHCP_PORT=" + std::to_string(listener.Port()),
                                                  "BWR_DHCP_PASSWORD=" + secret};

    testsupport::WatchedProcess tool({PXE_DHCP_PATH,
                                      {"--server", "127.0.0.1", "--user", "pxe-admin", "scopes"},
                                      environment,
                                      folder.path});
    ASSERT_TRUE(listener.WaitForRequest(std::chrono::seconds(30))) << "pxe-dhcp did not reach the server\n"
                                                                   << slurp(folder.path / "err.txt");

    const std::optional<bool> dumpable = tool.Dumpable();
    ASSERT_TRUE(dumpable.has_value()) << "the tool runs as another user than root";
    EXPECT_FALSE(*dumpable);
    const std::optional<std::string> environ = tool.Environ();
    if (geteuid() == 0) {
        ASSERT_TRUE(environ.has_value()) << "root reads every process's environment";
        EXPECT_NE(environ->find("BWR_DHCP_PORT=" + std::to_string(listener.Port())), std::string::npos);
        EXPECT_EQ(environ->find(secret), std::string::npos) << "the password is still in the environment";
    } else {
        EXPECT_FALSE(environ.has_value()) << "another process of the user reads the environment";
    }
    tool.Stop();
    const ToolRun run{0, slurp(folder.path / "out.txt"), slurp(folder.path / "err.txt")};
    EXPECT_EQ(folder.everythingWritten(run).find(secret), std::string::npos) << "the password leaked";

    // The same look at a program that does not harden itself tells the other answer (once it
    // runs the program: between the change of user and the exec the child is not dumpable).
    testsupport::WatchedProcess plain({"/bin/sleep", {"30"}, environment, folder.path});
    ASSERT_TRUE(plain.WaitForProgram("sleep", std::chrono::seconds(10)));
    EXPECT_EQ(plain.Dumpable(), std::optional<bool>(true));
}
