#pragma once
// Local or remote office, and the folder under which the TFTP settings lie.

#include <cstdint>
#include <string>
#include <variant>

#include "troubleshoot/CheckResult.h"
#include "troubleshoot/TroubleshootState.h"

inline constexpr wchar_t kLocalOffice[] = L"Local Office";
inline constexpr wchar_t kRemoteOffice[] = L"Remote Office";

struct OfficeLocation {
    std::wstring officeKind; // kLocalOffice or kRemoteOffice
    std::wstring baseFolder; // ends with a backslash when the server's ImagePath has one before "bin"
};

// Either the office, or the failure result of the media check.
using OfficeDetermination = std::variant<OfficeLocation, CheckResult>;

// `lastErrorAtStart` is the system's last-error value taken when the media check started; it
// is the code of the failure when no server folder can be found.
OfficeDetermination determineOffice(const TroubleshootState& state, std::int32_t lastErrorAtStart);
