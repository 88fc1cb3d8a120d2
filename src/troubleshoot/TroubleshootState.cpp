/*
 * Hands out result rows by value with a bounds check, so an index past the end gives a filler row
 * instead of undefined behaviour.
 */
#include "troubleshoot/TroubleshootState.h"

ResultRow TroubleshootState::rowAt(std::size_t index) const {
    if (index < resultRows.size()) {
        return resultRows[index];
    }
    ResultRow out;
    out.name = out.status = out.remarks = out.action = L"Out of Bound";
    return out;
}
