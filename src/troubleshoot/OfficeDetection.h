#pragma once
// Local or remote office: the office text that server detection's running flags give, and the
// office and folder under which the PXE media check finds the TFTP settings.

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

// The office text of the running servers: "Remote Office: Local Office" for a central server,
// "Remote Office: Remote Office" for a distribution server, "Remote Office: Multiple remote
// offices detected!" for both, and "Remote Ofiice Not Detected." for none.
std::wstring officeText(const TroubleshootState& state);

// `lastErrorAtStart` is the system's last-error value taken when the media check started; it
// is the code of the failure when no server folder can be found.
OfficeDetermination determineOffice(const TroubleshootState& state, std::int32_t lastErrorAtStart);
