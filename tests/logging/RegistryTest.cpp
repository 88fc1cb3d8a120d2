/*
 * Runs registry lookups and the install-folder read against machines written as JSON. Describe
 * turns the text into a shared description, and a MachineOverride holds it while the code under
 * test runs. CRegistry and ReadInstallDir are not handed the description, so the override must be
 * constructed first and stay in scope during the call. The last test also reads back the log and
 * compares it with the messages the failures should have written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "logging/Registry.h"
#include "platform/machine/MachineDescription.h"
#include "platform/win/TextConvert.h"

namespace fs = std::filesystem;
using logtest::LoggerFolder;
using logtest::MessageOf;

namespace {

// A description that does not parse is recorded as a failure with the parser's message, but the
// null pointer is still returned, because EXPECT_TRUE does not stop the test.
std::shared_ptr<const machine::MachineDescription> Describe(const std::string& json) {
    auto r = machine::ParseMachineDescription(json, "/base");
    EXPECT_TRUE(r.machine) << r.error;
    return r.machine;
}

const std::string kMachine = R"({"registry": {
  "HKEY_LOCAL_MACHINE": {"SOFTWARE\\Talvik\\bwr\\agent": {
      "InstallDir": {"type": "REG_SZ", "data": "C:\\Progr\u00e4m Files\\Agent \ud83d\ude00"},
      "Broken": {"$error": 5}}},
  "HKEY_USERS": {"S-1-5-18\\Software": {"Name": {"type": "REG_SZ", "data": "system"}}},
  "HKEY_CURRENT_USER": {"Software\\Mine": {"Name": {"type": "REG_SZ", "data": "me"}}}
}})";

} // namespace

TEST(CRegistry, StatusesOfRootNamesKeysAndValues) {
    machine::MachineOverride machine(Describe(kMachine));
    struct Case {
        const wchar_t* root;
        const wchar_t* key;
        const wchar_t* value;
        win::DWORD bufferSize;
        int status;
        win::DWORD win32Error;
    };
    // Status 2 covers a root name that is not accepted (win32Error 0) and a missing key (2); once
    // the key is found, a failed value gives 200 with its Win32 code. Root names are matched in
    // exact case, and of the short forms tried here only HKCU is taken. InstallDir needs 26 UTF-16
    // units with its terminator, 52 bytes, so a buffer of 8 gives 234.
    const Case cases[] = {
        {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Talvik\\bwr\\agent", L"InstallDir", 256, 0, 0},
        {L"HKLM", L"SOFTWARE\\Talvik\\bwr\\agent", L"InstallDir", 256, 2, 0},
        {L"hkey_local_machine", L"SOFTWARE\\Talvik\\bwr\\agent", L"InstallDir", 256, 2, 0},
        {L"HKEY_USERS", L"S-1-5-18\\Software", L"Name", 256, 0, 0},
        {L"HKU", L"S-1-5-18\\Software", L"Name", 256, 2, 0},
        {L"HKCU", L"Software\\Mine", L"Name", 256, 0, 0},
        {L"HKEY_CURRENT_USER", L"Software\\Mine", L"Name", 256, 0, 0},
        {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Missing", L"InstallDir", 256, 2, 2},
        {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Talvik\\bwr\\agent", L"Missing", 256, 200, 2},
        {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Talvik\\bwr\\agent", L"Broken", 256, 200, 5},
        {L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Talvik\\bwr\\agent", L"InstallDir", 8, 200, 234},
    };
    for (const Case& c : cases) {
        CRegistry registry;
        std::vector<std::uint8_t> buffer(c.bufferSize);
        win::DWORD type = win::REG_SZ;
        win::DWORD size = c.bufferSize;
        const RegistryResult r =
            registry.RegistryQueryValue(c.root, c.key, c.value, type, buffer.data(), size);
        EXPECT_EQ(r.status, c.status) << win::Narrow(c.root) << " " << win::Narrow(c.value);
        EXPECT_EQ(r.win32Error, c.win32Error) << win::Narrow(c.root) << " " << win::Narrow(c.value);
    }
}

class ReadInstallDirTest : public LoggerFolder {};

TEST_F(ReadInstallDirTest, ReadsTheTextUpToItsTerminator) {
    machine::MachineOverride machine(Describe(kMachine));
    std::wstring folder = L"stale";
    EXPECT_EQ(ReadInstallDir(folder), 0);
    EXPECT_EQ(folder, L"C:\\Progr\u00e4m Files\\Agent \U0001F600");
}

TEST_F(ReadInstallDirTest, FailuresLeaveTheFolderEmptyAndAreLogged) {
    ASSERT_EQ(InitLogger(L"BWR_PXE_Tool", L"Logs"), 1);
    // Leaves three objects open, so a case adds the key's own object and closes four: in {}}}} the
    // first closing brace ends the key and the other three end this prefix.
    const std::string agent = R"({"registry": {"HKEY_LOCAL_MACHINE": {"SOFTWARE\\Talvik\\bwr\\agent": )";
    struct Case {
        std::string json;
        int status;
    };
    const Case cases[] = {
        {R"({})", 2},                                                            // live host
        {agent + R"({}}}})", 200},                                               // value missing
        {agent + R"({"InstallDir": {"type": "REG_DWORD", "data": 7}}}}})", 200}, // not text
        {agent + R"({"InstallDir": {"type": "REG_SZ", "data": ""}}}}})", 200},   // empty
        {agent + R"({"InstallDir": {"type": "REG_SZ", "data": ")" + std::string(300, 'x') + R"("}}}}})", 200},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        machine::MachineOverride machine(Describe(c.json));
        std::wstring folder = L"stale";
        EXPECT_EQ(ReadInstallDir(folder), c.status) << c.json.substr(0, 120);
        EXPECT_EQ(folder, L"");
        // One message per case, in case order; comparing whole lists after the loop also catches
        // an extra, missing or reordered line.
        expected.push_back("Error : Unable to get registry value " + std::to_string(c.status));
    }
    std::vector<std::string> messages;
    for (const auto& line : Lines()) {
        messages.push_back(MessageOf(line));
    }
    EXPECT_EQ(messages, expected);
}
