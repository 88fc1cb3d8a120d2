/*
 * Checks the route from a pid to the path of its program: open the process, ask for the image
 * name, close the handle. Look runs these steps and records in a Query how far it got and with
 * which error, so both tests only compare results. The first test takes its processes from a
 * machine description, the second from the live host, including a child that has ended but is not
 * yet reaped.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/machine/MachineDescription.h"
#include "platform/process/ProcessQuery.h"
#include "platform/win/LastError.h"
#include "platform/win/TextConvert.h"

namespace {

// When opened is false only openError has meaning; after that either named is true and path is
// filled, or queryError says why not.
struct Query {
    bool opened = false;
    win::DWORD openError = 0;
    bool named = false;
    win::DWORD queryError = 0;
    std::wstring path;
};

Query Look(win::DWORD pid, win::DWORD bufferChars = 256) {
    Query q;
    win::SetLastError(0);
    const proc::HANDLE h = proc::OpenProcess(proc::PROCESS_QUERY_LIMITED_INFORMATION, win::FALSE_, pid);
    if (h == proc::NULL_HANDLE) {
        q.openError = win::GetLastError();
        return q;
    }
    q.opened = true;
    std::vector<wchar_t> buffer(bufferChars);
    // In and out: the buffer's capacity going in, the path's length without its closing zero
    // coming out, which is why assign can use it below.
    win::DWORD size = bufferChars;
    q.named =
        proc::QueryFullProcessImageNameW(h, proc::PROCESS_NAME_WIN32, buffer.data(), &size) != win::FALSE_;
    if (q.named) {
        q.path.assign(buffer.data(), size);
    } else {
        q.queryError = win::GetLastError();
    }
    EXPECT_EQ(proc::CloseHandle(h), win::TRUE_);
    // Closing a second time must fail, which shows that the first call really gave the handle up.
    EXPECT_EQ(proc::CloseHandle(h), win::FALSE_);
    return q;
}

} // namespace

TEST(ProcessQuery, FromTheDescription) {
    auto r = machine::ParseMachineDescription(R"({"processes": [
        {"pid": 4242, "imagePath": "C:\\Corvane\\bin\\pxesvc.exe"},
        {"pid": 4, "imagePath": null},
        {"pid": 77, "imagePath": {"$error": 31}}]})",
                                              "/");
    ASSERT_TRUE(r.machine) << r.error;
    machine::MachineOverride use(r.machine);
    struct Case {
        win::DWORD pid;
        win::DWORD bufferChars;
        bool opened;
        win::DWORD error; // of opening, or of the query
        const wchar_t* path;
    };
    // The path has 25 characters, so 26 is the smallest buffer that holds it with its zero. The
    // test's own pid is running but not listed, and must be unknown: a description replaces the
    // live processes and does not add to them.
    const Case cases[] = {
        {4242, 256, true, 0, L"C:\\Corvane\\bin\\pxesvc.exe"},
        {4242, 26, true, 0, L"C:\\Corvane\\bin\\pxesvc.exe"},      // exactly fits with its zero
        {4242, 25, true, win::ERROR_INSUFFICIENT_BUFFER, nullptr}, // one short
        {4, 256, false, win::ERROR_ACCESS_DENIED, nullptr},        // may not be opened
        {77, 256, true, 31, nullptr},                              // opens, name unreadable
        {static_cast<win::DWORD>(getpid()), 256, false, win::ERROR_INVALID_PARAMETER, nullptr}, // not listed
        {0, 256, false, win::ERROR_INVALID_PARAMETER, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pid << " in " << c.bufferChars);
        const Query q = Look(c.pid, c.bufferChars);
        EXPECT_EQ(q.opened, c.opened);
        // One column serves both stages: a process that opened is judged by the query's error,
        // which stays 0 on success.
        EXPECT_EQ(q.opened ? q.queryError : q.openError, c.error);
        if (c.path != nullptr) {
            EXPECT_TRUE(q.named);
            EXPECT_EQ(q.path, c.path);
        }
    }
}

TEST(ProcessQuery, LiveHost) {
    machine::MachineOverride live(nullptr);
    const Query self = Look(static_cast<win::DWORD>(getpid()));
    ASSERT_TRUE(self.named) << self.queryError;
    EXPECT_EQ(self.path, win::Widen(std::filesystem::read_symlink("/proc/self/exe").string()));

    const win::DWORD unused = 4194305; // above the largest pid Linux hands out
    EXPECT_EQ(Look(unused).openError, win::ERROR_INVALID_PARAMETER);

    // A process that has ended but is not reaped yet exists without an image to name, as a
    // kernel thread does.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child at once, without running the test program's exit handlers or flushing
    // its copied output buffers.
    if (child == 0) {
        ::_exit(0);
    }
    siginfo_t ended{};
    // WNOWAIT waits for the end but leaves the child unreaped, so its pid still exists when Look
    // runs. The waitpid afterwards reaps it.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
    const Query zombie = Look(static_cast<win::DWORD>(child));
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(zombie.opened);
    EXPECT_FALSE(zombie.named);
    EXPECT_EQ(zombie.queryError, win::ERROR_GEN_FAILURE);
}
