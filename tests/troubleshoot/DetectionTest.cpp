/*
 * Builds a described machine for each case, runs a detection function against it and compares the
 * resulting state, status messages, return value and log lines with a table. MachineBuilder
 * produces the description, and a MachineOverride puts it in force for the rest of the enclosing
 * scope, so it has to exist before the function is called. Each case starts from a new
 * TroubleshootState. The fixtures that check logging keep one log for a whole test, so their loops
 * count the messages before the call and compare those added after it. The office text is derived
 * from three state flags alone and needs no machine.
 */
#include <gtest/gtest.h>

#include <regex>
#include <utility>
#include <vector>

#include "MachineBuilder.h"
#include "logging/LogTestSupport.h"
#include "troubleshoot/LocalAdapters.h"
#include "troubleshoot/OfficeDetection.h"
#include "troubleshoot/ServerDetection.h"

using tstest::MachineBuilder;

namespace {

// Keeps the messages in the order they arrive, so a test can tell one message from several and can
// also prove that none was sent.
struct RecordedStatus : StatusMessageSink {
    void sendStatusMessage(std::int32_t kind, const std::wstring& text) override {
        calls.emplace_back(kind, text);
    }
    std::vector<std::pair<std::int32_t, std::wstring>> calls;
};

// Starts the log once per test, not once per table row. A loop over cases therefore finds the
// messages of earlier rows still in it and has to skip them.
class WithLog : public logtest::LoggerFolder {
protected:
    // The base SetUp runs before the logger is started. A failed ASSERT here is fatal, and gtest
    // then leaves out the test body, so no case runs without a log.
    void SetUp() override {
        LoggerFolder::SetUp();
        ASSERT_EQ(InitLogger(L"BWR_PXE_Tool", L"Logs"), 1);
    }
    // Returns a snapshot of the log at the time of the call, so two calls around a function under
    // test show what it wrote. What MessageOf leaves in front of the text, such as a source file
    // tag, is still part of the string.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& line : Lines()) {
            out.push_back(logtest::MessageOf(line));
        }
        return out;
    }
};

} // namespace

class DetectServerProducts : public WithLog {};

// The expected kind depends first on how many servers run. With none running it is 0 if none is
// installed and 1 if at least one is; a single running server gives 2, 3 or 4 depending on which
// it is; two or more give 5. A paused service counts as installed but not running, and a stopped
// server next to a running one changes nothing.
TEST_F(DetectServerProducts, KindsFlagsStatusMessagesAndLogLines) {
    const std::string kMany = "More than one Cor Vane - Servers are running on this machine.";
    const std::string kStopped = "Central/Distribution Server is installed but not running on this machine.";
    const std::string kNone = "Central/Distribution Server Not installed on this machine.";
    struct Case {
        const char* fleetdesk; // service state, or nullptr when not installed
        const char* vantor;
        const char* distribution;
        std::int32_t kind;
        // Order: bootwright, hubward, distribution. The fleetdesk column drives the first flag and
        // the vantor column the second, so "running", "running", nullptr expects {1, 1, 0}.
        int flags[3];
        // Independent of the log: with nothing installed a line is logged but no message is sent.
        // When a message is expected, its text is the same as the logged one.
        std::int32_t statusKind; // 0: no status message
        std::string logged;      // "" : nothing logged
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 0, {0, 0, 0}, 0, kNone},
        {nullptr, nullptr, "stopped", 1, {0, 0, 0}, 2, kStopped},
        {"paused", "stopped", nullptr, 1, {0, 0, 0}, 2, kStopped},
        {"running", nullptr, nullptr, 2, {1, 0, 0}, 0, ""},
        {"running", "stopped", "stopped", 2, {1, 0, 0}, 0, ""},
        {nullptr, "running", nullptr, 3, {0, 1, 0}, 0, ""},
        {"stopped", nullptr, "running", 4, {0, 0, 1}, 0, ""},
        {"running", "running", nullptr, 5, {1, 1, 0}, 3, kMany},
        {"running", nullptr, "running", 5, {1, 0, 1}, 3, kMany},
        {nullptr, "running", "running", 5, {0, 1, 1}, 3, kMany},
        {"running", "running", "running", 5, {1, 1, 1}, 3, kMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " " << (c.fleetdesk ? c.fleetdesk : "-") << "/"
                     << (c.vantor ? c.vantor : "-") << "/" << (c.distribution ? c.distribution : "-"));
        MachineBuilder b;
        if (c.fleetdesk != nullptr)
            b.service(tstest::kFleetdesk, c.fleetdesk);
        if (c.vantor != nullptr)
            b.service(tstest::kVantor, c.vantor);
        if (c.distribution != nullptr)
            b.service(tstest::kDistribution, c.distribution);
        // Lives until the end of this iteration, so the detection below sees this row's services
        // and not those of another row.
        machine::MachineOverride use(b.build());
        // Marks where this row's messages will begin, since the log already holds those of the
        // rows before it.
        const std::size_t before = Messages().size();

        TroubleshootState state;
        RecordedStatus window;
        detectServerProducts(state, &window);

        EXPECT_EQ(state.serverKind, c.kind);
        EXPECT_EQ(state.bootwrightServerRunning, c.flags[0]);
        EXPECT_EQ(state.hubwardServerRunning, c.flags[1]);
        EXPECT_EQ(state.distributionServerRunning, c.flags[2]);
        if (c.statusKind == 0) {
            EXPECT_TRUE(window.calls.empty());
        } else {
            // Fatal on purpose: the next two lines index calls[0], which would be out of bounds if
            // no message had arrived.
            ASSERT_EQ(window.calls.size(), 1u);
            EXPECT_EQ(window.calls[0].first, c.statusKind);
            // Widening character by character is enough because the expected texts are plain
            // ASCII.
            EXPECT_EQ(window.calls[0].second, std::wstring(c.logged.begin(), c.logged.end()));
        }
        const auto messages = Messages();
        // Cuts off the first `before` messages. This relies on the log only growing during the
        // test; a shorter log would put the start past the end.
        const std::vector<std::string> added(messages.begin() + static_cast<std::ptrdiff_t>(before),
                                             messages.end());
        if (c.logged.empty()) {
            EXPECT_TRUE(added.empty());
        } else {
            ASSERT_EQ(added.size(), 1u);
            // The source line number in the tag is matched as \d+, so moving code in the logging
            // source does not break the test. The inner replace puts a backslash before each dot
            // and slash of the expected text: "Central/Distribution" becomes
            // "Central\/Distribution" and the final "." becomes "\.". regex_match needs the whole
            // message to fit, so extra text at either end fails.
            EXPECT_TRUE(std::regex_match(
                added[0], std::regex(R"(\[CPXETroubleshootDlg\.cpp:\d+\] )" +
                                     std::regex_replace(c.logged, std::regex(R"([.\/])"), R"(\$&)"))))
                << added[0];
        }
    }
}

// Two running servers are used because that combination sends a status message when there is a
// sink. The null sink is therefore met on the path that would use it, and the kind must still be
// set.
TEST_F(DetectServerProducts, RunsWithoutAStatusSink) {
    machine::MachineOverride use(
        MachineBuilder().service(tstest::kFleetdesk, "running").service(tstest::kVantor, "running").build());
    TroubleshootState state;
    detectServerProducts(state, nullptr);
    EXPECT_EQ(state.serverKind, 5);
}

// The map is keyed by DHCP server address, with the empty string as the key for static adapters.
// It can hold one static adapter and one per DHCP server, and a later adapter replaces an earlier
// one with the same key. The nine adapters here end up as two entries.
TEST(ListLocalAdapters, AdapterMapRules) {
    auto ethernet = [](const char* name, const char* address, bool dhcp, const char* server) {
        nlohmann::json a = {{"name", name},
                            {"type", 6},
                            {"dhcpEnabled", dhcp},
                            {"unicast", {{{"address", address}, {"mask", "255.255.255.0"}}}}};
        if (server != nullptr) {
            a["dhcpServer"] = server;
        }
        return a;
    };
    MachineBuilder b;
    // Order matters: static2 has to follow static1, and dhcp2 has to follow dhcp1, to show that
    // the last one wins. The wifi and lo entries have addresses but other types than 6; if either
    // were accepted, the map size or the static address checked below would change.
    b.adapter(ethernet("static1", "10.0.0.5", false, nullptr))
        .adapter(ethernet("dhcp1", "192.168.1.20", true, "192.168.1.1"))
        .adapter(ethernet("static2", "10.0.1.5", false, nullptr))         // replaces static1
        .adapter(ethernet("dhcpNoServer", "172.16.0.9", true, "0.0.0.0")) // left out
        .adapter(ethernet("dhcpUnknown", "172.16.0.10", true, nullptr))   // left out
        .adapter(ethernet("noAddress", "0.0.0.0", false, nullptr))        // left out
        .adapter({{"name", "wifi"}, {"type", 71}, {"unicast", {{{"address", "10.9.9.9"}}}}})
        .adapter({{"name", "lo"}, {"type", 24}, {"unicast", {{{"address", "127.0.0.1"}}}}})
        .adapter(ethernet("dhcp2", "192.168.7.20", true, "192.168.1.1")); // same server as dhcp1: replaces it
    machine::MachineOverride use(b.build());
    TroubleshootState state;
    // An entry from an earlier listing. The expected size of 2 shows that a successful listing
    // rebuilds the map instead of adding to it.
    state.localAdapters[L"stale"] = AdapterEntry{};
    listLocalAdapters(state);

    ASSERT_EQ(state.localAdapters.size(), 2u);
    // at() throws if the key is missing, which gtest reports as a failure; operator[] would
    // quietly insert an empty entry.
    const AdapterEntry& s = state.localAdapters.at(L"");
    EXPECT_EQ(s.isStatic, 1);
    EXPECT_EQ(s.address, L"10.0.1.5");
    EXPECT_EQ(s.mask, L"255.255.255.0");
    EXPECT_EQ(s.dhcpServer, L"");
    const AdapterEntry& d = state.localAdapters.at(L"192.168.1.1");
    EXPECT_EQ(d.isStatic, 0);
    EXPECT_EQ(d.address, L"192.168.7.20");
    EXPECT_EQ(d.dhcpServer, L"192.168.1.1");
}

// Both an error from the adapter query and an empty adapter list count as no result, so the
// earlier map is kept. This is the counterpart to the stale entry above, which goes away because
// that listing succeeds.
TEST(ListLocalAdapters, FailingListLeavesTheMapAlone) {
    for (const char* json : {R"({"adapters": {"$error": 31}})", R"({"adapters": []})"}) {
        SCOPED_TRACE(json);
        auto parsed = machine::ParseMachineDescription(json, "/");
        machine::MachineOverride use(parsed.machine);
        TroubleshootState state;
        state.localAdapters[L"10.0.0.1"] = AdapterEntry{0, L"10.0.0.1", L"10.0.0.7", L"255.0.0.0"};
        listLocalAdapters(state);
        // A listing that cleared the map before finding out that it had nothing to store would
        // leave 0 here.
        EXPECT_EQ(state.localAdapters.size(), 1u);
    }
}

class DetermineOffice : public WithLog {};

// A server's folder is its ImagePath without quotes, the program name and the bin folder:
// "C:\Corvane\Server\PXE\bin\pxesvc.exe" gives C:\Corvane\Server\PXE\. The office is local when
// the fleetdesk or vantor folder is a prefix of the PXE folder, and remote when the distribution
// server is installed, wherever that is. Without a PXE path the function stops at once, so the
// first row logs no fleetdesk line although that server is installed.
TEST_F(DetermineOffice, OfficeKindBaseFolderAndLogLines) {
    const std::string pxe = R"("C:\Corvane\Server\PXE\bin\pxesvc.exe")";
    struct Case {
        const char* what;
        std::string pxePath, fleetdesk, vantor, distribution; // ImagePaths; "" not installed
        const wchar_t* office;                                // nullptr: failure
        // For a local office this is the folder of the server that matched; for a remote one it is
        // the PXE server's own folder. It uses backslashes even where the ImagePath has forward
        // slashes, while the log line keeps the slashes as they were.
        std::wstring base;
        std::int32_t code;
        const wchar_t* status;
        // A server that is not installed leaves no line, but one whose folder fails the prefix
        // test does. The case-sensitive row therefore expects the fleetdesk line before the vantor
        // line that matches.
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"no PXE server",
         "",
         R"(C:\Corvane\Server\bin\fd.exe)",
         "",
         "",
         nullptr,
         L"",
         2,
         L"PXE Server is not running",
         {"PXE Server Path:"}},
        {"under the Bootwright server",
         pxe,
         R"("C:\Corvane\Server\bin\fd.exe")",
         "",
         "",
         L"Local Office",
         LR"(C:\Corvane\Server\)",
         0,
         nullptr,
         {R"(PXE Server Path:C:\Corvane\Server\PXE\)", R"(BWR FD Server Path:C:\Corvane\Server\)"}},
        {"forward slashes still match",
         pxe,
         "C:/Corvane/Server/bin/fd.exe",
         "",
         "",
         L"Local Office",
         LR"(C:\Corvane\Server\)",
         0,
         nullptr,
         {R"(PXE Server Path:C:\Corvane\Server\PXE\)", "BWR FD Server Path:C:/Corvane/Server/"}},
        {"prefix is case-sensitive, Hubward matches",
         pxe,
         R"(C:\corvane\server\bin\fd.exe)",
         R"(C:\Corvane\bin\v.exe)",
         "",
         L"Local Office",
         LR"(C:\Corvane\)",
         0,
         nullptr,
         {R"(PXE Server Path:C:\Corvane\Server\PXE\)", R"(BWR FD Server Path:C:\corvane\server\)",
          R"(BWR Vantor Server Path:C:\Corvane\)"}},
        {"distribution server: no prefix test",
         pxe,
         "",
         "",
         R"(D:\Elsewhere\bin\ds.exe)",
         L"Remote Office",
         LR"(C:\Corvane\Server\PXE\)",
         0,
         nullptr,
         {R"(PXE Server Path:C:\Corvane\Server\PXE\)", R"(BWR DS Server Path:D:\Elsewhere\)"}},
        {"no server folder matches",
         pxe,
         R"(D:\Other\bin\fd.exe)",
         "",
         "",
         nullptr,
         L"",
         1234,
         L"Failed",
         {R"(PXE Server Path:C:\Corvane\Server\PXE\)", R"(BWR FD Server Path:D:\Other\)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MachineBuilder b;
        if (!c.pxePath.empty())
            b.imagePath(tstest::kPxe, c.pxePath);
        if (!c.fleetdesk.empty())
            b.imagePath(tstest::kFleetdesk, c.fleetdesk);
        if (!c.vantor.empty())
            b.imagePath(tstest::kVantor, c.vantor);
        if (!c.distribution.empty())
            b.imagePath(tstest::kDistribution, c.distribution);
        machine::MachineOverride use(b.build());
        const std::size_t before = Messages().size();

        TroubleshootState state;
        // 1234 is the code to report when no server folder matches, and it comes back unchanged in
        // the last row. A missing PXE server has its own code, 2, and does not use it.
        const OfficeDetermination d = determineOffice(state, 1234);
        if (c.office != nullptr) {
            // Has to be fatal: std::get on the other alternative would throw and end the test
            // without a clear message.
            ASSERT_TRUE(std::holds_alternative<OfficeLocation>(d));
            EXPECT_EQ(std::get<OfficeLocation>(d).officeKind, c.office);
            EXPECT_EQ(std::get<OfficeLocation>(d).baseFolder, c.base);
        } else {
            ASSERT_TRUE(std::holds_alternative<CheckResult>(d));
            const auto& r = std::get<CheckResult>(d);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.severity, 2);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.remarks, L"Information could not be retrieved");
        }
        const auto messages = Messages();
        // Compares the whole list, so a missing, extra or reordered line fails. These messages are
        // expected without a source tag, so plain equality is enough and no pattern is needed.
        EXPECT_EQ(
            std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end()),
            c.logged);
    }
}

// Either or both of the first two flags count as one local office. The distribution flag alone
// means a remote office, and together with one of the others it means several. Thus 1,1,0 is still
// local while 1,0,1 is multiple.
TEST(OfficeText, FromTheRunningFlags) {
    struct Case {
        std::int32_t bootwright, hubward, distribution;
        const wchar_t* text;
    };
    const Case cases[] = {
        {1, 0, 0, L"Remote Office: Local Office"},
        {0, 1, 0, L"Remote Office: Local Office"},
        {1, 1, 0, L"Remote Office: Local Office"},
        {0, 0, 1, L"Remote Office: Remote Office"},
        {1, 0, 1, L"Remote Office: Multiple remote offices detected!"},
        {0, 1, 1, L"Remote Office: Multiple remote offices detected!"},
        {0, 0, 0, L"Remote Ofiice Not Detected."},
    };
    for (const Case& c : cases) {
        TroubleshootState state;
        state.bootwrightServerRunning = c.bootwright;
        state.hubwardServerRunning = c.hubward;
        state.distributionServerRunning = c.distribution;
        // On failure the three flags are printed as digits, for example 101, which identifies the
        // row.
        EXPECT_EQ(officeText(state), c.text) << c.bootwright << c.hubward << c.distribution;
    }
}
