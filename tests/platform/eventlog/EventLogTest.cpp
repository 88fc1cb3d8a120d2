/*
 * Checks event reporting from the Windows-style calls down to the system log. Two tests put a sink
 * in place of the log and inspect the finished records and error codes; the third lets an entry
 * take the real path and catches it on a socket of its own. In each case a source is registered,
 * used for reports and then deregistered, after which its handle is no longer valid.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/eventlog/EventLog.h"
#include "platform/win/LastError.h"

using namespace win;

namespace {

const wchar_t* const kStrings[] = {L"Logs", L"Main Unable to start Logging Engine..."};

} // namespace

TEST(EventLog, AnEntryCarriesSourceTypeAndJoinedStrings) {
    std::vector<eventlog::EventRecord> seen;
    // The sink collects records while this object lives and refers to the vector above, which must
    // therefore outlive it.
    eventlog::EventSinkOverride sink([&](const eventlog::EventRecord& r) { seen.push_back(r); });

    HANDLE source = RegisterEventSourceW(nullptr, L"Logs");
    ASSERT_NE(source, nullptr);
    // The 2 is the number of strings to read from the array, the 0 after it the size of the raw
    // data.
    EXPECT_EQ(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 2, 0, kStrings, nullptr), TRUE_);
    const wchar_t* failure[] = {L"Dienst läuft nicht"};
    EXPECT_EQ(ReportEventW(source, EVENTLOG_ERROR_TYPE, 3, 42, nullptr, 1, 0, failure, nullptr), TRUE_);
    EXPECT_EQ(DeregisterEventSource(source), TRUE_);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].source, L"Logs");
    EXPECT_EQ(seen[0].ident, "Logs");
    EXPECT_EQ(seen[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(seen[0].strings, (std::vector<std::wstring>{kStrings[0], kStrings[1]}));
    // User facility (8) combined with informational severity (6) gives 14, the number that the
    // socket test finds at the start of its datagram.
    EXPECT_EQ(seen[0].priority, LOG_USER | LOG_INFO);
    // The strings are joined with "; " for the log, while the record also keeps them apart.
    EXPECT_EQ(seen[0].message, "Logs; Main Unable to start Logging Engine...");
    EXPECT_EQ(seen[1].priority, LOG_USER | LOG_ERR);
    EXPECT_EQ(seen[1].eventId, 42u);
    EXPECT_EQ(seen[1].message, "Dienst l\xC3\xA4uft nicht");
}

TEST(EventLog, BadHandlesAndSourcesFailWithTheWindowsCodes) {
    eventlog::EventSinkOverride sink([](const eventlog::EventRecord&) {});
    EXPECT_EQ(RegisterEventSourceW(nullptr, L""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Only the local machine can be written to: another server name is refused as unavailable,
    // whereas null and the empty name below mean this machine.
    EXPECT_EQ(RegisterEventSourceW(L"\\\\other", L"Logs"), nullptr);
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);

    HANDLE source = RegisterEventSourceW(L"", L"Logs");
    ASSERT_NE(source, nullptr);
    // Two strings are announced but no array is given, so the call must refuse before reading any.
    EXPECT_EQ(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 2, 0, nullptr, nullptr), FALSE_);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DeregisterEventSource(source), TRUE_);
    // The first call ended the handle. Ending it again and reporting through it both fail with the
    // invalid-handle code.
    EXPECT_EQ(DeregisterEventSource(source), FALSE_);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 2, 0, kStrings, nullptr),
              FALSE_);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The entry reaches the system log socket through syslog(3). A child process in its own mount
// namespace puts a datagram socket at /dev/log and reads what arrives there.
TEST(EventLog, AnEntryReachesTheSystemLogSocket) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private mount namespace";
    }
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit on every path. Returning from here would let it run the
    // remaining tests a second time.
    if (child == 0) {
        close(pipeFds[0]);
        auto reply = [&](const std::string& text, int code) {
            (void)!write(pipeFds[1], text.data(), text.size());
            _exit(code);
        };
        // The mounts are made private before the tmpfs covers /dev; with shared propagation the
        // new mount could also appear outside this namespace and hide the host's devices.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, "size=64k") != 0) {
            reply("cannot make a private /dev", 2);
        }
        const int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "/dev/log");
        if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            reply("cannot bind /dev/log", 3);
        }
        // Without this limit of five seconds a lost entry would block the child in recv, and the
        // parent with it.
        timeval timeout{5, 0};
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The socket is bound before anything is reported, so the datagram waits in its queue
        // until recv fetches it.
        HANDLE source = RegisterEventSourceW(nullptr, L"Logs");
        ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 2, 0, kStrings, nullptr);
        DeregisterEventSource(source);
        char buffer[2048];
        const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0) {
            reply("nothing arrived", 4);
        }
        reply(std::string(buffer, static_cast<std::size_t>(n)), 0);
    }
    // The parent must drop its own write end, or the loop below would never see the end of the
    // pipe after the child has exited.
    close(pipeFds[1]);
    std::string received;
    char chunk[512];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
        received.append(chunk, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Code 2 means the environment does not allow the private /dev, which is no failure of the
    // logging. Codes 3 and 4 fall through and fail the test.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << received;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << received;
    // "<14>Dec 15 11:09:08 Logs[1234]: Logs; Main Unable to start Logging Engine..."
    EXPECT_TRUE(received.starts_with("<14>")) << received;
    EXPECT_NE(
        received.find("Logs[" + std::to_string(child) + "]: Logs; Main Unable to start Logging Engine..."),
        std::string::npos)
        << received;
}
