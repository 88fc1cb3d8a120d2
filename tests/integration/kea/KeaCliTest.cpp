// pxe-dhcp against a real Kea server: what it prints, its exit codes, and that the password
// shows up nowhere.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "KeaProxy.h"
#include "KeaSuite.h"
#include "platform/win/TextConvert.h"

using keatest::KeaSuite;
using nlohmann::json;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

class KeaCliTest : public KeaSuite {
protected:
    static void SetUpTestSuite() { StartSuite(keatest::ConfigWithUnrelatedParts(2)); }
    static void TearDownTestSuite() { StopSuite(); }

    void SetUp() override {
        KeaSuite::SetUp();
        char pattern[] = "/tmp/bwr-pxe-dhcp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // A program folder: the log goes to its Logs/ (install/InstallLayout.h).
        std::filesystem::create_directory(folder / "Images");
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        KeaSuite::TearDown();
    }

    // Runs pxe-dhcp in the test's folder; the password reaches it through the environment only.
    ToolRun pxeDhcp(const std::string& arguments, const std::wstring& password) {
        setenv("BWR_DHCP_PASSWORD", win::Narrow(password).c_str(), 1);
        const std::string command =
            "cd " + folder.string() + " && " PXE_DHCP_PATH " " + arguments + " >out.txt 2>err.txt </dev/null";
        ToolRun run;
        const int raw = std::system(command.c_str());
        unsetenv("BWR_DHCP_PASSWORD");
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = slurp(folder / "out.txt");
        run.err = slurp(folder / "err.txt");
        return run;
    }

    // Everything the program left behind: its output and its log files.
    std::string everythingWritten(const ToolRun& run) {
        std::string all = run.out + run.err;
        if (std::filesystem::exists(folder / "Logs")) {
            for (const auto& entry : std::filesystem::directory_iterator(folder / "Logs")) {
                all += slurp(entry.path());
            }
        }
        return all;
    }

    std::filesystem::path folder;
};

TEST_F(KeaCliTest, ScopesAsJsonAndAnUpdate) {
    const std::string login = "--server 127.0.0.1 --user " + win::Narrow(server->User());
    ToolRun run = pxeDhcp(login + " scopes --json", server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    json out = json::parse(run.out);
    EXPECT_EQ(out["dhcpServer"], "127.0.0.1");
    EXPECT_EQ(out["policiesUnavailable"], false);
    EXPECT_EQ(out["counts"], json::parse(R"({"fully": 0, "partially": 0, "not": 3})"));
    ASSERT_EQ(out["scopes"].size(), 3u);
    EXPECT_EQ(out["scopes"][0]["scopeIp"], "10.0.0.0");
    EXPECT_EQ(out["scopes"][2]["scopeIp"], "127.0.0.1");
    EXPECT_EQ(out["scopes"][2]["isServerLevel"], 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "Logs")) << "the log goes to Logs/ of the current folder";
    std::string written = everythingWritten(run);

    run = pxeDhcp(login + " update --scope 10.0.0.0 --arch uefi-x64,legacy --pxe 10.0.0.5 --json",
                  server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    out = json::parse(run.out);
    EXPECT_EQ(out["updates"],
              json::parse(R"([{"arch": "legacy", "code": 0}, {"arch": "uefi-x64", "code": 0}])"));
    EXPECT_EQ(out["scopes"][0]["bootConfigurations"], "Legacy, UEFIx64");
    EXPECT_EQ(out["scopes"][0]["legacyTftpServer"], "10.0.0.5");
    EXPECT_EQ(out["counts"]["partially"], 1);

    run = pxeDhcp(login + " scopes", server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.out.find("10.0.0.0            Legacy, UEFIx64      10.0.0.5, 10.0.0.5  Partially configured"),
        std::string::npos)
        << run.out;
    written += everythingWritten(run);
    EXPECT_EQ(written.find(win::Narrow(server->Password())), std::string::npos) << "the password leaked";
}

TEST_F(KeaCliTest, ExitCodesAndMessages) {
    const std::string login = "--server 127.0.0.1 --user " + win::Narrow(server->User());
    struct Case {
        std::string arguments;
        std::wstring password;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {login + " scopes", L"wrong", 3,
         "Failed to connect to DHCP server. The user name or password is incorrect."},
        {login + " update --scope 10.9.9.0 --arch legacy --pxe 10.0.0.5", server->Password(), 4,
         "no scope 10.9.9.0"},
        {"--server 127.0.0.1 scopes", server->Password(), 64, "--user is missing"},
        {login + " scopes --password x", server->Password(), 64, "never taken from the command line"},
        {login + " update --scope 10.0.0.0 --arch arm64 --pxe 10.0.0.5", server->Password(), 64,
         "unknown architecture 'arm64'"},
        {"--server dhcp.example --user a scopes", server->Password(), 64, "--server must be an IPv4 address"},
        {login + " update --scope 10.0.0.0 --arch legacy --pxe 0.0.0.0", server->Password(), 64,
         "no client can boot from 0.0.0.0"},
        {login + " update --scope 10.0.0.0 --arch legacy --pxe 255.255.255.255", server->Password(), 64,
         "no client can boot from 255.255.255.255"},
    };
    for (const Case& c : cases) {
        const ToolRun run = pxeDhcp(c.arguments, c.password);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
        EXPECT_TRUE(run.out.empty()) << c.arguments;
    }

    // A wrong endpoint setting is a usage error, not a failed connection.
    const char* port = std::getenv("BWR_DHCP_PORT");
    const std::string savedPort = port != nullptr ? port : "";
    for (const char* bad : {"80x", "0", "65536", "-1"}) {
        setenv("BWR_DHCP_PORT", bad, 1);
        const ToolRun run = pxeDhcp(login + " scopes", server->Password());
        EXPECT_EQ(run.status, 64) << bad << "\n" << run.err;
        EXPECT_NE(run.err.find("BWR_DHCP_PORT must be a port number from 1 to 65535"), std::string::npos)
            << run.err;
    }
    if (port != nullptr) {
        setenv("BWR_DHCP_PORT", savedPort.c_str(), 1);
    } else {
        unsetenv("BWR_DHCP_PORT");
    }
}

// Doing the same update again is harmless and quiet: existing classes and policies are no
// error, so the run writes no error line.
TEST_F(KeaCliTest, ARepeatedUpdateLogsNoError) {
    const std::string update = "--server 127.0.0.1 --user " + win::Narrow(server->User()) +
                               " update --scope 10.0.0.0 --arch legacy,uefi-x86,uefi-x64 --pxe 10.0.0.5";
    ToolRun run = pxeDhcp(update, server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto errorLines = [&] {
        std::size_t count = 0;
        std::istringstream lines(everythingWritten(ToolRun{}));
        for (std::string line; std::getline(lines, line);) {
            count += line.find("[error]") != std::string::npos ? 1 : 0;
        }
        return count;
    };
    const std::size_t before = errorLines();
    run = pxeDhcp(update, server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    EXPECT_EQ(errorLines(), before) << everythingWritten(ToolRun{});
}

// An answer whose result is no small code is a failure wherever it comes: a read that cannot be
// made exits 4 with the reason, an update whose save cannot be confirmed is taken back (8), never
// "updated".
TEST_F(KeaCliTest, AnswersOutOfRangeAreFailures) {
    keatest::KeaProxy proxy(server->Port());
    ASSERT_NE(proxy.Port(), 0);
    setenv("BWR_DHCP_PORT", std::to_string(proxy.Port()).c_str(), 1);
    const std::string answer = R"([{"result": 1099511627776, "text": "done"}])";
    const std::string login = "--server 127.0.0.1 --user " + win::Narrow(server->User());

    // A configuration larger than any server holds is refused as it arrives, not read.
    const std::string oversized =
        R"([{"result": 0, "arguments": {"Dhcp4": {"comment": ")" + std::string(65u << 20, 'x') + R"("}}}])";
    ToolRun run;
    for (const auto& [reply, reason] : {std::pair{&answer, "not a Kea answer"},
                                        std::pair{&oversized, "larger than 64 MiB and was refused"}}) {
        proxy.SetRule([reply = reply](const std::string& command) {
            keatest::ProxyAction action;
            if (command == "config-get") {
                action.kind = keatest::ProxyAction::Answer;
                action.reply = *reply;
            }
            return action;
        });
        run = pxeDhcp(login + " scopes", server->Password());
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_NE(run.err.find("the DHCP server could not be read"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        EXPECT_LT(run.err.size(), 1024u) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }

    proxy.SetRule([&](const std::string& command) {
        keatest::ProxyAction action;
        if (command == "config-write") {
            action.kind = keatest::ProxyAction::PassAndAnswer;
            action.reply = answer;
        }
        return action;
    });
    run = pxeDhcp(login + " update --scope 10.0.0.0 --arch uefi-x64 --pxe 10.0.0.5", server->Password());
    // The save cannot be confirmed (asked again, the server runs the change; saved again, the
    // answer is as bad): the change is taken back, and the server runs what it ran before.
    EXPECT_EQ(run.status, 8) << run.err;
    EXPECT_EQ(run.out.find("updated"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("could not be saved"), std::string::npos) << run.err;
    // What the server runs is what it ran before the update.
    EXPECT_EQ(server->ConfigGet(), base);
}

// More subnets than the server hands out in one page: every one is listed, in scope order.
TEST_F(KeaCliTest, LargeServerIsListedWhole) {
    std::string error;
    ASSERT_TRUE(server->ConfigSet(keatest::PlainConfig(2500), &error)) << error;
    const ToolRun run = pxeDhcp("--server 127.0.0.1 --user " + win::Narrow(server->User()) + " scopes --json",
                                server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    const json out = json::parse(run.out);
    EXPECT_EQ(out["counts"]["not"], 2501);
    std::vector<std::string> listed;
    for (const json& scope : out["scopes"]) {
        listed.push_back(scope["scopeIp"].get<std::string>());
    }
    std::vector<std::string> expected = {"127.0.0.1"};
    for (int i = 0; i < 2500; ++i) {
        expected.push_back("10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0");
    }
    std::sort(expected.begin(), expected.end()); // dotted texts compare character by character
    EXPECT_EQ(listed, expected);
}

// The password typed at the prompt on a terminal is not echoed, and the run goes through.
TEST_F(KeaCliTest, PromptOnTheTerminalWithoutEcho) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    struct Case {
        std::string password;
        int status;
        std::string shown;
    };
    const Case cases[] = {
        {win::Narrow(server->Password()), 0, "\"dhcpServer\": \"127.0.0.1\""},
        // Longer than a prompt takes: said, never cut and sent.
        {std::string(2000, 'p'), 64, "the password typed is longer than 1024 bytes"},
        // A NUL typed (Ctrl-@) would end the password there at the logon: refused, never cut.
        {std::string("Nul\0Byte", 8), 64, "the password holds a NUL byte"},
    };
    for (const Case& c : cases) {
        {
            std::ofstream typed(folder / "typed.sh");
            // Types the password once the prompt shows (echo is off by then), as a person does.
            typed << "i=0; until grep -q 'Password for' transcript.txt 2>/dev/null || [ $i -ge 600 ]; do "
                     "i=$((i + 1)); sleep 0.1; done\n"
                  << "cat " << (folder / "pw").string() << "; echo\n";
            std::ofstream pw(folder / "pw", std::ios::binary);
            pw << c.password;
        }
        std::filesystem::remove(folder / "transcript.txt");
        const std::string inner = std::string(PXE_DHCP_PATH) + " --server 127.0.0.1 --user " +
                                  win::Narrow(server->User()) + " scopes --json";
        const std::string command = "cd " + folder.string() + " && sh typed.sh | script -qec '" + inner +
                                    "' /dev/null >transcript.txt 2>&1";
        const int raw = std::system(command.c_str());
        const std::string transcript = slurp(folder / "transcript.txt");
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == c.status) << transcript;
        EXPECT_NE(transcript.find("Password for " + win::Narrow(server->User()) + " on 127.0.0.1: "),
                  std::string::npos)
            << transcript;
        EXPECT_NE(transcript.find(c.shown), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find(c.password), std::string::npos) << "the password was echoed";
    }
}

// Text that comes from the server reaches the terminal escaped: an answer's text or an option
// value with escape sequences cannot move the cursor or repaint the user's screen.
TEST_F(KeaCliTest, ServerTextIsEscapedOnTheTerminal) {
    const std::string hostile = "\x1b[2J\x1b]0;owned\x07";
    const std::string login = "--server 127.0.0.1 --user " + win::Narrow(server->User());
    // A boot configuration written by the tool, whose TFTP server someone then changed by hand.
    ToolRun run =
        pxeDhcp(login + " update --scope 10.0.0.0 --arch legacy --pxe 10.0.0.5", server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    std::string edited = server->ConfigGet().dump();
    const std::string written = R"("data":"10.0.0.5")";
    for (std::size_t at = edited.find(written); at != std::string::npos; at = edited.find(written)) {
        edited.replace(at, written.size(), R"("data":"tftp\u001b[2J\u001b]0;owned\u0007")");
    }
    std::string error;
    ASSERT_TRUE(server->ConfigSet(json::parse(edited), &error)) << error;

    keatest::KeaProxy proxy(server->Port());
    ASSERT_NE(proxy.Port(), 0);
    setenv("BWR_DHCP_PORT", std::to_string(proxy.Port()).c_str(), 1);
    run = pxeDhcp(login + " scopes", server->Password());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("tftp\\x1B[2J\\x1B]0;owned\\x07"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos) << run.out;

    proxy.SetRule([&](const std::string& command) {
        keatest::ProxyAction action;
        if (command == "config-set") {
            action.kind = keatest::ProxyAction::Answer;
            action.reply = json::array({{{"result", 1}, {"text", "refused" + hostile}}}).dump();
        }
        return action;
    });
    run = pxeDhcp(login + " update --scope 10.0.0.0 --arch legacy --pxe 10.0.0.5", server->Password());
    unsetenv("BWR_DHCP_PORT");
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_NE(run.err.find("refused\\x1B[2J"), std::string::npos) << run.err;
    for (const std::string* text : {&run.out, &run.err}) {
        EXPECT_EQ(text->find_first_of("\x1b\x07"), std::string::npos) << *text;
    }
}

// After an update, the scope is shown as the server has it now, or an error line says why it
// cannot be: never a table without the scope and without a word.
TEST_F(KeaCliTest, RereadAfterAnUpdateThatCannotShowTheScope) {
    keatest::KeaProxy proxy(server->Port());
    ASSERT_NE(proxy.Port(), 0);
    setenv("BWR_DHCP_PORT", std::to_string(proxy.Port()).c_str(), 1);
    const std::string login = "--server 127.0.0.1 --user " + win::Narrow(server->User());
    // A failed update reads the server again; when that read fails too, no table is shown.
    bool sent = false;
    proxy.SetRule([&](const std::string& command) {
        keatest::ProxyAction action;
        if (command == "config-set") {
            sent = true;
            action.kind = keatest::ProxyAction::Answer;
            action.reply = R"([{"result": 1, "text": "refused"}])";
        } else if (command == "config-get" && sent) {
            action.kind = keatest::ProxyAction::Answer;
            action.reply = "not json";
        }
        return action;
    });
    ToolRun run =
        pxeDhcp(login + " update --scope 10.0.0.0 --arch legacy --pxe 10.0.0.5", server->Password());
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_NE(run.err.find("could not be read after the update"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Scope  "), std::string::npos) << "a table without its scope\n" << run.out;
    std::string error;
    ASSERT_TRUE(server->ConfigSet(base, &error)) << error;

    // An update the server took and saved is shown as the configuration it set: the server is
    // asked for its configuration once in the whole run, for the read before the update.
    proxy.SetRule(nullptr);
    proxy.Clear();
    run = pxeDhcp(login + " update --scope 10.0.0.0 --arch legacy --pxe 10.0.0.5", server->Password());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(proxy.Count("config-get"), 1u);
    EXPECT_EQ(proxy.Count("config-set"), 1u);
    EXPECT_EQ(proxy.Count("config-write"), 1u);
    EXPECT_NE(run.out.find("10.0.0.0  Legacy"), std::string::npos) << run.out;
    ASSERT_TRUE(server->ConfigSet(base, &error)) << error;
    unsetenv("BWR_DHCP_PORT");
}

// A scope written before next-server and the file field went with options 66/67 (its classes
// carry the options alone, as set here with a raw config-set): `scopes` shows which TFTP server
// its clients will really ask and that option 66 names another; the next update of the scope,
// of one architecture only, repairs all of it.
TEST_F(KeaCliTest, AScopeWrittenWithoutNextServerIsShownAndRepairedByTheNextUpdate) {
    const std::string login = "--server 127.0.0.1 --user " + win::Narrow(server->User());
    ToolRun run = pxeDhcp(login + " update --scope 10.0.0.0 --arch legacy,uefi-x86,uefi-x64 --pxe 10.0.0.5",
                          server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto programClasses = [](json& dhcp4) {
        std::vector<json*> out;
        for (json& cls : dhcp4["client-classes"]) {
            if (cls.contains("user-context") && cls["user-context"].contains("bwr-pxe")) {
                out.push_back(&cls);
            }
        }
        return out;
    };
    json old = server->ConfigGet();
    for (json* cls : programClasses(old)) {
        cls->erase("next-server");
        cls->erase("boot-file-name");
    }
    std::string error;
    ASSERT_TRUE(server->ConfigSet(old, &error)) << error;

    const std::string warning = "Legacy: clients will ask no TFTP server, not 10.0.0.5; "
                                "UEFIx86, UEFIx64: clients will ask 127.0.0.1, not 10.0.0.5";
    run = pxeDhcp(login + " scopes --json", server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    json scope = json::parse(run.out)["scopes"][0];
    EXPECT_EQ(scope["state"], 3) << "fully configured: classified by options 66 and 67 as before";
    EXPECT_EQ(scope["tftpServerWarning"], warning);
    EXPECT_EQ(scope["legacyTftpServerAsked"], "");
    EXPECT_EQ(scope["uefiX64TftpServerAsked"], "127.0.0.1");
    EXPECT_EQ(scope["clients"]["uefiX64"]["serverIdentifierFrom"], "management address");
    EXPECT_EQ(scope["clients"]["uefiX64"]["tftpServerName"], "10.0.0.5");
    EXPECT_EQ(scope["clients"]["uefiX64"]["nextServer"], "");
    run = pxeDhcp(login + " scopes", server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("TFTP server asked"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Legacy: none, UEFIx86: 127.0.0.1, UEFIx64: 127.0.0.1  " + warning),
              std::string::npos)
        << run.out;

    run = pxeDhcp(login + " update --scope 10.0.0.0 --arch legacy --pxe 10.0.0.5 --json", server->Password());
    ASSERT_EQ(run.status, 0) << run.err;
    scope = json::parse(run.out)["scopes"][0];
    EXPECT_EQ(scope["tftpServerWarning"], "");
    for (const char* arch : {"legacy", "uefiX86", "uefiX64"}) {
        EXPECT_EQ(scope[std::string(arch) + "TftpServerAsked"], "10.0.0.5") << arch;
        EXPECT_EQ(scope["clients"][arch]["file"], scope["clients"][arch]["bootFileName"]) << arch;
    }
    json now = server->ConfigGet();
    for (json* cls : programClasses(now)) {
        const std::string type = (*cls)["user-context"]["bwr-pxe"]["type"];
        EXPECT_EQ((*cls)["next-server"], type == "policy" ? "10.0.0.5" : "0.0.0.0") << (*cls)["name"];
    }
    run = pxeDhcp(login + " scopes", server->Password());
    const std::size_t row = run.out.find("\n10.0.0.0 ");
    ASSERT_NE(row, std::string::npos) << run.out;
    const std::string line = run.out.substr(row + 1, run.out.find('\n', row + 1) - row - 1);
    EXPECT_TRUE(line.ends_with("Fully configured  10.0.0.5")) << "asked: the one address, no warning\n"
                                                              << run.out;
}
