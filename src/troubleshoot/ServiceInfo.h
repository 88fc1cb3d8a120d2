#pragma once
// The two service operations every check uses: a service's install folder, from its registry
// ImagePath, and its state, from the Service Control Manager; and the folder as the checks
// compare it.

#include <string>

#include "troubleshoot/CheckResult.h"

// The Windows services the tool knows (exact names).
inline constexpr wchar_t kPxeServerService[] = L"Corvane Bootwright PXE Server";
inline constexpr wchar_t kBootwrightServerService[] = L"FleetdeskServer";
inline constexpr wchar_t kHubwardServerService[] = L"vantor_service";
inline constexpr wchar_t kDistributionServerService[] = L"Corvane Vantor - Distribution Server";

// The folder of the service's ImagePath up to its first folder named "bin" (case-sensitive), less its first
// double quote; empty text when the key or the value cannot be read or the value is not a
// zero-terminated string of at most 520 bytes.
std::wstring readServiceInstallFolder(const std::wstring& serviceName);

// The folder with every forward slash replaced by a backslash, as the checks compare a server's
// folder with the PXE server's.
std::wstring withBackslashes(std::wstring folder);

// code 0 running (severity Success), 3 installed but not running (Warning), 1060 and other
// system errors when the service cannot be opened (Failure, "... Not Installed on this
// Machine") or the manager cannot be opened (code only). A failing status query leaves the
// result as created.
CheckResult queryServiceState(const std::wstring& serviceName);
