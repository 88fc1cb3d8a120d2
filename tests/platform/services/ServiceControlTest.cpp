/*
 * Drives the service control calls against services described in JSON: open the manager, open a
 * service through it, query its state and close both. Failures are reported the Windows way, as a
 * null handle or FALSE_ with the code in the last-error value, so that value is read right after
 * the failing call. Manager and service handles share one type and one close function, yet are not
 * interchangeable.
 */
#include <gtest/gtest.h>

#include "platform/machine/MachineDescription.h"
#include "platform/services/ServiceControl.h"
#include "platform/win/LastError.h"

namespace {

std::shared_ptr<const machine::MachineDescription> Describe(const char* json) {
    auto r = machine::ParseMachineDescription(json, "/");
    EXPECT_TRUE(r.machine) << r.error;
    return r.machine;
}

} // namespace

TEST(ServiceControl, OpenQueryCloseFromTheDescription) {
    machine::MachineOverride use(Describe(R"({"services": {
        "Svc Running": {"state": "running"}, "svc paused": {"state": "paused"},
        "Locked": {"$error": 5}, "Flaky": {"state": "running", "queryError": 1053}}})"));
    const win::SC_HANDLE scm = win::OpenSCManagerW(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm, win::NULL_SC_HANDLE);

    struct Case {
        const wchar_t* name;
        win::DWORD openError; // 0: opens
        win::DWORD state;     // dwCurrentState, 0: the query fails with queryError
        win::DWORD queryError;
    };
    const Case cases[] = {
        {L"svc running", 0, win::SERVICE_RUNNING, 0}, // names are case-insensitive
        {L"SVC PAUSED", 0, win::SERVICE_PAUSED, 0},   {L"Absent", win::ERROR_SERVICE_DOES_NOT_EXIST, 0, 0},
        {L"Locked", win::ERROR_ACCESS_DENIED, 0, 0},  {L"Flaky", 0, 0, 1053},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.openError << " " << c.state);
        // Clearing the last error keeps a code left by the previous case from satisfying this one.
        win::SetLastError(0);
        const win::SC_HANDLE svc = win::OpenServiceW(scm, c.name, 0xF003F);
        if (c.openError != 0) {
            EXPECT_EQ(svc, win::NULL_SC_HANDLE);
            EXPECT_EQ(win::GetLastError(), c.openError);
            // A refused open yields no handle, so there is nothing to query or close.
            continue;
        }
        ASSERT_NE(svc, win::NULL_SC_HANDLE);
        win::SERVICE_STATUS status;
        if (c.state != 0) {
            ASSERT_EQ(win::QueryServiceStatus(svc, &status), win::TRUE_);
            EXPECT_EQ(status.dwCurrentState, c.state);
        } else {
            // Opening and querying fail independently: "Flaky" opens normally, and only the query
            // returns its 1053, although its described state is "running".
            EXPECT_EQ(win::QueryServiceStatus(svc, &status), win::FALSE_);
            EXPECT_EQ(win::GetLastError(), c.queryError);
        }
        EXPECT_EQ(win::CloseServiceHandle(svc), win::TRUE_);
        EXPECT_EQ(win::CloseServiceHandle(svc), win::FALSE_); // closed once only
        EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    }
    win::SERVICE_STATUS status;
    EXPECT_EQ(win::QueryServiceStatus(scm, &status), win::FALSE_); // a manager is not a service
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    EXPECT_EQ(win::CloseServiceHandle(scm), win::TRUE_);
    EXPECT_EQ(win::OpenServiceW(scm, L"Svc Running", 0xF003F), win::NULL_SC_HANDLE); // closed manager
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
}

TEST(ServiceControl, ManagerFailuresAndTheLiveHost) {
    {
        machine::MachineOverride use(Describe(R"({"serviceManager": {"$error": 5}})"));
        EXPECT_EQ(win::OpenSCManagerW(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS), win::NULL_SC_HANDLE);
        EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    }
    machine::MachineOverride live(nullptr);
    // Only the local manager can be opened. Naming another machine is refused as a bad parameter
    // before any service is looked up.
    EXPECT_EQ(win::OpenSCManagerW(L"\\\\elsewhere", nullptr, win::SC_MANAGER_ALL_ACCESS),
              win::NULL_SC_HANDLE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
    // With no description the manager still opens but knows no services, so the failure appears
    // only when a service is opened.
    const win::SC_HANDLE scm = win::OpenSCManagerW(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm, win::NULL_SC_HANDLE);
    EXPECT_EQ(win::OpenServiceW(scm, L"FleetdeskServer", 0xF003F), win::NULL_SC_HANDLE);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(win::CloseServiceHandle(scm), win::TRUE_);
}
