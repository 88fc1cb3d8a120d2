#pragma once
// The Service Control Manager calls the program uses: open the manager, open a service, query
// its status, close the handles. Answered from the machine description's "services" and
// "serviceManager"; without them (the live host has no Windows services) the manager opens and
// every service is missing (ERROR_SERVICE_DOES_NOT_EXIST). Failures return a null handle or
// FALSE and set the thread's last error, as the Windows calls do.

#include <cstdint>

#include "platform/win/WinTypes.h"

namespace win {

// A handle to the manager or to a service; null is no handle.
enum class SC_HANDLE : std::uintptr_t {};
inline constexpr SC_HANDLE NULL_SC_HANDLE = SC_HANDLE{0};

// Access rights; every mask is accepted.
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;

// dwCurrentState values.
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

struct SERVICE_STATUS {
    DWORD dwServiceType = 0;
    DWORD dwCurrentState = 0;
    DWORD dwControlsAccepted = 0;
    DWORD dwWin32ExitCode = 0;
    DWORD dwServiceSpecificExitCode = 0;
    DWORD dwCheckPoint = 0;
    DWORD dwWaitHint = 0;
};

// `machineName` and `databaseName` must be null (the local manager's active database);
// anything else fails with ERROR_INVALID_PARAMETER here, as only the local manager exists.
SC_HANDLE OpenSCManagerW(const wchar_t* machineName, const wchar_t* databaseName, DWORD desiredAccess);

// Service names are case-insensitive. ERROR_SERVICE_DOES_NOT_EXIST for an unknown service,
// ERROR_INVALID_HANDLE for a handle that is not an open manager, ERROR_INVALID_PARAMETER for a
// null name; a described service's "$error" on opening.
SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* serviceName, DWORD desiredAccess);

// The service's state at the time of the call; a described query error fails with that code.
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);

BOOL CloseServiceHandle(SC_HANDLE handle);

} // namespace win
