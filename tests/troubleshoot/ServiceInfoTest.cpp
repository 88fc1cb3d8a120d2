/*
 * Covers two lookups about a Windows service: the folder it is installed in and whether it is
 * running. readServiceInstallFolder works on the ImagePath in the registry section,
 * queryServiceState on the services section and the service manager, so each test fills only the
 * side it needs. The folder lookup reports every failure as empty text, whereas the state query
 * returns codes, severities and messages. Each description is put in force by a MachineOverride
 * before the call.
 */
#include <gtest/gtest.h>

#include "MachineBuilder.h"
#include "troubleshoot/ServiceInfo.h"

using tstest::MachineBuilder;

TEST(ReadServiceInstallFolder, ImagePathRules) {
    struct Case {
        const char* imagePath;
        const wchar_t* folder;
    };
    // The value is cut in front of the first folder named bin, keeping the separator before it, so
    // arguments after the program vanish with the rest. Without such a folder nothing is cut. A
    // quote straight after "bin" ends the name as a backslash does: C:\Server\bin"x" gives
    // C:\Server\.
    const Case cases[] = {
        // Quoted executable under bin: the folder with its backslash, without the opening quote.
        {R"("C:\Program Files\Corvane\Server\bin\pxesvc.exe")", LR"(C:\Program Files\Corvane\Server\)"},
        {R"(C:\Server\bin\pxesvc.exe -service)", LR"(C:\Server\)"},
        // No "bin" (the search is case-sensitive): the whole value less its first quote.
        {R"("C:\Server\BIN\pxesvc.exe")", LR"(C:\Server\BIN\pxesvc.exe")"},
        {R"(C:\Server\pxesvc.exe)", LR"(C:\Server\pxesvc.exe)"},
        // Only a folder named bin cuts, not "bin" inside another name.
        {R"(C:\Cabinet\bin\x.exe)", LR"(C:\Cabinet\)"},
        {R"("C:\Program Files\Combined\Server\bin\x.exe")", LR"(C:\Program Files\Combined\Server\)"},
        {R"(C:\Robin\pxe.exe)", LR"(C:\Robin\pxe.exe)"},
        {R"(C:\bin\Server\bin\x.exe)", LR"(C:\)"}, // the first one
        {R"(bin\x.exe)", L""},
        // Forward slashes are kept as they are.
        {R"(C:/Corvane/Server/bin/fd.exe)", LR"(C:/Corvane/Server/)"},
        // Only the first quote goes, wherever it is.
        {R"(C:\Server\bin"x")", LR"(C:\Server\)"},
        {R"(C:\a"b"\bin\x.exe)", LR"(C:\ab"\)"},
        // Values of two characters are not searched.
        {"bi", L"bi"},
        {"\"b", L"b"},
        {"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.imagePath);
        // Only the registry value exists; there is no service entry for Svc. For the empty row
        // imagePath() still writes a value, one with empty text.
        machine::MachineOverride use(MachineBuilder().imagePath("Svc", c.imagePath).build());
        EXPECT_EQ(readServiceInstallFolder(L"Svc"), c.folder);
    }
}

TEST(ReadServiceInstallFolder, UnreadableValuesGiveEmptyText) {
    // 3 + 256 + 10 = 269 characters; with the closing zero, at two bytes each, that is 540 bytes.
    const std::string longPath = "C:\\" + std::string(256, 'x') + "\\bin\\a.exe"; // over 520 bytes
    const std::string fits = "C:\\" + std::string(248, 'x') + "\\bin\\a"; // 259 characters + zero = 520 bytes
    const struct {
        const char* what;
        nlohmann::json value;
        const wchar_t* expected;
    } cases[] = {
        {"missing value", nullptr, L""},
        {"unreadable value", {{"$error", 5}}, L""},
        {"number", {{"type", "REG_DWORD"}, {"data", 7}}, L""},
        {"list", {{"type", "REG_MULTI_SZ"}, {"data", {"C:\\bin\\x"}}}, L""},
        {"too long", {{"type", "REG_SZ"}, {"data", longPath}}, L""},
        {"exactly 520 bytes", {{"type", "REG_SZ"}, {"data", fits}}, nullptr},
        {"environment reference kept",
         {{"type", "REG_EXPAND_SZ"}, {"data", "%ProgramFiles%\\S\\bin\\x"}},
         L"%ProgramFiles%\\S\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MachineBuilder b;
        // A null row writes nothing, so the key itself is absent, which is not the same as a value
        // that reports an error.
        if (!c.value.is_null()) {
            b.imagePathRaw("Svc", c.value);
        }
        machine::MachineOverride use(b.build());
        // A null expectation stands for the one folder too long to spell out in the table: C:\,
        // 248 times x and a backslash.
        const std::wstring expected =
            c.expected != nullptr ? c.expected : L"C:\\" + std::wstring(248, L'x') + L"\\";
        EXPECT_EQ(readServiceInstallFolder(L"Svc"), expected);
    }
    // build() adds an empty registry section, so the lookup finds no key in the description rather
    // than asking the live host.
    machine::MachineOverride use(MachineBuilder().build());
    EXPECT_EQ(readServiceInstallFolder(L"Not There"), L"");
}

TEST(QueryServiceState, ResultPerServiceState) {
    struct Case {
        nlohmann::json entry; // null: not installed
        std::int32_t code;
        std::int32_t severity;
        const wchar_t* status;
        const wchar_t* remarks;
    };
    // Only "running" is a success; stopped, paused and start-pending all give code 3 with severity
    // 3. If the service cannot be opened, the error becomes the code with severity 2, and the
    // remark says "Not Installed" even for error 5. 1060 is the Windows error for a service that
    // does not exist.
    const Case cases[] = {
        {{{"state", "running"}}, 0, 1, L"Success", L"FleetdeskServer Service is Running Successfully!"},
        {{{"state", "stopped"}}, 3, 3, L"Service Not Running", L"FleetdeskServer Service is not running"},
        {{{"state", "paused"}}, 3, 3, L"Service Not Running", L"FleetdeskServer Service is not running"},
        {{{"state", "start-pending"}},
         3,
         3,
         L"Service Not Running",
         L"FleetdeskServer Service is not running"},
        {nullptr, 1060, 2, L"Failed", L"FleetdeskServer Not Installed on this Machine"},
        {{{"$error", 5}}, 5, 2, L"Failed", L"FleetdeskServer Not Installed on this Machine"},
        // The status query fails: the result stays as created.
        {{{"state", "running"}, {"queryError", 6}}, 0, 0, L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        MachineBuilder b;
        // For the null row the services section that build() adds stays empty, which makes the
        // service unknown.
        if (!c.entry.is_null()) {
            b.serviceRaw("FleetdeskServer", c.entry);
        }
        machine::MachineOverride use(b.build());
        const CheckResult r = queryServiceState(L"FleetdeskServer");
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.severity, c.severity);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.remarks, c.remarks);
        // The function never fills in the name in these cases, so a caller that needs one has to
        // set it.
        EXPECT_EQ(r.name, L"");
    }
}

TEST(QueryServiceState, ManagerThatCannotBeOpenedGivesOnlyTheCode) {
    // The service is running, but the manager's error comes first. Only the code is set; severity
    // and texts stay empty, unlike when the service itself cannot be opened.
    machine::MachineOverride use(
        MachineBuilder().service("FleetdeskServer", "running").serviceManagerError(5).build());
    const CheckResult r = queryServiceState(L"FleetdeskServer");
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.severity, 0);
    EXPECT_EQ(r.status, L"");
    EXPECT_EQ(r.remarks, L"");
}

TEST(QueryServiceState, LiveHostHasNoWindowsServices) {
    // With no description in force the live host is asked, and both lookups answer as they do for
    // a service that is not installed.
    machine::MachineOverride use(nullptr);
    const CheckResult r = queryServiceState(L"FleetdeskServer");
    EXPECT_EQ(r.code, 1060);
    EXPECT_EQ(r.remarks, L"FleetdeskServer Not Installed on this Machine");
    EXPECT_EQ(readServiceInstallFolder(L"FleetdeskServer"), L"");
}
