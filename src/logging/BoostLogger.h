#pragma once
// The logger on Boost.Log: size-rotated files in a folder of limited total size, one flushed
// line per record: "[time] [thread] [severity] : message".

#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/shared_ptr.hpp>

#include <filesystem>

#include "logging/LogWrapper.h"

class CBoostLogger : public CLogWrapper {
public:
    CBoostLogger() = default;
    ~CBoostLogger() override = default;

    int Init(int consoleOutput, std::wstring fileName, std::wstring moduleName, int useFilePathOnly,
             std::uint64_t i_LogFileSize, std::uint64_t i_LogFolderSize) override;
    // Switches logging off, removes every sink, destroys this instance and forgets it.
    int DeInit() override;
    std::wstring GetLogFolder() override;
    int Trace(std::wstring message) override;
    int Debug(std::wstring message) override;
    int Info(std::wstring message) override;
    int Warning(std::wstring message) override;
    int Error(std::wstring message) override;
    int Fatal(std::wstring message) override;

    // The host path of a log folder or file written the Windows way: backslashes become path
    // separators, and "X:\..." resolves through the drive map of the machine description
    // (throws when the drive is not mapped, and for network paths and paths rooted on no named
    // drive). Relative paths stay relative to the current folder.
    static std::filesystem::path HostPath(const std::wstring& windowsPath);

private:
    using FileSink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_file_backend>;
    using ConsoleSink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

    int Write(boost::log::trivial::severity_level level, std::wstring& message, int line);

    boost::shared_ptr<FileSink> m_sink;
    boost::shared_ptr<ConsoleSink> m_consoleSink;
    std::wstring m_folder;
};
