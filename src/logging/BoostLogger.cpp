#include "logging/BoostLogger.h"

#include <atomic>
#include <cstdint>
#include <cwctype>
#include <iostream>
#include <limits>
#include <ostream>
#include <stdexcept>

#include <boost/locale/generator.hpp>
#include <boost/log/attributes/function.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/detail/default_attribute_names.hpp>
#include <boost/log/expressions/keyword.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/console.hpp>
#include <boost/log/utility/setup/file.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>

#include "logging/LogLineFormat.h"
#include "logging/Registry.h"
#include "platform/machine/MachineDescription.h"
#include "platform/win/TextConvert.h"

namespace logging = boost::log;
namespace keywords = boost::log::keywords;
namespace sinks = boost::log::sinks;
using boost::log::trivial::severity_level;

namespace {

// False until Init has succeeded. Written by Init and DeInit while no other thread logs.
std::atomic<bool> loggerEnabled{false};

// Every record is opened through this logger; it exists before start-up and is never destroyed,
// so that code running while the process ends can still log.
logging::sources::wseverity_logger_mt<severity_level>& severityLogger =
    *new logging::sources::wseverity_logger_mt<severity_level>();

// Characters that are not Unicode scalar values (lone surrogates, values above U+10FFFF) cannot
// be written as UTF-8 and would make the console sink's conversion throw; they become U+FFFD.
void ReplaceInvalidCharacters(std::wstring& text) {
    for (wchar_t& c : text) {
        const auto v = static_cast<std::uint32_t>(c);
        if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
            c = L'\uFFFD';
        }
    }
}

// A failing write is reported through the logger itself; a report that fails as well is not
// reported again.
thread_local bool reportingFailure = false;

void ReportWriteFailure(int line) {
    if (reportingFailure) {
        return;
    }
    reportingFailure = true;
    LogInfo(L"[%s : %d] Failed to print Log (EXCEPTION CAUGHT)\n", L"BoostLogger", line);
    reportingFailure = false;
}

} // namespace

std::filesystem::path CBoostLogger::HostPath(const std::wstring& windowsPath) {
    std::wstring rest = windowsPath;
    std::filesystem::path base;
    if (rest.size() >= 2 && rest[1] == L':' && std::iswalpha(rest[0])) {
        const auto m = machine::CurrentMachine();
        const wchar_t letter = static_cast<wchar_t>(std::towupper(rest[0]));
        if (!m || !m->drives || m->drives->count(letter) == 0) {
            throw std::runtime_error("drive " + win::Narrow(rest.substr(0, 2)) + " is not mapped");
        }
        base = m->drives->at(letter);
        rest.erase(0, 2);
        while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) {
            rest.erase(0, 1);
        }
    } else if (rest.starts_with(L"\\")) {
        // A network path, or the root of a drive that is not named. A folder written the
        // host's way ("/var/log/...") is used as it is.
        throw std::runtime_error("no host folder for " + win::Narrow(rest));
    }
    for (wchar_t& c : rest) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    const std::filesystem::path tail(win::Narrow(rest));
    return base.empty() ? tail : base / tail;
}

int CBoostLogger::Init(int consoleOutput, std::wstring fileName, std::wstring moduleName, int useFilePathOnly,
                       std::uint64_t i_LogFileSize, std::uint64_t i_LogFolderSize) {
    const auto core = logging::core::get();
    boost::shared_ptr<FileSink> sink;
    boost::shared_ptr<ConsoleSink> consoleSink;
    try {
        std::wstring folder;
        if (useFilePathOnly != 0) {
            folder = moduleName;
        } else {
            std::wstring installDir;
            if (ReadInstallDir(installDir) == 0) {
                folder = win::Fmt(L"%s\\%s\\%s", installDir, L"Logs", moduleName);
            } else {
                folder = win::Fmt(L"%s\\%s", L"Logs", moduleName);
            }
        }
        // The backslash joiner of the Windows file name becomes a path separator in HostPath.
        const std::wstring pattern = win::Fmt(L"%s\\%s%s", folder, fileName, L"_%Y-%m-%d_%H-%M-%S-%f.log");
        const std::filesystem::path hostPattern = HostPath(pattern);
        const std::filesystem::path hostFolder = HostPath(folder);

        logging::register_simple_formatter_factory<severity_level, char>("Severity");
        logging::register_simple_formatter_factory<logline::KernelThreadId, char>("ThreadID");

        sink = logging::add_file_log(
            keywords::file_name = hostPattern.string(),
            keywords::open_mode = std::ios_base::out | std::ios_base::trunc,
            keywords::rotation_size = static_cast<std::uintmax_t>(i_LogFileSize),
            keywords::enable_final_rotation = true, keywords::target = hostFolder.string(),
            keywords::max_size = static_cast<std::uintmax_t>(i_LogFolderSize), keywords::min_free_space = 0,
            keywords::max_files = (std::numeric_limits<std::uintmax_t>::max)(),
            keywords::scan_method = sinks::file::scan_matching, keywords::auto_flush = true,
            keywords::auto_newline_mode = sinks::insert_if_missing);
        // "[%TimeStamp%] [%ThreadID%] [%Severity%] : %Message%", formatted by hand.
        // FormatLine writes the message as UTF-8 itself, so the file sink needs no converting
        // locale (making one loads the ICU data, a few MB of the tool's memory).
        sink->set_formatter(&logline::FormatLine);
        core->add_sink(sink);

        // Our ThreadID and TimeStamp go in first: the common attributes never replace an attribute.
        core->add_global_attribute("ThreadID", logline::MakeThreadIdAttribute());
        core->add_global_attribute("TimeStamp", logging::attributes::make_function(&logline::LocalTimeStamp));
        logging::add_common_attributes();
        core->set_filter(logging::trivial::severity >= logging::trivial::trace);

        if (consoleOutput != 0) {
            consoleSink =
                logging::add_console_log(std::clog, keywords::auto_flush = true,
                                         keywords::format = "[%TimeStamp%] [%Severity%] : %Message%");
            consoleSink->imbue(boost::locale::generator()("en_US.UTF-8"));
        }
        // Logging is switched off by an earlier DeInit.
        core->set_logging_enabled(true);

        // Starting again replaces the sinks of the earlier start.
        if (m_sink && m_sink != sink) {
            core->remove_sink(m_sink);
        }
        if (m_consoleSink) {
            core->remove_sink(m_consoleSink);
        }
        m_sink = sink;
        m_consoleSink = consoleSink;
        m_folder = folder;
        loggerEnabled.store(true, std::memory_order_release);
        return 1;
    } catch (...) {
        // A half-made start leaves no sink behind.
        try {
            if (sink) {
                core->remove_sink(sink);
            }
            if (consoleSink) {
                core->remove_sink(consoleSink);
            }
        } catch (...) {
        }
        return 0;
    }
}

int CBoostLogger::DeInit() {
    loggerEnabled.store(false, std::memory_order_release);
    try {
        const auto core = logging::core::get();
        core->set_logging_enabled(false);
        core->remove_all_sinks();
    } catch (...) {
    }
    ReleaseLoggerInstance(this);
    delete this;
    return 1;
}

std::wstring CBoostLogger::GetLogFolder() {
    return m_folder;
}

int CBoostLogger::Write(severity_level level, std::wstring& message, int line) {
    if (!loggerEnabled.load(std::memory_order_acquire)) {
        return 1;
    }
    try {
        // open_record gives no record when the core has logging switched off.
        logging::record record = severityLogger.open_record(keywords::severity = level);
        if (record) {
            if (m_consoleSink) {
                ReplaceInvalidCharacters(message); // the file line replaces them itself
            }
            // The message goes into the record as its attribute, without a record stream.
            static const logging::attribute_name messageName =
                logging::aux::default_attribute_names::message();
            record.attribute_values().insert(messageName,
                                             logging::attributes::make_attribute_value(std::move(message)));
            severityLogger.push_record(std::move(record));
        }
        return 1;
    } catch (...) {
        ReportWriteFailure(line);
        return 0;
    }
}

int CBoostLogger::Trace(std::wstring message) {
    return Write(severity_level::trace, message, __LINE__);
}
int CBoostLogger::Debug(std::wstring message) {
    return Write(severity_level::debug, message, __LINE__);
}
int CBoostLogger::Info(std::wstring message) {
    return Write(severity_level::info, message, __LINE__);
}
int CBoostLogger::Warning(std::wstring message) {
    return Write(severity_level::warning, message, __LINE__);
}
int CBoostLogger::Error(std::wstring message) {
    return Write(severity_level::error, message, __LINE__);
}
int CBoostLogger::Fatal(std::wstring message) {
    return Write(severity_level::fatal, message, __LINE__);
}
