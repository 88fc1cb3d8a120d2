/*
 * Defines the Windows scalar types as fixed-width integers and names a set of Win32, RPC, Winsock
 * and DHCP server codes as DWORD constants. HRESULT is signed, so a failure code, which has its
 * top bit set, is negative and can be tested with `< 0`. DWORD is unsigned, so the plain codes are
 * compared with ERROR_SUCCESS instead. The constants are inline, so several source files can
 * include them without duplicate definitions.
 */
#pragma once
// Basic Windows value types and the error codes our platform layer produces.

#include <cstdint>

namespace win {

using DWORD = std::uint32_t;
using BOOL = int;
using HRESULT = std::int32_t;
using LONG = std::int32_t;

// BOOL is an int, so a result is best tested against zero, not compared with TRUE_.
inline constexpr BOOL TRUE_ = 1;
inline constexpr BOOL FALSE_ = 0;

// Win32 error codes.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_NETNAME_DELETED = 64;
inline constexpr DWORD ERROR_BAD_NET_NAME = 67;
inline constexpr DWORD ERROR_INVALID_PASSWORD = 86;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
// WNetAddConnection2W answers with this code when the server authenticator throws.
inline constexpr DWORD ERROR_BAD_NET_RESP = 58;
inline constexpr DWORD ERROR_NO_NET_OR_BAD_PATH = 1203;
inline constexpr DWORD ERROR_SESSION_CREDENTIAL_CONFLICT = 1219;
inline constexpr DWORD ERROR_NETWORK_UNREACHABLE = 1231;
inline constexpr DWORD ERROR_CONNECTION_ABORTED = 1236;
inline constexpr DWORD ERROR_RETRY = 1237;
inline constexpr DWORD ERROR_NOT_AUTHENTICATED = 1244;
inline constexpr DWORD ERROR_LOGON_FAILURE = 1326;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
// RPC and Winsock codes are plain numbers like the Win32 ones, not HRESULTs, so they fit the same
// DWORD results and must not be tested by sign.
inline constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;
inline constexpr DWORD RPC_S_CALL_FAILED = 1726;
inline constexpr DWORD RPC_S_PROCNUM_OUT_OF_RANGE = 1745;
inline constexpr DWORD ERROR_NOT_CONNECTED = 2250;
inline constexpr DWORD WSAETIMEDOUT = 10060;
inline constexpr DWORD WSAECONNREFUSED = 10061;

// The DHCP server's own codes (no system text).
inline constexpr DWORD ERROR_DHCP_SUBNET_NOT_PRESENT = 20005;
inline constexpr DWORD ERROR_DHCP_OPTION_NOT_PRESENT = 20010;
inline constexpr DWORD ERROR_DHCP_CLASS_ALREADY_EXISTS = 20045;
inline constexpr DWORD ERROR_DHCP_POLICY_EXISTS = 20105;
inline constexpr DWORD ERROR_DHCP_POLICY_NOT_FOUND = 20111;

} // namespace win
