#include "logging/LogWrapper.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <optional>

#include "logging/BoostLogger.h"
#include "platform/eventlog/EventLog.h"

namespace {

std::atomic<CLogWrapper*> gInstance{nullptr};
std::mutex gInstanceMutex;

constexpr std::uint64_t kLogFileSize = 5242880;    // 5 MiB
constexpr std::uint64_t kLogFolderSize = 52428800; // 50 MiB

// Formats and hands the text to Info or Error. The formatter's single pass both measures and
// produces the text, so there is no separate counting pass.
int FormatAndWrite(bool error, std::wstring_view format, std::span<const win::FormatArg> args) {
    CLogWrapper* logger = gInstance.load(std::memory_order_acquire);
    if (logger == nullptr) {
        return 1;
    }
    try {
        std::optional<std::wstring> text = win::FormatWideArgs(format, args);
        if (!text) {
            return 1; // a format the arguments do not fit: nothing is written
        }
        const int written = error ? logger->Error(std::move(*text)) : logger->Info(std::move(*text));
        return written == 0 ? 0 : 1;
    } catch (...) {
        return 0;
    }
}

} // namespace

CLogWrapper* GetLoggerInstance() {
    if (CLogWrapper* existing = gInstance.load(std::memory_order_acquire)) {
        return existing;
    }
    std::lock_guard lock(gInstanceMutex);
    if (CLogWrapper* existing = gInstance.load(std::memory_order_acquire)) {
        return existing;
    }
    try {
        CLogWrapper* created = new CBoostLogger();
        gInstance.store(created, std::memory_order_release);
        return created;
    } catch (const std::exception& e) {
        LogInfo(L"[%s : %d] GetLoggerInstanceg (STD EXCEPTION CAUGHT) : %S\n", L"LogWrapper", __LINE__,
                e.what());
    } catch (...) {
        LogInfo(L"[%s : %d] GetLoggerInstance (EXCEPTION CAUGHT)\n", L"LogWrapper", __LINE__);
    }
    return nullptr;
}

void ReleaseLoggerInstance(CLogWrapper* instance) {
    std::lock_guard lock(gInstanceMutex);
    CLogWrapper* expected = instance;
    gInstance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

int InitLogger(const std::wstring& fileName, const std::wstring& moduleName, const std::wstring& folder) {
    CLogWrapper* logger = GetLoggerInstance();
    // With the file path only, the module name Init receives is the folder itself.
    const std::wstring& logFolder = folder.empty() ? moduleName : folder;
    // Without an instance the logger has not started either, and that is reported the same way.
    const int result =
        logger != nullptr ? logger->Init(0, fileName, logFolder, 1, kLogFileSize, kLogFolderSize) : 0;
    if (result == 0) {
        if (win::HANDLE source = win::RegisterEventSourceW(nullptr, moduleName.c_str())) {
            const wchar_t* strings[] = {moduleName.c_str(), L"Main Unable to start Logging Engine..."};
            win::ReportEventW(source, win::EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 2, 0, strings, nullptr);
            win::DeregisterEventSource(source);
        }
    }
    return result;
}

int LogInfoArgs(std::wstring_view format, std::span<const win::FormatArg> args) {
    return FormatAndWrite(false, format, args);
}

int LogErrorArgs(std::wstring_view format, std::span<const win::FormatArg> args) {
    return FormatAndWrite(true, format, args);
}

std::wstring SourceFileName(const char* path) {
    std::string_view p = path != nullptr ? path : "";
    const auto slash = p.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        p.remove_prefix(slash + 1);
    }
    return std::wstring(p.begin(), p.end());
}
