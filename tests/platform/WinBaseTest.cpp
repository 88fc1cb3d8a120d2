/*
 * Checks the base layer that stands in for common Windows calls: the last error, system message
 * texts, the module registry and text conversion. The module test runs the whole client path, from
 * registering a plain function under a module name to loading, binding and calling it, and then
 * removes the name again because later loads would still find it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/win/LastError.h"
#include "platform/win/Modules.h"
#include "platform/win/SystemText.h"
#include "platform/win/TextConvert.h"

namespace {
int answer() {
    return 42;
}
} // namespace

TEST(LastError, IsPerThread) {
    win::SetLastError(5);
    // The value 5 is already set when this thread starts, so an error shared between threads would
    // fail the first check inside.
    std::thread other([] {
        EXPECT_EQ(win::GetLastError(), 0u);
        win::SetLastError(1326);
    });
    other.join();
    EXPECT_EQ(win::GetLastError(), 5u);
}

TEST(SystemText, EnglishTextsAndEmptyForDhcpCodes) {
    EXPECT_EQ(win::SystemErrorText(1326), L"The user name or password is incorrect.");
    EXPECT_EQ(win::SystemErrorText(53), L"The network path was not found.");
    EXPECT_EQ(win::SystemErrorText(1060), L"The specified service does not exist as an installed service.");
    EXPECT_EQ(win::SystemErrorText(1745), L"The procedure number is out of range.");
    // A code without a text gives an empty string, not a placeholder.
    for (win::DWORD code : {20005u, 20045u, 20105u, 20111u, 4242u}) {
        EXPECT_TRUE(win::SystemErrorText(code).empty()) << code;
    }
    EXPECT_LE(win::SystemErrorText(1219).size(), 255u);
}

TEST(Modules, LoadAndBindEntryPoints) {
    win::RegisterModule(L"test-module.dll", {{"Answer", reinterpret_cast<win::FARPROC>(&answer)}});
    // Registered in lower case, loaded in upper case: the lookup ignores case.
    win::HMODULE m = win::LoadLibraryW(L"TEST-MODULE.DLL");
    ASSERT_NE(m, nullptr);
    auto fn = win::ProcAs<int (*)()>(win::GetProcAddress(m, "Answer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);

    EXPECT_EQ(win::GetProcAddress(m, "Missing"), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);

    win::UnregisterModule(L"test-module.dll");
    EXPECT_EQ(win::LoadLibraryW(L"test-module.dll"), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
    // A handle obtained before stays usable.
    EXPECT_NE(win::GetProcAddress(m, "Answer"), nullptr);
}

TEST(TextConvert, RoundTripsAndAnsi) {
    // Holds sequences of two, three and four bytes.
    const std::string utf8 = "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(win::Narrow(win::Widen(utf8)), utf8);
    EXPECT_EQ(win::NarrowAnsi(L"10.0.0.1\u00e9"), "10.0.0.1?");
    // 0xFF alone is not valid UTF-8, so this conversion maps bytes one to one.
    EXPECT_EQ(win::WidenBytes(std::string("\xFF", 1)), std::wstring(1, L'\u00ff'));
}
