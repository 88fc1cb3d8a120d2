/*
 * Checks how checkPxeServer judges the programs that hold UDP port 69, the TFTP port, and then the
 * central server the PXE server belongs to. Each test builds a machine description, puts it in
 * force with MachineOverride and passes in a TroubleshootState, which brings the servers' running
 * flags and receives the detail rows. The port scan comes first, and a failure there ends the
 * check; otherwise the install folders decide which server has to be running. One table varies the
 * port owners, another the servers, and the last test calls scanPortOwners directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "MachineBuilder.h"
#include "troubleshoot/PxeServerCheck.h"

using tstest::MachineBuilder;

namespace {

// The registry form keeps its quotes, while a process path has none. The install folder taken from
// this value is C:\Corvane\Server\PXE\, and kPxeExe lies under it.
const char* kPxeImage = R"("C:\Corvane\Server\PXE\bin\pxesvc.exe")";
const char* kPxeExe = R"(C:\Corvane\Server\PXE\bin\pxesvc.exe)";
const char* kOtherExe = R"(C:\Tools\tftpd64\tftpd.exe)";
const std::wstring kRunningOk = L"Bootwright PXE Server is Running Successfully!";
const std::wstring kOverridden = L"Bootwright PXE Server PXE Server is Overridden by the above Application";

using Details = std::vector<std::pair<std::wstring, std::wstring>>;

// Turns the rows into standard pairs, whose == lets a whole list be compared at once, order
// included.
Details Flatten(const std::vector<DetailPair>& d) {
    Details out;
    for (const auto& p : d) {
        out.emplace_back(p.label, p.value);
    }
    return out;
}

struct Expect {
    std::int32_t code;
    std::int32_t severity;
    std::wstring status;
    std::wstring remarks;
};

// Uses EXPECT so that one run reports every field that differs. Failures point at these lines, so
// callers in a loop set SCOPED_TRACE to name the row.
void ExpectResult(const CheckResult& r, const Expect& e) {
    EXPECT_EQ(r.code, e.code);
    EXPECT_EQ(r.severity, e.severity);
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.remarks, e.remarks);
}

const Expect kSuccess{0, 1, L"Success", L"Bootwright PXE Server is Running Successfully!"};
const Expect kOverriddenResult{1, 2, L"PXE Server is not running",
                               L"PXE Server is overridden by another service"};
const Expect kNoListener{2, 2, L"PXE Server Not Running",
                         L"Bootwright PXE Server is installed but not running on this machine"};
// Neither success nor failure: code and severity are zero and both texts empty. It is expected
// when no port owner could be judged and no server problem was found.
const Expect kNoVerdict{0, 0, L"", L""};

} // namespace

// Owners are handled in the order the listeners were added, and each judged owner overwrites the
// verdict of the one before. An owner whose path cannot be read adds its PID row but leaves the
// verdict as it was.
TEST(CheckPxeServer, PortOwnersDecideInTableOrder) {
    struct Case {
        const char* what;
        std::function<void(MachineBuilder&)> listeners;
        Expect result;
        Details details;
    };
    // A judged owner gives three rows: PID, path and status. With 4242 before 5150 the result is
    // the overridden one; with the two swapped it is success, although the same six rows appear in
    // another order.
    const Case cases[] = {
        {"server then another program: the last one decides",
         [](MachineBuilder& b) { b.listener("10.0.0.5", 69, 4242).listener("0.0.0.0", 69, 5150); },
         kOverriddenResult,
         {{L"Application PID", L"4242"},
          {L"Application Path", L"C:\\Corvane\\Server\\PXE\\bin\\pxesvc.exe"},
          {L"Status", kRunningOk},
          {L"Application PID", L"5150"},
          {L"Application Path", L"C:\\Tools\\tftpd64\\tftpd.exe"},
          {L"Status", kOverridden}}},
        {"another program then the server",
         [](MachineBuilder& b) { b.listener("0.0.0.0", 69, 5150).listener("10.0.0.5", 69, 4242); },
         kSuccess,
         {{L"Application PID", L"5150"},
          {L"Application Path", L"C:\\Tools\\tftpd64\\tftpd.exe"},
          {L"Status", kOverridden},
          {L"Application PID", L"4242"},
          {L"Application Path", L"C:\\Corvane\\Server\\PXE\\bin\\pxesvc.exe"},
          {L"Status", kRunningOk}}},
        {"path differing only in case is another program",
         [](MachineBuilder& b) { b.listener("0.0.0.0", 69, 77); },
         kOverriddenResult,
         {{L"Application PID", L"77"},
          {L"Application Path", L"c:\\corvane\\server\\pxe\\bin\\pxesvc.exe"},
          {L"Status", kOverridden}}},
        {"other ports are not looked at",
         [](MachineBuilder& b) {
             // None of these may match port 69. 17664 is 0x4500, which is 69 (0x0045) with its two
             // bytes swapped, so a comparison in the wrong byte order would fail here.
             b.listener("0.0.0.0", 4011, 5150)
                 .listener("0.0.0.0", 6900, 5150)
                 .listener("0.0.0.0", 17664, 5150);
         },
         kNoListener,
         {}},
        {"empty table", [](MachineBuilder& b) { b.noListeners(); }, kNoListener, {}},
        {"owner that cannot be opened: PID only, no verdict",
         [](MachineBuilder& b) { b.listener("0.0.0.0", 69, 4); },
         kNoVerdict,
         {{L"Application PID", L"4"}}},
        {"owner without an entry cannot be opened either",
         [](MachineBuilder& b) { b.listener("0.0.0.0", 69, 9999); },
         kNoVerdict,
         {{L"Application PID", L"9999"}}},
        {"image name that cannot be queried: PID only",
         [](MachineBuilder& b) { b.listener("0.0.0.0", 69, 31); },
         kNoVerdict,
         {{L"Application PID", L"31"}}},
        {"an owner that cannot be opened does not undo an earlier verdict",
         [](MachineBuilder& b) { b.listener("0.0.0.0", 69, 5150).listener("10.0.0.5", 69, 4); },
         kOverriddenResult,
         {{L"Application PID", L"5150"},
          {L"Application Path", L"C:\\Tools\\tftpd64\\tftpd.exe"},
          {L"Status", kOverridden},
          {L"Application PID", L"4"}}},
        {"unreadable table: no verdict", [](MachineBuilder& b) { b.listenersError(50); }, kNoVerdict, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MachineBuilder b;
        // The processes are the same for every row; only the listeners change. PID 4 has a null
        // path, PID 31 an error in place of its path, and PID 9999 no entry, which gives three
        // ways to know an owner only by its PID.
        b.imagePath(tstest::kPxe, kPxeImage)
            .process(4242, kPxeExe)
            .process(5150, kOtherExe)
            .process(77, R"(c:\corvane\server\pxe\bin\pxesvc.exe)")
            .process(4, nullptr)
            .process(31, {{"$error", 31}});
        c.listeners(b);
        machine::MachineOverride use(b.build());
        TroubleshootState state;
        // A row from an earlier run. No expected list contains it, so the check has to clear the
        // list before it adds its own rows, even when it finds none.
        state.portOwnerDetails.push_back({L"old", L"row"});
        ExpectResult(checkPxeServer(state), c.result);
        EXPECT_EQ(Flatten(state.portOwnerDetails), c.details);
    }
}

// The right program holds the port, but without an ImagePath for the PXE service there is no
// folder to compare it with. The check reports the server as not installed and still clears the
// old rows.
TEST(CheckPxeServer, NotInstalled) {
    machine::MachineOverride use(
        MachineBuilder().listener("0.0.0.0", 69, 4242).process(4242, kPxeExe).build());
    TroubleshootState state;
    state.portOwnerDetails.push_back({L"old", L"row"});
    ExpectResult(
        checkPxeServer(state),
        {2, 2, L"PXE Server is not running",
         L"BWR PXE Server is not Installed on this machine. Ensure the PXE Service is Installed with the "
         L"Server or Restart the Server"});
    EXPECT_TRUE(state.portOwnerDetails.empty());
}

TEST(CheckPxeServer, ServerCrossChecks) {
    // In these three results the code stays 0, so severity and texts alone tell them from success.
    // A stopped distribution server has severity 3, the other two severity 2.
    const Expect kBootwrightDown{0, 2, L"Bootwright Server is not running",
                                 L"Bootwright Server is not running, But it's PXE Service is running"};
    const Expect kHubwardDown{0, 2, L"Hubward Server is not running",
                              L"Hubward Server is not running, But it's PXE Service is running"};
    const Expect kDistributionDown{0, 3, L"Distribution Server is not running",
                                   L"Distribution Server is not running, But it's PXE Service is running"};
    struct Case {
        const char* what;
        std::string fleetdesk, vantor, distribution; // ImagePaths, "" when not installed
        // Same order as the ImagePaths above: Bootwright, Hubward, distribution. {1, 0, 0} means
        // that only the Bootwright server runs.
        int running[3];                              // detection's flags
        bool portHeld;                               // false: no verdict on the port
        Expect result;
    };
    const Case cases[] = {
        {"Bootwright server stopped",
         R"(C:\Corvane\Server\bin\fd.exe)",
         "",
         "",
         {0, 0, 0},
         true,
         kBootwrightDown},
        {"Bootwright server running", R"(C:\Corvane\Server\bin\fd.exe)", "", "", {1, 0, 0}, true, kSuccess},
        {"forward slashes in the server folder",
         "C:/Corvane/Server/bin/fd.exe",
         "",
         "",
         {0, 0, 0},
         true,
         kBootwrightDown},
        {"Bootwright prefix ends the cross-check before the others",
         R"(C:\Corvane\Server\bin\fd.exe)",
         R"(C:\Corvane\bin\v.exe)",
         R"(D:\DS\bin\ds.exe)",
         {1, 0, 0},
         true,
         kSuccess},
        {"only Hubward installed, stopped", "", R"(C:\Corvane\bin\v.exe)", "", {0, 0, 0}, true, kHubwardDown},
        {"Hubward case differs: falls through to distribution",
         "",
         R"(C:\CORVANE\bin\v.exe)",
         R"(D:\DS\bin\ds.exe)",
         {0, 0, 0},
         true,
         kDistributionDown},
        {"no prefix, distribution server stopped",
         R"(D:\Fd\bin\fd.exe)",
         "",
         R"(D:\DS\bin\ds.exe)",
         {0, 0, 0},
         true,
         kDistributionDown},
        {"no prefix, distribution server running",
         R"(D:\Fd\bin\fd.exe)",
         "",
         R"(D:\DS\bin\ds.exe)",
         {0, 0, 1},
         true,
         kSuccess},
        {"no server installed at all", "", "", "", {0, 0, 0}, true, kSuccess},
        {"unreadable table still cross-checks",
         R"(C:\Corvane\Server\bin\fd.exe)",
         "",
         "",
         {0, 0, 0},
         false,
         kBootwrightDown},
        {"unreadable table without a server problem",
         R"(C:\Corvane\Server\bin\fd.exe)",
         "",
         "",
         {1, 0, 0},
         false,
         kNoVerdict},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MachineBuilder b;
        b.imagePath(tstest::kPxe, kPxeImage).process(4242, kPxeExe);
        // Either the PXE server itself holds port 69, giving success as the starting verdict, or
        // the table cannot be read and the verdict starts empty.
        if (c.portHeld) {
            b.listener("0.0.0.0", 69, 4242);
        } else {
            b.listenersError(50);
        }
        // An empty path must leave the registry without the key, since that is what "not
        // installed" means here.
        if (!c.fleetdesk.empty())
            b.imagePath(tstest::kFleetdesk, c.fleetdesk);
        if (!c.vantor.empty())
            b.imagePath(tstest::kVantor, c.vantor);
        if (!c.distribution.empty())
            b.imagePath(tstest::kDistribution, c.distribution);
        machine::MachineOverride use(b.build());
        TroubleshootState state;
        // The flags come from the state alone: the builder adds no service entries, so the
        // description says nothing about what is running.
        state.bootwrightServerRunning = c.running[0];
        state.hubwardServerRunning = c.running[1];
        state.distributionServerRunning = c.running[2];
        ExpectResult(checkPxeServer(state), c.result);
    }
}

// The fleetdesk folder is a prefix and its server is not running, which would give the "Bootwright
// Server is not running" result if the port were fine. Getting the overridden result shows that
// the cross-check was not reached.
TEST(CheckPxeServer, NoCrossCheckAfterAPortFailure) {
    MachineBuilder b;
    b.imagePath(tstest::kPxe, kPxeImage)
        .imagePath(tstest::kFleetdesk, R"(C:\Corvane\Server\bin\fd.exe)")
        .listener("0.0.0.0", 69, 5150)
        .process(5150, kOtherExe);
    machine::MachineOverride use(b.build());
    TroubleshootState state; // Bootwright server not running
    ExpectResult(checkPxeServer(state), kOverriddenResult);
}

TEST(ScanPortOwners, AppendsToTheGivenList) {
    machine::MachineOverride use(
        MachineBuilder().listener("127.0.0.1", 69, 4242).process(4242, kPxeExe).build());
    std::vector<DetailPair> details{{L"kept", L"1"}};
    // The install folder is passed in directly, so no registry value is needed. Unlike
    // checkPxeServer, this function keeps the rows already in the list.
    ExpectResult(scanPortOwners(LR"(C:\Corvane\Server\PXE\)", details), kSuccess);
    // One row was there and the owner adds three (PID, path, status). ASSERT stops the test before
    // the index below could go past the end.
    ASSERT_EQ(details.size(), 4u);
    EXPECT_EQ(details[0].label, L"kept");
}
