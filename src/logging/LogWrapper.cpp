#include "logging/LogWrapper.h"

// Provisional front end: no logger instance exists yet, so every call is dropped with 1.

CLogWrapper* GetLoggerInstance() { return nullptr; }

int InitLogger(const std::wstring&, const std::wstring&) { return 0; }

int LogInfoArgs(std::wstring_view, std::span<const win::FormatArg>) { return 1; }

int LogErrorArgs(std::wstring_view, std::span<const win::FormatArg>) { return 1; }

std::wstring SourceFileName(const char* path) {
    std::string_view p = path != nullptr ? path : "";
    const auto slash = p.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        p.remove_prefix(slash + 1);
    }
    return std::wstring(p.begin(), p.end());
}
