#pragma once
// Reads back what the program's logger wrote. The logger is started once per test process
// into a fresh temporary folder; a LogCapture marks the end of the log when it is made, and
// entries() returns the records written after it, as (severity, message) pairs.

#include <string>
#include <vector>

namespace testsupport {

struct LogEntry {
    std::wstring severity; // "info", "error"
    std::wstring message;  // without the line break that ends the record

    bool operator==(const LogEntry&) const = default;
};

class LogCapture {
public:
    LogCapture();

    std::vector<LogEntry> entries() const;
    std::vector<std::wstring> messages() const;

    // True when `expected` appears as consecutive records (messages compared exactly; a final
    // line break of an expected message is ignored, as the log file cannot tell it apart).
    bool containsSequence(const std::vector<LogEntry>& expected) const;
    bool containsMessage(const std::wstring& message) const;
    // The number of records whose message contains `part`.
    std::size_t countContaining(const std::wstring& part) const;

    // Everything written since the mark, for failure output.
    std::wstring dump() const;

private:
    std::size_t mark_ = 0;
};

// Starts the logger (once) and returns its folder.
std::string StartTestLogger();

} // namespace testsupport
