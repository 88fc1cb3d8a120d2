/*
 * Runs checkAntivirus against described machines and compares its code, severity, texts and the
 * product list it leaves in TroubleshootState. Each table row is put in force through the
 * fixture's useMachine, then the check runs twice on one state that already holds an earlier
 * product. A run that can read the products replaces that list, even with an empty one, while a
 * failed run leaves it as it was. COM state belongs to a thread, so the tests also look at the
 * apartment after the check, and the case of a thread that already has one uses a thread of its
 * own.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/firewall/Com.h"
#include "troubleshoot/AntivirusCheck.h"
#include "troubleshoot/CheckFixture.h"

namespace {

using checktest::json;

class AntivirusCheck : public checktest::CheckTest {};

// Joins name and GUID in one narrow text per product, so that a single comparison covers both
// fields, the count and the order.
std::vector<std::string> productTexts(const TroubleshootState& state) {
    std::vector<std::string> out;
    for (const auto& p : state.antivirusProducts) {
        out.push_back(win::Narrow(p.displayName + L"|" + p.instanceGuid));
    }
    return out;
}

TEST_F(AntivirusCheck, Results) {
    struct Case {
        const char* name;
        json description;
        int code;
        int severity;
        const wchar_t* status;
        const wchar_t* remarks;
        std::vector<std::string> products; // after the check, which starts from one earlier product
    };
    // Must match the product pushed into the state before the runs; rows that fail expect exactly
    // this list back.
    const std::vector<std::string> earlier = {"Earlier AV|{0}"};
    // Describes a machine on which the named step of the WMI access fails with the code held in
    // accessDenied below.
    const auto failing = [](const char* step) {
        return json{{"securityCenter", {{"$error", {{"step", step}, {"hresult", "0x80041003"}}}}}};
    };
    const int accessDenied = static_cast<int>(0x80041003u);
    // In the row with a failing fetch the second of three entries is the error: the first still
    // counts, "x" is never reached, and the code stays 0 with one product reported.
    const Case cases[] = {
        {"no product registered",
         {{"securityCenter", {{"antivirusProducts", json::array()}}}},
         0,
         CheckSeverity::Success,
         L"Success",
         L"No Antivirus Detected",
         {}},
        {"two products, in WMI's order",
         {{"securityCenter",
           {{"antivirusProducts",
             {{{"displayName", "Shield AV"}, {"instanceGuid", "{0A1B}"}},
              {{"displayName", "Guard"}, {"instanceGuid", "{2C3D}"}}}}}}},
         0,
         CheckSeverity::Warning,
         L"Warning",
         L"2 Antivirus detected",
         {"Shield AV|{0A1B}", "Guard|{2C3D}"}},
        {"missing values are empty texts; a failing fetch ends the list",
         {{"securityCenter",
           {{"antivirusProducts",
             {{{"instanceGuid", "{1}"}}, {{"$error", "0x80041006"}}, {{"displayName", "x"}}}}}}},
         0,
         CheckSeverity::Warning,
         L"Warning",
         L"1 Antivirus detected",
         {"|{1}"}},
        {"no Security Center namespace (the live host)", json::object(), static_cast<int>(0x8004100Eu),
         CheckSeverity::Failure, L"Failed", L"Information could not be retrieved", earlier},
        {"COM cannot be initialised", failing("initialize"), accessDenied, CheckSeverity::Failure, L"Failed",
         L"Information could not be retrieved", earlier},
        {"security set-up fails", failing("security"), accessDenied, CheckSeverity::Failure, L"Failed",
         L"Information could not be retrieved", earlier},
        {"no locator", failing("locator"), accessDenied, CheckSeverity::Failure, L"Failed",
         L"Information could not be retrieved", earlier},
        {"connect fails", failing("connect"), accessDenied, CheckSeverity::Failure, L"Failed",
         L"Information could not be retrieved", earlier},
        {"blanket fails", failing("blanket"), accessDenied, CheckSeverity::Failure, L"Failed",
         L"Information could not be retrieved", earlier},
        {"query fails", failing("query"), accessDenied, CheckSeverity::Failure, L"Failed",
         L"Information could not be retrieved", earlier},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        useMachine(tc.description);
        // Fresh for each row but shared by its two runs: the second run starts from the first
        // one's products, so a check that appended would show four products instead of two.
        TroubleshootState state;
        state.antivirusProducts.push_back({L"Earlier AV", L"{0}"});
        // Twice: the process-wide security set-up must work on every run.
        for (int run = 0; run < 2; ++run) {
            const CheckResult r = checkAntivirus(state);
            EXPECT_EQ(r.code, tc.code);
            EXPECT_EQ(r.severity, tc.severity);
            EXPECT_EQ(r.status, tc.status);
            EXPECT_EQ(r.remarks, tc.remarks);
            EXPECT_EQ(productTexts(state), tc.products);
            // The check has to undo its own COM initialisation on every path, the failing steps
            // included, or the next run would start on a thread that already has an apartment.
            EXPECT_EQ(com::CurrentApartment(), com::Apartment::None);
        }
    }
}

TEST_F(AntivirusCheck, AThreadAlreadyApartmentThreadedCannotRunIt) {
    useMachine({{"securityCenter", json::object()}});
    // The apartment is set up on a separate thread so that the test's own thread stays without
    // one. A failed ASSERT leaves only the lambda, and join keeps the machine description in force
    // until the thread is done.
    std::thread([] {
        ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_OK);
        TroubleshootState state;
        const CheckResult r = checkAntivirus(state);
        EXPECT_EQ(r.code, com::RPC_E_CHANGED_MODE);
        EXPECT_EQ(r.status, L"Failed");
        EXPECT_EQ(com::CurrentApartment(), com::Apartment::SingleThreaded);
        // The refused initialisation must not be matched by a CoUninitialize in the check: that
        // would take away the caller's apartment. The count of 1 is the thread's own call, which
        // the next line releases.
        EXPECT_EQ(com::InitializeCount(), 1);
        com::CoUninitialize();
    }).join();
}

} // namespace
