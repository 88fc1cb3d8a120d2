/*
 * Runs the complete troubleshooting sequence against a machine described in JSON and compares what
 * it leaves behind. Each test builds the description, hands it to useMachine before anything runs,
 * and passes its own TroubleshootState to runTroubleshooting. The rows and the per-check results
 * are then read back from that state, while the status lines come from the fixture's log. One test
 * has each check succeed and runs the sequence twice on one state; the other makes the checks fail
 * or give no verdict.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/firewall/Com.h"
#include "troubleshoot/CheckFixture.h"
#include "troubleshoot/ServerDetection.h"
#include "troubleshoot/TroubleshootRun.h"

namespace {

using checktest::json;

class TroubleshootRun : public checktest::CheckTest {
protected:
    // A healthy local office: the PXE server holds port 69 inside the running Bootwright
    // server's folder, the firewall allows both ports both ways, no antivirus, media published.
    json healthyOffice() {
        json m;
        addService(m, "Corvane Bootwright PXE Server", "running",
                   "\"C:\\Program Files\\Corvane\\Server\\PXE\\bin\\pxesvc.exe\"");
        addService(m, "FleetdeskServer", "running", "\"C:\\Program Files\\Corvane\\Server\\bin\\fd.exe\"");
        // The pid joins this listener to the process entry below, whose image path is the
        // executable the PXE service entry names.
        m["udpListeners"] = {{{"address", "0.0.0.0"}, {"port", 69}, {"pid", 4242}}};
        m["processes"] = {
            {{"pid", 4242}, {"imagePath", "C:\\Program Files\\Corvane\\Server\\PXE\\bin\\pxesvc.exe"}}};
        m["firewall"] = {{"currentProfiles", 2},
                         {"enabled", {{"2", true}}},
                         {"rules",
                          {{{"name", "PXE in"},
                            {"enabled", true},
                            {"action", 1},
                            {"protocol", 17},
                            {"localPorts", "69,4011"},
                            {"direction", 1}},
                           {{"name", "PXE out"},
                            {"enabled", true},
                            {"action", 1},
                            {"protocol", 17},
                            {"remotePorts", "*"},
                            {"direction", 2}}}}};
        // An empty product list means Security Center answered and knows no antivirus. Leaving the
        // key out, as the failing test does, gives "Information could not be retrieved" instead.
        m["securityCenter"] = {{"antivirusProducts", json::array()}};
        // The file itself holds doubled backslashes, C:\\Media\\Office1\\PXE_BOOT\\, after the C++
        // escapes are resolved. The Office1 folder in it is the media name the run reports.
        file("Program Files/Corvane/Server/conf/Bootwright/tftpSettings.conf",
             "TFTP_ROOT_DIRECTORY=C:\\\\Media\\\\Office1\\\\PXE_BOOT\\\\\n");
        for (const char* f : {"PXE_BOOT/EFI/Boot/bootx64.efi", "PXE_BOOT/boot/pxeboot.n12",
                              "PXE_BOOT/boot/BCD", "PXE_BOOT/boot/boot.sdi", "media/sources/boot.wim"}) {
            file(std::string("Media/Office1/") + f);
        }
        return m;
    }

    // Joins the five fields of a row with bars, so one vector comparison covers row order, row
    // count and content. Empty fields stay visible: a row with only a name and severity 0 reads
    // "PXE Server||||0".
    static std::vector<std::string> rowTexts(const TroubleshootState& state) {
        std::vector<std::string> out;
        for (const auto& r : state.resultRows) {
            out.push_back(win::Narrow(r.name + L"|" + r.status + L"|" + r.remarks + L"|" + r.action + L"|" +
                                      std::to_wstring(r.severity)));
        }
        return out;
    }

    // Keeps only the messages containing " Status: ", in log order, so other logging does not
    // disturb the comparison.
    std::vector<std::string> statusLines() const {
        std::vector<std::string> out;
        for (const auto& m : logMessages()) {
            if (m.find(" Status: ") != std::string::npos) {
                out.push_back(m);
            }
        }
        return out;
    }
};

TEST_F(TroubleshootRun, FourChecksInOrderAndTwoRunsGiveFourRows) {
    useMachine(healthyOffice());
    TroubleshootState state;
    detectServerProducts(state, nullptr);
    // On a thread of its own, so that its COM use is all there is: each check initialises and
    // releases COM itself, the antivirus check (multithreaded) before the firewall check
    // (apartment-threaded).
    std::thread([&] {
        // Both runs share one state: the second must replace the rows of the first, leaving 4 and
        // not 8.
        runTroubleshooting(state);
        runTroubleshooting(state);
        // Each COM initialisation must have been matched by a release, or the thread would still
        // be in an apartment here.
        EXPECT_EQ(com::CurrentApartment(), com::Apartment::None);
    }).join();

    EXPECT_EQ(rowTexts(state), (std::vector<std::string>{
                                   "PXE Server|Success|Bootwright PXE Server is Running Successfully!||1",
                                   "Antivirus|Success|No Antivirus Detected||1",
                                   "Firewall|Success|Bootwright PXE Server is not blocked by the firewall||1",
                                   "PXE Media|Success|Office1 Published Successfully||1",
                               }));
    EXPECT_EQ(state.pxeServerResult.name, L"PXE Server");
    EXPECT_EQ(state.antivirusResult.name, L"Antivirus");
    EXPECT_EQ(state.firewallResult.name, L"Firewall");
    EXPECT_EQ(state.pxeMediaResult.name, L"PXE Media");
    EXPECT_EQ(state.allowingRules.size(), 4u);
    EXPECT_EQ(state.mediaName, L"Office1");

    const std::vector<std::string> once = {
        "PXE Server Status: Success Remarks: Bootwright PXE Server is Running Successfully!",
        "Antivirus Status: Success Remarks: No Antivirus Detected",
        "Firewall Status: Success Remarks: Bootwright PXE Server is not blocked by the firewall",
        "PXE Media Status: Success Remarks: Office1 Published Successfully",
    };
    std::vector<std::string> twice = once;
    // Unlike the rows, the log accumulates, so the four lines are expected twice in the same
    // order.
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(statusLines(), twice);
}

TEST_F(TroubleshootRun, FailingChecksAndAResultWithoutSeverityStillGetTheirRows) {
    json m;
    addService(m, "Corvane Bootwright PXE Server", "running", "\"C:\\PXE\\bin\\pxesvc.exe\"");
    m["udpListeners"] = {{"$error", 5}}; // no verdict on the port: severity stays 0
    m["processes"] = json::array();
    m["firewall"] = {{"$error", {{"step", "policy"}, {"code", 5}}}};
    useMachine(m); // no Security Center, no central or distribution server
    TroubleshootState state;
    runTroubleshooting(state);

    // The row count is asserted first, so a missing row stops the test before the details are
    // compared.
    ASSERT_EQ(state.resultRows.size(), 4u);
    EXPECT_EQ(rowTexts(state), (std::vector<std::string>{
                                   "PXE Server||||0",
                                   "Antivirus|Failed|Information could not be retrieved||2",
                                   "Firewall|Failed|Information could not be retrieved||2",
                                   "PXE Media|Failed|Information could not be retrieved||2",
                               }));
    // The cast is needed because 0x8004100E does not fit a positive int; it is held as
    // -2147217394.
    EXPECT_EQ(state.antivirusResult.code, static_cast<int>(0x8004100Eu));
    // Valid rows are 0 to 3. Index 4 yields a row named "Out of Bound" instead of reading past the
    // end.
    EXPECT_EQ(state.rowAt(4).name, L"Out of Bound");
}

} // namespace
