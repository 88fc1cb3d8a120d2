#pragma once
// The result of one troubleshooting check and the severity scale shared by the whole tool.

#include <cstdint>
#include <string>

// Used as CheckSeverity::Success and so on; the values are plain integers.
struct CheckSeverity {
    enum : std::int32_t {
        None = 0,
        Success = 1,
        Failure = 2,
        Warning = 3,
    };
};

struct CheckResult {
    std::wstring name;
    std::int32_t code = 0;
    std::int32_t severity = CheckSeverity::None;
    std::wstring status;
    std::wstring remarks;
    std::wstring action;
};

// One row of the results list, in run order.
struct ResultRow {
    std::wstring name;
    std::wstring status;
    std::wstring remarks;
    std::wstring action;
    std::int32_t severity = CheckSeverity::None;
};
