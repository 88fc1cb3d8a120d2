#pragma once
// Log helpers shared by the engine's source files.

#include <string>

#include "logging/LogWrapper.h"

namespace pxecore {

// The separators that frame a failure report.
inline constexpr wchar_t kSeparatorOpen[] = L"\n\n-----------------------------------------------------------"
                                            L"-----------------------------------------------";
inline constexpr wchar_t kSeparatorClose[] = L"--------------------------------------------------------------"
                                             L"---------------------------------------------\n";
inline constexpr wchar_t kSeparatorOpenShort[] = L"\n\n------------------------------------------------------"
                                                 L"----------------------------------------------";
inline constexpr wchar_t kSeparatorOpenShortNl[] = L"\n\n----------------------------------------------------"
                                                   L"------------------------------------------------\n";

// The line of an exception caught by an engine operation.
inline void LogUnhandled(const std::wstring& file, int line) {
    LogError(L"[%s:%d] Caught Unhandled exception  %s", file, line, L"");
}

} // namespace pxecore

#define PXE_LOG_UNHANDLED() ::pxecore::LogUnhandled(BWR_SOURCE_FILE, __LINE__)
