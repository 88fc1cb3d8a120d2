/*
 * Answers service manager calls from the current machine description. One handle table serves both
 * managers and services, with a flag telling them apart, so each call checks that it was given the
 * right kind. A service handle stores just the lowered name; its status is looked up afresh on
 * each query, which lets a changed description show through handles already open.
 */
#include "platform/services/ServiceControl.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/machine/MachineDescription.h"
#include "platform/win/HandleTable.h"
#include "platform/win/LastError.h"

namespace win {

namespace {

struct OpenHandle {
    bool isManager = false;
    std::wstring serviceKey; // lower-cased service name for a service handle
};

using Table = win::HandleTable<SC_HANDLE, OpenHandle>;

Table& Handles() {
    // The table adds 4 before issuing, so the first handle is 0x5C004.
    static Table table(0x5C000);
    return table;
}

std::wstring Lowered(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// The described service, or null when the service does not exist.
const machine::Service* FindService(const machine::MachineDescription* m, const std::wstring& key) {
    if (m == nullptr || !m->services) {
        return nullptr;
    }
    // `key` must already be lowered, as OpenServiceW does; the lookup itself is exact.
    auto it = m->services->services.find(key);
    return it == m->services->services.end() ? nullptr : &it->second;
}

} // namespace

SC_HANDLE OpenSCManagerW(const wchar_t* machineName, const wchar_t* databaseName, DWORD /*desiredAccess*/) {
    // An empty string passes like null; any other name is refused.
    if ((machineName != nullptr && *machineName != L'\0') ||
        (databaseName != nullptr && *databaseName != L'\0')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL_SC_HANDLE;
    }
    auto m = machine::CurrentMachine();
    if (m && m->services && m->services->managerError) {
        SetLastError(*m->services->managerError);
        return NULL_SC_HANDLE;
    }
    return Handles().add(OpenHandle{true, {}});
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* serviceName, DWORD /*desiredAccess*/) {
    OpenHandle h;
    // The flag check refuses a service handle passed as the manager.
    if (!Handles().find(manager, &h) || !h.isManager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return NULL_SC_HANDLE;
    }
    if (serviceName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL_SC_HANDLE;
    }
    const std::wstring key = Lowered(serviceName);
    const auto m = machine::CurrentMachine(); // kept alive while the entry is read
    const machine::Service* svc = FindService(m.get(), key);
    if (svc == nullptr) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return NULL_SC_HANDLE;
    }
    if (svc->openError) {
        SetLastError(*svc->openError);
        return NULL_SC_HANDLE;
    }
    // Keeps the name rather than `svc`, which is tied to the description held by `m` in this call.
    return Handles().add(OpenHandle{false, key});
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    OpenHandle h;
    if (!Handles().find(service, &h) || h.isManager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE_;
    }
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    const auto m = machine::CurrentMachine();
    // The lookup can fail although the open succeeded, because the description is fetched again
    // here.
    const machine::Service* svc = FindService(m.get(), h.serviceKey);
    if (svc == nullptr) {
        // The description changed under an open handle: the service is gone.
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return FALSE_;
    }
    if (svc->queryError) {
        SetLastError(*svc->queryError);
        return FALSE_;
    }
    *status = SERVICE_STATUS{};
    status->dwServiceType = 0x10; // a service in its own process
    // The enumerator's number is passed through unchanged, so ServiceState values must agree with
    // the SERVICE_* constants callers compare against.
    status->dwCurrentState = static_cast<DWORD>(svc->state);
    // Reports 1 while the service is running and 0 in every other state.
    status->dwControlsAccepted = svc->state == machine::ServiceState::Running ? 1u : 0u;
    return TRUE_;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    if (!Handles().remove(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE_;
    }
    return TRUE_;
}

} // namespace win
