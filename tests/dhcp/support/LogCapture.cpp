/*
 * Gives tests a view of the log records written since a chosen moment. On first use a folder is
 * created and the logger pointed at it; readAll joins the folder's files in name order, and the
 * constructor keeps the byte length of that text as its mark. dump cuts at the mark, entries
 * splits the cut text into records, and the message and sequence queries work on that result.
 * Nothing read is cached, so a later query reads the files again and sees records written in
 * between.
 */
#include "LogCapture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <unistd.h>

#include <cstdlib>

#include "logging/LogWrapper.h"
#include "platform/win/TextConvert.h"

namespace testsupport {

namespace {

namespace fs = std::filesystem;

std::string readAll() {
    const fs::path folder(StartTestLogger());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // directory_iterator gives no fixed order, and a mark is an offset into the joined text, so
    // the files must be joined in the same order on each read.
    std::sort(files.begin(), files.end());
    std::string all;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

std::wstring withoutFinalBreak(std::wstring text) {
    // At most one break is dropped: two at the end leave one.
    if (!text.empty() && text.back() == L'\n') {
        text.pop_back();
    }
    return text;
}

} // namespace

std::string StartTestLogger() {
    static const std::string folder = [] {
        const fs::path dir = fs::temp_directory_path() / ("bwr-dhcp-log-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(std::rand()));
        fs::create_directories(dir);
        // The exit handler captures nothing, so it needs a static, and folder would already be
        // destroyed when it runs. This string is complete before atexit is called, so it outlives
        // the handler.
        static const std::string removeAtExit = dir.string();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removeAtExit, ignored);
        });
        CLogWrapper* logger = GetLoggerInstance();
        if (logger != nullptr) {
            logger->Init(0, L"BWR_PXE_Tool", win::Widen(dir.string()), 1, 5242880, 52428800);
        }
        return dir.string();
    }();
    return folder;
}

LogCapture::LogCapture() {
    mark_ = readAll().size();
}

std::wstring LogCapture::dump() const {
    const std::string all = readAll();
    // The mark counts bytes, so the cut comes before widening; min keeps substr from throwing if
    // the files have become shorter than the mark.
    return win::Widen(all.substr(std::min(mark_, all.size())));
}

std::vector<LogEntry> LogCapture::entries() const {
    const std::wstring text = dump();
    // A record starts with "[date time] [thread] [severity] : ".
    static const std::wregex head(LR"(\[\d{4}-\d\d-\d\d [^\]]*\] \[[^\]]*\] \[([a-z]+)\] : )");
    std::vector<LogEntry> out;
    std::wsregex_iterator it(text.begin(), text.end(), head);
    const std::wsregex_iterator end;
    std::vector<std::pair<std::size_t, std::size_t>> starts; // record start, message start
    std::vector<std::wstring> severities;
    for (; it != end; ++it) {
        const std::size_t pos = static_cast<std::size_t>(it->position(0));
        // Only at the start of a line.
        if (pos != 0 && text[pos - 1] != L'\n') {
            continue;
        }
        starts.emplace_back(pos, pos + static_cast<std::size_t>(it->length(0)));
        severities.push_back((*it)[1].str());
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // A message runs to the next record's head, so it may span lines. With heads at 0 and 40
        // and the first message starting at 35, five characters are taken, the last being the line
        // break removed below.
        const std::size_t stop = i + 1 < starts.size() ? starts[i + 1].first : text.size();
        std::wstring message = text.substr(starts[i].second, stop - starts[i].second);
        out.push_back({severities[i], withoutFinalBreak(std::move(message))});
    }
    return out;
}

std::vector<std::wstring> LogCapture::messages() const {
    std::vector<std::wstring> out;
    for (LogEntry& e : entries()) {
        out.push_back(std::move(e.message));
    }
    return out;
}

bool LogCapture::containsSequence(const std::vector<LogEntry>& expected) const {
    std::vector<LogEntry> want = expected;
    for (LogEntry& e : want) {
        e.message = withoutFinalBreak(e.message);
    }
    const std::vector<LogEntry> have = entries();
    return std::search(have.begin(), have.end(), want.begin(), want.end()) != have.end();
}

bool LogCapture::containsMessage(const std::wstring& message) const {
    const std::vector<std::wstring> have = messages();
    return std::find(have.begin(), have.end(), withoutFinalBreak(message)) != have.end();
}

std::size_t LogCapture::countContaining(const std::wstring& part) const {
    const std::vector<std::wstring> have = messages();
    return static_cast<std::size_t>(std::count_if(
        have.begin(), have.end(), [&](const std::wstring& m) { return m.find(part) != std::wstring::npos; }));
}

} // namespace testsupport
