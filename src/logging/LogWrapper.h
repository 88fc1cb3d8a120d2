#pragma once
// The program's log front end: the abstract logger, its single instance, start-up, and the
// printf-style LogInfo/LogError calls that every part of the program logs through.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/win/WideFormat.h"

// The abstract logger; slot order as the program relies on it.
class CLogWrapper {
public:
    virtual ~CLogWrapper() = default;

    virtual int Init(int consoleOutput, std::wstring fileName, std::wstring moduleName, int useFilePathOnly,
                     std::uint64_t i_LogFileSize, std::uint64_t i_LogFolderSize) = 0;
    virtual int DeInit() = 0;
    virtual std::wstring GetLogFolder() = 0;
    virtual int Trace(std::wstring message) = 0;
    virtual int Debug(std::wstring message) = 0;
    virtual int Info(std::wstring message) = 0;
    virtual int Warning(std::wstring message) = 0;
    virtual int Error(std::wstring message) = 0;
    virtual int Fatal(std::wstring message) = 0;
};

// The instance, created on first use; null when creating it failed.
CLogWrapper* GetLoggerInstance();

// Forgets `instance` if it is the current one (the logger's DeInit calls this before it
// destroys itself); the next GetLoggerInstance creates a new one.
void ReleaseLoggerInstance(CLogWrapper* instance);

// Start-up's single entry: starts the instance with the fixed settings and reports a failure
// to the event log. Returns the result of Init. The files go to `folder`; when it is empty, to
// the folder named `moduleName` in the current folder. The event-log source is `moduleName`.
int InitLogger(const std::wstring& fileName, const std::wstring& moduleName, const std::wstring& folder = {});

int LogInfoArgs(std::wstring_view format, std::span<const win::FormatArg> args);
int LogErrorArgs(std::wstring_view format, std::span<const win::FormatArg> args);

// printf-style calls with the Windows meanings of the conversions (see platform/win/WideFormat.h).
// 1: written, or dropped because there is no enabled logger; 0: the logger failed.
template <typename... Args> int LogInfo(std::wstring_view format, const Args&... args) {
    const win::FormatArg packed[] = {win::FormatArg(args)..., win::FormatArg(0)};
    return LogInfoArgs(format, std::span<const win::FormatArg>(packed, sizeof...(Args)));
}

template <typename... Args> int LogError(std::wstring_view format, const Args&... args) {
    const win::FormatArg packed[] = {win::FormatArg(args)..., win::FormatArg(0)};
    return LogErrorArgs(format, std::span<const win::FormatArg>(packed, sizeof...(Args)));
}

// The name of a source file without its folder, for the "[%s:%d] %s" source-position prefix.
std::wstring SourceFileName(const char* path);

#define BWR_SOURCE_FILE (::SourceFileName(__FILE__))
