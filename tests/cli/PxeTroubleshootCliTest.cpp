// pxe-troubleshoot run as a user runs it: a process in a folder of its own, a machine
// description named by BWR_MACHINE, the report on standard output and the log in Logs/.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/NonRegularFiles.h"

// Starts the built program as a child process and compares its exit status, both output streams
// and log with what a given machine description should lead to. The fixture's run builds the
// arguments and an environment with its own BWR_MACHINE, waits for the child with a time limit and
// returns an Outcome; logMessages then reads what the child logged. Logs outlive a run, so tests
// that look at them delete the folder between runs. Descriptions come from the example machines or
// are written into the test folder, some of them deliberately broken.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An exitStatus of -1 means that the program did not start or was ended by a signal; the program's
// own statuses are 0 or above.
struct Outcome {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, not an error, so a missing output looks the
// same as an empty one.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test works in a temporary folder that serves as the program's current folder and holds its
// captured output, its logs and the descriptions written by the test.
class PxeTroubleshootCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "bwr-cli-XXXXXX").string();
        // mkdtemp fills in the X characters in place, which is why the pattern is a writable
        // string and is copied to dir_ only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // A program folder: the log goes to its Logs/ (install/InstallLayout.h).
        fs::create_directory(dir_ / "Images");
    }
    void TearDown() override {
        // With an error_code the removal does not throw, so leftovers cannot end the test program.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the program in the test folder with `machine` as BWR_MACHINE (none when empty).
    Outcome run(const std::vector<std::string>& args, const std::string& machine) const {
        const fs::path outFile = dir_ / "stdout.txt";
        const fs::path errFile = dir_ / "stderr.txt";
        const std::string exe = PXE_TROUBLESHOOT_EXE;
        // The strings are stored first and pointers to them taken afterwards. Adding a string
        // later could move the others and leave argv pointing at freed memory, and the store must
        // live until the spawn call.
        std::vector<std::string> argStore = {exe};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve(argStore.size() + 1);
        for (auto& a : argStore) {
            argv.push_back(a.data());
        }
        // posix_spawn finds the end of the list by this null pointer; the environment list below
        // needs one as well.
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        // Copies the surrounding environment without a BWR_MACHINE already set there. Otherwise
        // the setting of whoever runs the tests would reach a child that should have none, or
        // stand beside the one added below.
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("BWR_MACHINE=", 0) != 0) {
                envStore.emplace_back(*e);
            }
        }
        if (!machine.empty()) {
            envStore.push_back("BWR_MACHINE=" + machine);
        }
        std::vector<char*> envp;
        envp.reserve(envStore.size() + 1);
        for (auto& e : envStore) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child carries out these actions in the order they were added, so it is in the test
        // folder before the program starts and creates its logs there.
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        // Separate files for descriptors 1 and 2 let tests prove that the report stays off
        // standard error and messages stay off standard output. Files also take output of whatever
        // size, where an unread pipe would fill up and block the child.
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Outcome o;
        // The call returns the error number itself instead of setting errno.
        const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << exe;
        // Without a child there is nothing to wait for, so the outcome keeps its -1 and empty
        // texts.
        if (rc != 0) {
            return o;
        }
        // A run that does not end within a minute has blocked: it is killed, and the test fails
        // instead of hanging.
        int status = 0;
        // The steady clock is not moved by changes of the system time, so the minute is a real
        // one.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // With WNOHANG the call returns 0 while the child is still running, and the child's id
        // once it has ended and its status has been stored.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                // The second wait blocks until the killed child is collected. It leaves no zombie
                // and stores a signal status, which becomes -1 below.
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "pxe-troubleshoot did not end within a minute";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        o.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = readFile(outFile);
        o.err = readFile(errFile);
        // Removed once read, so the output of one run cannot be taken for that of the next.
        fs::remove(outFile);
        fs::remove(errFile);
        return o;
    }

    // The message parts of the lines of the log files in Logs/.
    std::vector<std::string> logMessages() const {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error_code a missing Logs folder gives an empty range, so a run that logged
        // nothing returns an empty list. The order of files in a folder is not defined; lines are
        // in a reliable order just within one file.
        for (const auto& e : fs::directory_iterator(dir_ / "Logs", ec)) {
            EXPECT_TRUE(e.path().filename().string().starts_with("BWR_PXE_Tool_")) << e.path();
            std::istringstream in(readFile(e.path()));
            for (std::string line; std::getline(in, line);) {
                // Cuts off the part before the message, 4 being the length of the separator. A
                // line without the separator is kept whole, so the later lines of a message that
                // spans several are not lost.
                const auto at = line.find("] : ");
                out.push_back(at == std::string::npos ? line : line.substr(at + 4));
            }
        }
        return out;
    }

    fs::path dir_;
};

std::string machineFile(const char* name) {
    return std::string(EXAMPLE_MACHINES_DIR) + "/" + name;
}

// "name|severity|status|remarks" per result.
std::vector<std::string> resultTexts(const json& report) {
    // at() throws when a member is missing, which fails the test, where indexing a constant JSON
    // object with an absent key would be undefined.
    std::vector<std::string> out;
    for (const auto& r : report.at("results")) {
        out.push_back(r.at("name").get<std::string>() + "|" + std::to_string(r.at("severity").get<int>()) +
                      "|" + r.at("status").get<std::string>() + "|" + r.at("remarks").get<std::string>());
    }
    return out;
}

// Runs the program on five example machines and compares report and log. The expected texts are
// matched letter for letter, spelling included, so a changed wording in the program has to be
// changed here too.
TEST_F(PxeTroubleshootCli, JsonReportOfEachExampleMachine) {
    struct Case {
        const char* file;
        int exitStatus;
        int serverKind;
        const char* officeText;
        std::vector<std::string> results;
        std::vector<std::string> logged; // texts that end lines of the log
        json details;                    // report members the case looks at
    };
    // The exit status follows the worst result. In demo.json the four severities are 1, giving 0.
    // In remote-office.json one is 3, a warning, giving 1. In two-servers.json there is a 3 and
    // also a 2, a failure, giving 2: severity 2 weighs more than 3.
    const Case cases[] = {
        {"demo.json",
         0,
         2,
         "Remote Office: Local Office",
         {"PXE Server|1|Success|Bootwright PXE Server is Running Successfully!",
          "Antivirus|1|Success|No Antivirus Detected",
          "Firewall|1|Success|Bootwright PXE Server is not blocked by the firewall",
          "PXE Media|1|Success|Office-WinPE-x64 Published Successfully"},
         {"PXE Media Path:C:\\ProgramData\\Corvane\\Bootwright\\Media\\Office-WinPE-x64\\PXE_BOOT\\"},
         {{"statusMessages", json::array()},
          {"blockingRules", json::array()},
          {"mediaName", "Office-WinPE-x64"},
          {"officeKind", "Local Office"}}},
        {"no-server.json",
         2,
         0,
         "Remote Ofiice Not Detected.",
         {"PXE Server|2|PXE Server is not running|BWR PXE Server is not Installed on this machine. Ensure "
          "the PXE "
          "Service is Installed with the Server or Restart the Server",
          "Antivirus|2|Failed|Information could not be retrieved",
          "Firewall|1|Success|Firewall Not Enabled for Currently Active Network Profiles",
          "PXE Media|2|PXE Server is not running|Information could not be retrieved"},
         {"Central/Distribution Server Not installed on this machine."},
         {{"statusMessages", json::array()}, {"portOwnerDetails", json::array()}, {"mediaName", ""}}},
        {"overridden.json",
         2,
         2,
         "Remote Office: Local Office",
         {"PXE Server|2|PXE Server is not running|PXE Server is overridden by another service",
          "Antivirus|1|Success|No Antivirus Detected",
          "Firewall|2|Firewall Blocked the PXE Server|PXE Server is blocked by firewall",
          "PXE Media|1|Success|Office-WinPE-x64 Published Successfully"},
         {},
         {{"blockingRules", json::array({{{"ruleName", "Block inbound UDP"},
                                          {"protocol", "UDP"},
                                          {"profiles", "Domain, Private, Public"},
                                          {"localPorts", "All Ports"},
                                          {"remotePorts", "All Ports"},
                                          {"direction", "Inbound Rule"}},
                                         {{"ruleName", "Block inbound UDP"},
                                          {"protocol", "UDP"},
                                          {"profiles", "Domain, Private, Public"},
                                          {"localPorts", "All Ports"},
                                          {"remotePorts", "All Ports"},
                                          {"direction", "Inbound Rule"}}})},
          {"allowingRules", json::array()}}},
        {"remote-office.json",
         1,
         4,
         "Remote Office: Remote Office",
         {"PXE Server|1|Success|Bootwright PXE Server is Running Successfully!",
          "Antivirus|3|Warning|1 Antivirus detected",
          "Firewall|1|Success|Bootwright PXE Server is not blocked by the firewall",
          "PXE Media|1|Success|Branch-WinPE Published Successfully"},
         {"Antivirus Status: Warning Remarks: 1 Antivirus detected"},
         {{"antivirusProducts", json::array({{{"displayName", "Shield AV Endpoint"},
                                              {"instanceGuid", "{8C1E2B0A-5D4F-4E3A-9B2C-1D0E9F8A7B6C}"}}})},
          {"mediaName", "Branch-WinPE"},
          {"officeKind", "Remote Office"}}},
        {"two-servers.json",
         2,
         5,
         "Remote Office: Local Office",
         {"PXE Server|1|Success|Bootwright PXE Server is Running Successfully!",
          "Antivirus|1|Success|No Antivirus Detected",
          "Firewall|3|Firewall Rules Missing|Outbound rule for \"UDP Protocol\" PORT 4011 is Missing, "
          "Outbound rule "
          "for \"UDP Protocol\" PORT 69 is Missing",
          "PXE Media|2|PXE Media Not Published|PXE media bootable file missing for this remote office"},
         {"Missing file "
          "path:C:\\ProgramData\\Corvane\\Bootwright\\Media\\Lab-WinPE-x64\\PXE_BOOT\\boot\\boot.sdi"},
         {{"statusMessages",
           json::array(
               {{{"kind", 3}, {"text", "More than one Cor Vane - Servers are running on this machine."}}})},
          {"mediaName", ""},
          {"officeKind", ""}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.file);
        std::error_code ec;
        // The log check below expects the status lines of a single run, so those of the previous
        // case must go.
        fs::remove_all(dir_ / "Logs", ec);
        const Outcome o = run({"--json"}, machineFile(tc.file));
        EXPECT_EQ(o.exitStatus, tc.exitStatus) << o.err;
        // Parsing without exceptions gives a discarded value on bad input, so the assertion can
        // show the whole output. A stray line before or after the report is enough to make it
        // fail.
        const json report = json::parse(o.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << "standard output holds only the report:\n" << o.out;
        EXPECT_EQ(report.at("serverKind"), tc.serverKind);
        EXPECT_EQ(report.at("officeText"), tc.officeText);
        EXPECT_EQ(resultTexts(report), tc.results);
        // Only the members named by the case are compared; other members of the report may change
        // without touching this test.
        for (const auto& [member, value] : tc.details.items()) {
            EXPECT_EQ(report.at(member), value) << member;
        }

        const auto log = logMessages();
        // Keeps the check's name from each status line: "Antivirus Status: Warning Remarks: 1
        // Antivirus detected" becomes "Antivirus". The comparison then requires each of the four
        // checks to be logged once and in this order.
        std::vector<std::string> statusLines;
        for (const auto& m : log) {
            if (m.find(" Status: ") != std::string::npos) {
                statusLines.push_back(m.substr(0, m.find(" Status: ")));
            }
        }
        EXPECT_EQ(statusLines,
                  (std::vector<std::string>{"PXE Server", "Antivirus", "Firewall", "PXE Media"}));
        for (const auto& text : tc.logged) {
            // The text has to end the line, so a path followed by anything else would not count.
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& m) {
                return m.ends_with(text);
            })) << text;
        }
    }
}

// Covers the form without --json, and the two kinds of wrong input: a bad option gives 64 and a
// bad description 3. Both leave standard output empty.
TEST_F(PxeTroubleshootCli, TableReportAndUsageErrors) {
    const Outcome table = run({}, machineFile("demo.json"));
    EXPECT_EQ(table.exitStatus, 0) << table.err;
    for (const char* text : {"PXE Server", "Bootwright PXE Server is Running Successfully!",
                             "No Antivirus Detected", "Office-WinPE-x64 Published Successfully",
                             "Remote Office: Local Office", "Bootwright PXE Server (UDP-Out)"}) {
        EXPECT_NE(table.out.find(text), std::string::npos) << text;
    }

    const Outcome unknown = run({"--verbose"}, machineFile("demo.json"));
    EXPECT_EQ(unknown.exitStatus, 64);
    EXPECT_TRUE(unknown.out.empty());
    EXPECT_NE(unknown.err.find("usage:"), std::string::npos) << unknown.err;

    // The runs above have left logs; without this removal the later check that no Logs folder
    // exists could not hold.
    fs::remove_all(dir_ / "Logs");
    std::ofstream(dir_ / "broken.json") << "{\"firewall\": {\"rules\": [{\"protocol\": \"udp\"}]}}";
    const Outcome broken = run({"--json"}, (dir_ / "broken.json").string());
    EXPECT_EQ(broken.exitStatus, 3);
    EXPECT_TRUE(broken.out.empty());
    EXPECT_NE(broken.err.find("broken.json"), std::string::npos) << broken.err;
    // The message has to give the path of the offending value inside the description, with rules
    // counted from 0, as well as the file's name.
    EXPECT_NE(broken.err.find("/firewall/rules/0/protocol"), std::string::npos) << broken.err;
    EXPECT_FALSE(fs::exists(dir_ / "Logs")) << "nothing runs on a half-read description";

    // A rule name as long as a description may hold is printed whole, without padding every
    // other line of its table to its width.
    json machine = json::parse(readFile(machineFile("demo-findings.json")));
    // 10000 characters is the longest name accepted; the test of hostile descriptions uses 10001
    // and expects a refusal.
    const std::string longName(10000, 'n');
    machine["firewall"]["rules"][0]["name"] = longName;
    std::ofstream(dir_ / "long-name.json") << machine.dump();
    const Outcome longTable = run({}, (dir_ / "long-name.json").string());
    EXPECT_NE(longTable.out.find(longName), std::string::npos);
    std::istringstream lines(longTable.out);
    // Lines holding the name may be as long as they like, while the others must stay under 400
    // characters. If the column were padded to the longest name, each would exceed 10000.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.find(longName) != std::string::npos || line.size() < 400) << line.substr(0, 100);
    }
}

// Every case must end with status 3, nothing on standard output, and a message that names the file
// and the reason in less than 1024 bytes.
TEST_F(PxeTroubleshootCli, HostileDescriptionsEndInAShortClearError) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // A failure HRESULT has its top bit set, so 0x7FFFFFFF is the highest value to be refused.
    // 1e400 is beyond the range of a double, and column 17 is its last digit. The text with a NUL
    // is built with its length, 10, since a plain literal would stop at the NUL and leave a valid
    // "{}". The 10 MiB state stays below the file limit, so it is the message that must shorten
    // it.
    const Case cases[] = {
        {"connect-ok.json", R"({"securityCenter":{"$error":{"step":"connect","hresult":"0x00000000"}}})",
         "/securityCenter/$error/hresult: expected a failure HRESULT"},
        {"query-ok.json", R"({"securityCenter":{"$error":{"step":"query","hresult":"0x7FFFFFFF"}}})",
         "/securityCenter/$error/hresult: expected a failure HRESULT"},
        {"locator-ok.json", R"({"securityCenter":{"$error":{"step":"locator","hresult":"0x1"}}})",
         "/securityCenter/$error/hresult: expected a failure HRESULT"},
        {"overflow.json", R"({"comment": 1e400})", "line 1, column 17: number too large"},
        {"nul.json", std::string("{}\0garbage", 10), "line 1, column 3: not valid JSON"},
        {"long.json", R"({"services": {"x": {"state": "\u001b[2J)" + std::string(10 << 20, 'z') + "\"}}}",
         "/services/x/state: unknown service state \"\\x1B[2Jzzz"},
        {"long-name.json", R"({"firewall": {"rules": [{"name": ")" + std::string(10001, 'n') + "\"}]}}",
         "/firewall/rules/0/name: text too long (more than 10000 characters)"},
        {"big.json", "", "larger than 16 MiB"},
        {"folder.json", "", "is a folder"},
    };
    // The last two cases have no text because their targets are prepared here: a folder, and a
    // file of 16777217 bytes, one more than 16 MiB. Growing it by resizing avoids writing that
    // much data.
    fs::create_directory(dir_ / "folder.json");
    std::ofstream(dir_ / "big.json") << "{}";
    fs::resize_file(dir_ / "big.json", (16u << 20) + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name that starts with a slash is used as it stands; others are placed in the test
        // folder.
        const fs::path file = c.name[0] == '/' ? fs::path(c.name) : dir_ / c.name;
        // Writing is skipped for empty texts, which would otherwise truncate the large file made
        // above.
        if (!c.text.empty()) {
            std::ofstream(file, std::ios::binary) << c.text;
        }
        const Outcome o = run({"--json"}, file.string());
        EXPECT_EQ(o.exitStatus, 3) << o.err;
        EXPECT_TRUE(o.out.empty());
        EXPECT_NE(o.err.find(c.name), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.expected), std::string::npos) << o.err;
        // The bound matters most for the 10 MiB value: the message may quote its beginning but not
        // the whole of it.
        EXPECT_LT(o.err.size(), 1024u) << o.err;
    }
}

// A description that is a FIFO nobody writes to, a device, a socket or a folder is refused at
// once with what it is; so is a settings file under a described drive, whose check then goes on
// without it. (A run that blocks is killed after a minute.)
TEST_F(PxeTroubleshootCli, FilesThatAreNotRegularAreRefusedAtOnce) {
    std::vector<testsupport::SpecialFile> specials;
    ASSERT_TRUE(testsupport::MakeSpecialFiles(dir_, "machine-", ".json", &specials));
    for (const auto& special : specials) {
        SCOPED_TRACE(special.name);
        const Outcome o = run({"--json"}, (dir_ / special.name).string());
        EXPECT_EQ(o.exitStatus, 3) << o.err;
        // A folder has a message of its own, while the other kinds share one that carries the
        // reason supplied with the special file.
        const std::string expected = special.name.find("folder") != std::string::npos
                                         ? ": is a folder, not a machine description file"
                                         : ": cannot be read (" + special.reason + ")";
        EXPECT_NE(o.err.find(special.name + expected), std::string::npos) << o.err;
    }

    // The demo machine with its drive C: copied, and its PXE settings file replaced.
    const fs::path drive = dir_ / "files" / "demo" / "C";
    // The copy creates the folder C itself but not the folders above it, so these must exist
    // first.
    fs::create_directories(drive.parent_path());
    fs::copy(machineFile("files/demo/C"), drive, fs::copy_options::recursive);
    fs::copy_file(machineFile("demo.json"), dir_ / "demo.json");
    const fs::path conf = drive / "Program Files" / "Corvane" / "Bootwright" / "conf" / "Bootwright";
    // remove returns false when there was nothing to remove, so the assertion also proves that the
    // path leads to the settings file of the demo machine.
    ASSERT_TRUE(fs::remove(conf / "tftpSettings.conf"));
    std::vector<testsupport::SpecialFile> settings;
    ASSERT_TRUE(testsupport::MakeSpecialFiles(conf, "settings-", "", &settings));
    for (const auto& special : settings) {
        SCOPED_TRACE(special.name);
        // Renaming gives the special file the expected name without opening it, which for a FIFO
        // could block the test itself. It is renamed back after the run so that the next one can
        // take the name.
        fs::rename(conf / special.name, conf / "tftpSettings.conf");
        const Outcome o = run({"--json"}, (dir_ / "demo.json").string());
        fs::rename(conf / "tftpSettings.conf", conf / special.name);
        EXPECT_EQ(o.exitStatus, 2) << o.err; // the media check fails without its settings
        EXPECT_NE(o.out.find("PXE Media Not Published"), std::string::npos) << o.out;
        const std::vector<std::string> log = logMessages();
        // The log has to name the file and the same reason that the helper gave for this kind, so
        // the failed media check can be explained.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.find("tftpSettings.conf: " + special.reason + "; not read") != std::string::npos;
        })) << "no log line says why the settings were not read";
        // Otherwise a line from this round could satisfy the search in the next one.
        fs::remove_all(dir_ / "Logs");
    }
}

// What the machine says (product names here) and what the user typed reach the terminal
// escaped: no escape sequence in them can repaint the screen, and a huge option stays short.
TEST_F(PxeTroubleshootCli, OutsideTextIsEscapedOnTheTerminal) {
    std::string text = readFile(machineFile("demo-findings.json"));
    const std::string name = "\"displayName\": \"Shield AV Endpoint\"";
    // Without a match the replacement below would throw; the assertion reports instead that the
    // example file no longer holds this text.
    ASSERT_NE(text.find(name), std::string::npos);
    // Writes the control characters as JSON escapes, which keeps the description valid and has the
    // program itself turn them into real characters.
    text.replace(text.find(name), name.size(), "\"displayName\": \"Shield\\u001b[2J\\u009b AV\"");
    std::ofstream(dir_ / "hostile.json", std::ios::binary) << text;

    const Outcome table = run({}, (dir_ / "hostile.json").string());
    // U+009B is a control character that can start a terminal sequence by itself. In UTF-8 it is
    // the two bytes C2 9B, and the table shows each as a visible escape.
    EXPECT_NE(table.out.find("Shield\\x1B[2J\\xC2\\x9B AV"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(table.out.find("\xc2\x9b"), std::string::npos);
    const Outcome asJson = run({"--json"}, (dir_ / "hostile.json").string());
    // The JSON report is meant for programs, so parsing it must return the original characters and
    // not the visible escapes of the table.
    EXPECT_EQ(json::parse(asJson.out)["antivirusProducts"][0]["displayName"], "Shield\x1b[2J\u009b AV");

    // An argument of about 100000 bytes, still below the limit Linux sets for a single one, with a
    // sequence in front that would change the terminal's title.
    const Outcome unknown = run({"--\x1b]0;owned\x07" + std::string(100000, 'x')}, machineFile("demo.json"));
    EXPECT_EQ(unknown.exitStatus, 64);
    EXPECT_NE(unknown.err.find("unknown option '--\\x1B]0;owned\\x07xxx"), std::string::npos) << unknown.err;
    EXPECT_EQ(unknown.err.find_first_of("\x1b\x07"), std::string::npos);
    // The message shows the beginning of the option, escaped, and cuts the rest.
    EXPECT_LT(unknown.err.size(), 1024u);
}

} // namespace
