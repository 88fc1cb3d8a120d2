/*
 * Checks the logging calls from the caller's side: what they return, what text reaches the file,
 * and what happens when formatting, starting or writing fails. Apart from the test without a
 * started logger, each one calls InitLogger, logs, and looks at the files through the fixture. A
 * result of 1 also covers records that were dropped, for want of a started logger or because the
 * format does not fit, while 0 marks a failed start or write. The result alone therefore proves
 * little, and the tests compare the file content too.
 */
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include "LogTestSupport.h"
#include "logging/LogWrapper.h"
#include "platform/eventlog/EventLog.h"

namespace fs = std::filesystem;
using logtest::LoggerFolder;
using logtest::MessageOf;

namespace {

// Builds the thread id as it appears in a file line, zero-padded to eight hex digits: id 4660
// gives "[0x00001234]". It describes the calling thread, so it must run on the thread that logged.
std::string ThreadTag() {
    char tag[16];
    std::snprintf(tag, sizeof tag, "[0x%08x]", static_cast<unsigned>(::gettid()));
    return tag;
}

} // namespace

class LogWrapper : public LoggerFolder {};

TEST_F(LogWrapper, WithoutAStartedLoggerEveryCallIsDroppedWithOne) {
    // Logged before this test asks for the instance; the call further down repeats it with an
    // instance that exists but was not started.
    EXPECT_EQ(LogInfo(L"[%s:%d] %s", L"a.cpp", 1, L"no instance"), 1);
    ASSERT_NE(GetLoggerInstance(), nullptr);
    EXPECT_EQ(LogInfo(L"[%s:%d] %s", L"a.cpp", 2, L"not started"), 1);
    EXPECT_EQ(LogError(L"text"), 1);
    EXPECT_FALSE(fs::exists(dir_ / "Logs"));
}

TEST_F(LogWrapper, StartupValuesWriteNamedFilesAndFormattedLines) {
    ASSERT_EQ(InitLogger(L"BWR_PXE_Tool", L"Logs"), 1);
    EXPECT_EQ(GetLoggerInstance()->GetLogFolder(), L"Logs");
    EXPECT_EQ(LogInfo(L"text"), 1);

    const auto files = Files("Logs");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex(R"(BWR_PXE_Tool_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{6}\.log)")))
        << files[0];
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\] \[0x[0-9a-f]{8}\] \[info\] : text$)")))
        << lines[0];
    // LogInfo ran on this same thread, so the tag built here must match the one in the line.
    EXPECT_NE(lines[0].find(ThreadTag()), std::string::npos) << "the kernel id of the writing thread";
    EXPECT_EQ(Read(files[0]).back(), '\n');
}

TEST_F(LogWrapper, FormatsOfTheProgramAndFormatsThatDoNotFit) {
    ASSERT_EQ(InitLogger(L"BWR_PXE_Tool", L"Logs"), 1);
    struct Case {
        int result;
        const char* expected; // null: nothing written
    };
    const std::string narrow = "caf\xC3\xA9";
    // The calls run while the table is being initialised, and a braced list is evaluated from left
    // to right, so the lines in the file follow the order of the rows. %s takes wide text and %S
    // narrow text. A missing argument, a wrong type, a lone % or %n drops the whole record, yet
    // the call still returns 1.
    const Case cases[] = {
        {LogInfo(L"[%s:%d] %s", L"PxeCore.cpp", 120, L"Connected"), "[PxeCore.cpp:120] Connected"},
        {LogInfo(L"Error : Unable to get registry value %d", 200),
         "Error : Unable to get registry value 200"},
        {LogInfo(L"[%S %d]>std Exception caught (%S)\n", "CRegistry::RegistryQueryValue", 7, narrow),
         "[CRegistry::RegistryQueryValue 7]>std Exception caught (caf\xC3\xA9)"},
        {LogError(L"%s : 0x%08X %5.1f%%", std::wstring(L"rate"), 0xBEEFu, 99.5), "rate : 0x0000BEEF  99.5%"},
        {LogInfo(L"[%s:%d] %s", L"too few", 1), nullptr},
        {LogInfo(L"%d items", L"not a number"), nullptr},
        {LogInfo(L"%s", "narrow where wide is meant"), nullptr},
        {LogInfo(L"dangling %"), nullptr},
        {LogInfo(L"%n"), nullptr},
    };
    // Rows with a null text are left out, so a line written for one of them would make the two
    // lists differ.
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, 1);
        if (c.expected != nullptr) {
            expected.emplace_back(c.expected);
        }
    }
    std::vector<std::string> messages;
    for (const auto& line : Lines()) {
        messages.push_back(MessageOf(line));
    }
    EXPECT_EQ(messages, expected);
    // Index 3 is the fourth row, the single LogError among the rows that write a line.
    EXPECT_NE(Lines().at(3).find("] [error] : "), std::string::npos);
}

TEST_F(LogWrapper, NewlinesAreAddedOnlyWhenMissing) {
    ASSERT_EQ(InitLogger(L"BWR_PXE_Tool", L"Logs"), 1);
    LogInfo(L"ends with a newline\n");
    LogInfo(L"\n\nafter two newlines");
    LogInfo(L"");
    LogInfo(L"%s", L"last");
    const auto lines = Lines();
    // The four calls give 1, 3, 1 and 1 lines. The second call writes its line head followed by
    // nothing, then an empty line, then the text.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(MessageOf(lines[0]), "ends with a newline");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(^\[[^\]]+\] \[0x[0-9a-f]{8}\] \[info\] : $)")))
        << lines[1];
    EXPECT_EQ(lines[2], "");
    // Compared as a raw line: the head stands only before the first newline of a record, and
    // MessageOf would return an empty string here.
    EXPECT_EQ(lines[3], "after two newlines");
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(^\[[^\]]+\] \[0x[0-9a-f]{8}\] \[info\] : $)")))
        << lines[4];
    EXPECT_EQ(MessageOf(lines[5]), "last");
}

TEST_F(LogWrapper, NonAsciiAndHugeMessagesAreWrittenWhole) {
    ASSERT_EQ(InitLogger(L"BWR_PXE_Tool", L"Logs"), 1);
    EXPECT_EQ(LogInfo(L"Gr\u00FC\u00DFe %s", L"\u65E5\u672C \U0001F600"), 1);
    // Not Unicode characters: replaced, never thrown.
    const wchar_t broken[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'b', 0};
    EXPECT_EQ(LogInfo(L"%s", broken), 1);
    const std::wstring huge(1 << 20, L'x');
    EXPECT_EQ(LogInfo(L"[%s:%d] %s", L"big.cpp", 1, huge), 1);

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows; "\x9Fe" would be read as one escape. The "b" below is split off for the same
    // reason.
    EXPECT_EQ(MessageOf(lines[0]), "Gr\xC3\xBC\xC3\x9F"
                                   "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(MessageOf(lines[1]), "a\xEF\xBF\xBD\xEF\xBF\xBD"
                                   "b");
    EXPECT_EQ(MessageOf(lines[2]), "[big.cpp:1] " + std::string(1 << 20, 'x'));
}

TEST_F(LogWrapper, TwoThreadsWriteWholeLines) {
    ASSERT_EQ(InitLogger(L"BWR_PXE_Tool", L"Logs"), 1);
    constexpr int kLines = 2000;
    auto writer = [](wchar_t fill) {
        const std::wstring body(300, fill);
        for (int i = 0; i < kLines; ++i) {
            LogInfo(L"%d %s", i, body);
        }
    };
    std::thread a(writer, L'a');
    std::thread b(writer, L'b');
    a.join();
    b.join();
    // The body must be 300 times the same letter, so a line with text from both threads mixed in
    // fails to match. Group 1 is the thread id and group 3 the body.
    const std::regex whole(R"(^\[[^\]]+\] \[(0x[0-9a-f]{8})\] \[info\] : (\d+) (a{300}|b{300})$)");
    int counts[2] = {0, 0};
    std::set<std::string> threads;
    for (const auto& line : Lines()) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 120);
        threads.insert(m[1].str());
        ++counts[m[3].str()[0] == 'a' ? 0 : 1];
    }
    // Exact counts show that no line was lost or doubled, which the pattern alone cannot tell.
    EXPECT_EQ(counts[0], kLines);
    EXPECT_EQ(counts[1], kLines);
    EXPECT_EQ(threads.size(), 2u);
}

TEST_F(LogWrapper, AFailedStartIsReportedToTheEventLogAndLaterCallsAreDropped) {
    // A regular file already holds the name "Logs", so the folder cannot be created. The temporary
    // stream closes at the end of this statement, before the logger starts.
    std::ofstream("Logs") << "a file where the folder should be";
    std::vector<eventlog::EventRecord> entries;
    // The sink fills `entries` by reference; `entries` is declared first and so outlives it.
    eventlog::EventSinkOverride sink([&](const eventlog::EventRecord& r) { entries.push_back(r); });

    EXPECT_EQ(InitLogger(L"BWR_PXE_Tool", L"Logs"), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, L"Logs");
    EXPECT_EQ(entries[0].type, win::EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(entries[0].strings,
              (std::vector<std::wstring>{L"Logs", L"Main Unable to start Logging Engine..."}));

    EXPECT_EQ(LogInfo(L"[%s:%d] %s", L"x.cpp", 1, L"dropped"), 1);
    EXPECT_EQ(LogError(L"dropped"), 1);
    EXPECT_EQ(GetLoggerInstance()->GetLogFolder(), L"");
    EXPECT_EQ(Files(".").size(), 1u) << "nothing but the blocking file";
}

namespace {

// A sink that throws for some messages, standing in for a write that fails.
class ThrowingBackend
    : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding> {
public:
    explicit ThrowingBackend(bool always) : always_(always) {}
    // With synchronized_feeding the frontend lets in one thread at a time, so the plain counter is
    // enough. It is raised before the throw, so failed writes count too.
    void consume(const boost::log::record_view& rec) {
        ++calls;
        const auto message = rec[boost::log::aux::default_attribute_names::message()].extract<std::wstring>();
        // The extracted value is empty if the record has no wide string message, hence the test
        // before it is dereferenced.
        if (always_ || (message && message->find(L"boom") != std::wstring::npos)) {
            throw std::runtime_error("disk gone");
        }
    }
    int calls = 0;

private:
    bool always_;
};

} // namespace

TEST_F(LogWrapper, AFailedWriteIsReportedOnceAndNeverRecurses) {
    ASSERT_EQ(InitLogger(L"BWR_PXE_Tool", L"Logs"), 1);
    auto passing = boost::make_shared<ThrowingBackend>(false);
    auto passingSink = boost::make_shared<boost::log::sinks::synchronous_sink<ThrowingBackend>>(passing);
    // Added next to the file sink, so a record goes to both. The report of the failure does not
    // contain "boom", passes this sink and can be read from the file.
    boost::log::core::get()->add_sink(passingSink);
    EXPECT_EQ(LogInfo(L"boom"), 0);
    EXPECT_EQ(LogInfo(L"fine"), 1);
    // The Boost.Log core is shared by the whole process, so a sink left in it would also receive
    // the records of later tests.
    boost::log::core::get()->remove_sink(passingSink);
    std::vector<std::string> messages;
    for (const auto& line : Lines()) {
        messages.push_back(MessageOf(line));
    }
    // The failure line names the logger and a line; "boom" itself may or may not have reached the file.
    ASSERT_GE(messages.size(), 2u);
    // Counted from the end, because the file holds either report and "fine" or "boom", report and
    // "fine"; the report is second to last both times.
    EXPECT_TRUE(
        std::regex_match(messages[messages.size() - 2],
                         std::regex(R"(\[BoostLogger : \d+\] Failed to print Log \(EXCEPTION CAUGHT\))")))
        << messages[messages.size() - 2];
    EXPECT_EQ(messages.back(), "fine");

    // A lasting failure: the report fails too and is not reported again.
    auto lasting = boost::make_shared<ThrowingBackend>(true);
    auto lastingSink = boost::make_shared<boost::log::sinks::synchronous_sink<ThrowingBackend>>(lasting);
    boost::log::core::get()->add_sink(lastingSink);
    EXPECT_EQ(LogError(L"anything"), 0);
    // The first call is the record itself and the second the report of its failure. If a failed
    // report were reported in turn, the count would go beyond 2.
    EXPECT_EQ(lasting->calls, 2) << "the write and one report";
    boost::log::core::get()->remove_sink(lastingSink);
}
