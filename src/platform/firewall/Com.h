#pragma once
// COM initialisation as the checks rely on it. Each thread has its own apartment: the first
// CoInitializeEx on a thread chooses the model (apartment-threaded or multithreaded) and
// answers S_OK; each further call in the same model answers S_FALSE and must be paired with a
// CoUninitialize as well; a call asking for the other model answers RPC_E_CHANGED_MODE and
// changes nothing (no CoUninitialize is owed for it). The apartment ends with the CoUninitialize
// that pairs with the first call.
//
// CoInitializeSecurity is process-wide: it needs COM initialised on the calling thread, can be
// called once while COM is in use anywhere in the process (RPC_E_TOO_LATE after that), and is
// forgotten when the last apartment of the process ends.

#include <cstdint>

#include "platform/win/WinTypes.h"

namespace com {

using win::DWORD;
using win::HRESULT;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
inline constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Security set-up values used by the checks.
inline constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
inline constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
inline constexpr DWORD RPC_C_AUTHN_WINNT = 10;
inline constexpr DWORD RPC_C_AUTHZ_NONE = 0;
inline constexpr DWORD EOAC_NONE = 0;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// A Win32 error code as an HRESULT (0x8007xxxx); 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
    return code == 0 ? S_OK : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

// A failing HRESULT for a code from a machine description: a failure HRESULT stays as it is,
// any other non-zero number is a Win32 error code, and 0 is E_FAIL.
HRESULT FailureFromCode(std::int64_t code);

HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

HRESULT CoInitializeSecurity(DWORD authnLevel, DWORD impLevel, DWORD capabilities);

enum class Apartment { None, SingleThreaded, MultiThreaded };

// The calling thread's apartment and how many CoInitializeEx calls it still owes.
Apartment CurrentApartment();
int InitializeCount();
// Whether the process-wide security set-up has been made.
bool SecurityInitialized();

} // namespace com
