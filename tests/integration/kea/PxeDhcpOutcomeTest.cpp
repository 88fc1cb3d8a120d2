// pxe-dhcp update through a relay in front of a real Kea that loses, withholds, garbles or drips
// the answers of the update's requests: the tool claims only what it knows, asks the server again
// when an answer never came, and keeps to one deadline for the whole run.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KeaProxy.h"
#include "KeaSuite.h"
#include "platform/win/TextConvert.h"

using keatest::KeaSuite;
using keatest::ProxyAction;
using nlohmann::json;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ProxyAction act(ProxyAction::Kind kind, std::string reply = {}) {
    ProxyAction action;
    action.kind = kind;
    action.reply = std::move(reply);
    return action;
}

ProxyAction drip() {
    ProxyAction action;
    action.drip = std::chrono::milliseconds(200);
    return action;
}

// The class an update of the legacy architecture creates.
constexpr const char* kLegacyClass = "PXEClient (BIOS x86 & x64)";

} // namespace

class PxeDhcpOutcomeTest : public KeaSuite {
protected:
    static void SetUpTestSuite() { StartSuite(keatest::ConfigWithUnrelatedParts(2)); }
    static void TearDownTestSuite() { StopSuite(); }

    void SetUp() override {
        KeaSuite::SetUp();
        char pattern[] = "/tmp/bwr-pxe-dhcp-outcome-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        proxy = std::make_unique<keatest::KeaProxy>(server->Port());
        ASSERT_NE(proxy->Port(), 0);
        setenv("BWR_DHCP_PORT", std::to_string(proxy->Port()).c_str(), 1);
    }
    void TearDown() override {
        proxy.reset();
        unsetenv("BWR_DHCP_TIMEOUT");
        std::filesystem::remove_all(folder);
        KeaSuite::TearDown();
    }

    ToolRun pxeDhcp(const std::string& command) {
        setenv("BWR_DHCP_PASSWORD", win::Narrow(server->Password()).c_str(), 1);
        const std::string line =
            "cd " + folder.string() + " && " PXE_DHCP_PATH " --server 127.0.0.1 --user " +
            win::Narrow(server->User()) + " " + command + " >out.txt 2>err.txt </dev/null";
        ToolRun run;
        const auto start = std::chrono::steady_clock::now();
        const int raw = std::system(line.c_str());
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        unsetenv("BWR_DHCP_PASSWORD");
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = slurp(folder / "out.txt");
        run.err = slurp(folder / "err.txt");
        return run;
    }

    // Whether the server runs the legacy update, and whether its saved file holds it.
    bool runsTheUpdate() { return server->ConfigGet().dump().find(kLegacyClass) != std::string::npos; }
    bool savedTheUpdate() { return slurp(server->Dhcp4ConfigFile()).find(kLegacyClass) != std::string::npos; }

    void restore() {
        proxy->SetRule(nullptr);
        std::string error;
        ASSERT_TRUE(server->ConfigSet(base, &error)) << error;
        proxy->Clear();
    }

    std::filesystem::path folder;
    std::unique_ptr<keatest::KeaProxy> proxy;
};

// Each way an answer of the update can go missing, and what the tool says then: the exit status,
// the line that says it, and what the server really runs and saved.
TEST_F(PxeDhcpOutcomeTest, EveryOutcomeIsCheckedBeforeItIsClaimed) {
    const std::string repeated = R"([{"result": 1, "result": 0, "text": "which one"}])";
    struct Case {
        const char* name;
        // What happens to the n-th request of a command (counted from 1).
        std::function<ProxyAction(const std::string& command, std::size_t nth)> rule;
        int status;
        const char* message;
        bool runs, saved;
    };
    const Case cases[] = {
        {"config-set reaches the server, its answer is lost",
         [](const std::string& c, std::size_t) {
             return c == "config-set" ? act(ProxyAction::PassAndDrop) : ProxyAction{};
         },
         6, "asked again, it runs the update and saved it", true, true},
        {"config-set never reaches the server",
         [](const std::string& c, std::size_t) {
             return c == "config-set" ? act(ProxyAction::Drop) : ProxyAction{};
         },
         8, "asked again, it does not run the update", false, false},
        {"config-set answered with a key twice, after the server took it",
         [&](const std::string& c, std::size_t) {
             return c == "config-set" ? act(ProxyAction::PassAndAnswer, repeated) : ProxyAction{};
         },
         6, "holds a key twice", true, true},
        {"config-set answered with a key twice, in the server's place",
         [&](const std::string& c, std::size_t) {
             return c == "config-set" ? act(ProxyAction::Answer, repeated) : ProxyAction{};
         },
         8, "holds a key twice", false, false},
        {"config-set answered \"empty\"",
         [](const std::string& c, std::size_t) {
             return c == "config-set" ? act(ProxyAction::Answer, R"([{"result": 3, "text": "empty"}])")
                                      : ProxyAction{};
         },
         5, "the DHCP server was left as it was", false, false},
        {"config-write answered \"empty\": put back",
         [](const std::string& c, std::size_t) {
             return c == "config-write"
                        ? act(ProxyAction::PassAndAnswer, R"([{"result": 3, "text": "empty"}])")
                        : ProxyAction{};
         },
         5, "the earlier configuration runs again", false, false},
        // Every config-write's answer is lost until the server was asked again (the transport itself
        // sends a request once more when a kept-alive connection turns out closed).
        {"config-write's answer is lost until the server was asked again",
         [asked = std::make_shared<bool>(false)](const std::string& c, std::size_t) {
             *asked = *asked || c == "config-get";
             return c == "config-write" && !*asked ? act(ProxyAction::PassAndDrop) : ProxyAction{};
         },
         6, "asked again, it runs the update and saved it", true, true},
        // A save that cannot be confirmed is taken back, as a refused one; when that fails too,
        // the server runs the update unsaved and the tool says so. (Every later config-set is
        // dropped: the transport itself sends a request once more when its kept-alive
        // connection turns out closed.)
        {"no config-write gets through: put back",
         [](const std::string& c, std::size_t) {
             return c == "config-write" ? act(ProxyAction::Drop) : ProxyAction{};
         },
         8, "the earlier configuration runs again", false, false},
        {"neither config-write nor putting back gets through",
         [](const std::string& c, std::size_t nth) {
             return c == "config-write" || (c == "config-set" && nth >= 2) ? act(ProxyAction::Drop)
                                                                           : ProxyAction{};
         },
         7, "runs the update but has not confirmed saving it", true, false},
        {"config-write refused, and putting back refused",
         [](const std::string& c, std::size_t nth) {
             return (c == "config-write" && nth == 1) || (c == "config-set" && nth == 2)
                        ? act(ProxyAction::Answer, R"([{"result": 1, "text": "no room"}])")
                        : ProxyAction{};
         },
         7, "runs the update but has not confirmed saving it", true, false},
        {"config-set's answer is lost and the server cannot be asked again",
         [](const std::string& c, std::size_t) {
             return c == "config-set"   ? act(ProxyAction::PassAndDrop)
                    : c == "config-get" ? act(ProxyAction::Drop)
                                        : ProxyAction{};
         },
         9, "could not be asked again", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto counts = std::make_shared<std::map<std::string, std::size_t>>();
        // config-get is counted after the logon's read, the run's only read before the update:
        // the update is checked against that read, so a later config-get asks again.
        proxy->SetRule([counts, rule = c.rule](const std::string& command) {
            const std::size_t nth = ++(*counts)[command];
            return command == "config-get" && nth == 1
                       ? ProxyAction{}
                       : rule(command, command == "config-get" ? nth - 1 : nth);
        });
        const ToolRun run = pxeDhcp("update --scope 10.0.0.0 --arch legacy --pxe 10.0.0.5");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("legacy: updated") != std::string::npos, c.status == 0 || c.status == 6)
            << run.out;
        EXPECT_EQ(runsTheUpdate(), c.runs);
        EXPECT_EQ(savedTheUpdate(), c.saved);
        restore();
    }
}

// A read whose answer holds a key twice is malformed like any answer that is not Kea's.
TEST_F(PxeDhcpOutcomeTest, AReadAnsweredWithAKeyTwiceIsMalformed) {
    proxy->SetRule([](const std::string& command) {
        return command == "config-get" ? act(ProxyAction::PassAndAnswer,
                                             R"([{"result": 0, "arguments": {"Dhcp4": {}, "Dhcp4": {}}}])")
                                       : ProxyAction{};
    });
    const ToolRun run = pxeDhcp("scopes");
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find("holds a key twice in one object"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(58)"), std::string::npos) << run.err;
}

// One deadline for the whole run: a server that drips its answers a byte at a time keeps no
// command past BWR_DHCP_TIMEOUT (plus the short extra of the one check after an answer that never
// came), and the tool says so.
TEST_F(PxeDhcpOutcomeTest, OneDeadlineForTheWholeRun) {
    setenv("BWR_DHCP_TIMEOUT", "2", 1);
    struct Case {
        const char* name;
        std::string command;
        std::function<ProxyAction(const std::string& command, std::size_t nth)> rule;
        int status;
        const char* message;
        double longest; // seconds: the deadline, the check's extra and room for a loaded machine
                        // (a dripped answer alone would take minutes)
    };
    const std::string update = "update --scope 10.0.0.0 --arch legacy --pxe 10.0.0.5";
    const Case cases[] = {
        {"a dripping read", "scopes",
         [](const std::string& c, std::size_t) { return c == "config-get" ? drip() : ProxyAction{}; }, 4,
         "no answer within the time for the operation (2 s, BWR_DHCP_TIMEOUT)", 15},
        {"a dripping config-write", update,
         [](const std::string& c, std::size_t) { return c == "config-write" ? drip() : ProxyAction{}; }, 7,
         "runs the update but has not confirmed saving it", 15},
        {"a dripping config-set", update,
         [](const std::string& c, std::size_t) { return c == "config-set" ? drip() : ProxyAction{}; }, 7,
         "runs the update but has not confirmed saving it", 15},
        {"a dripping config-set, and the check drips too", update,
         [](const std::string& c, std::size_t nth) {
             // config-get: the logon's read (the update is checked against it), then the check
             return c == "config-set" || (c == "config-get" && nth > 1) ? drip() : ProxyAction{};
         },
         9, "could not be asked again", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto counts = std::make_shared<std::map<std::string, std::size_t>>();
        proxy->SetRule([counts, rule = c.rule](const std::string& command) {
            return rule(command, ++(*counts)[command]);
        });
        const ToolRun run = pxeDhcp(c.command);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_LT(run.seconds, c.longest) << run.err;
        restore();
    }

    for (const char* bad : {"0", "x", "3601", "-5", "1.5", "99999999999999999999"}) {
        setenv("BWR_DHCP_TIMEOUT", bad, 1);
        const ToolRun run = pxeDhcp("scopes");
        EXPECT_EQ(run.status, 64) << bad << "\n" << run.err;
        EXPECT_NE(run.err.find("BWR_DHCP_TIMEOUT must be a number of seconds from 1 to 3600"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(proxy->Commands().empty()) << bad << ": nothing is sent";
    }
}
