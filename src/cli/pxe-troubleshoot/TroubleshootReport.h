#pragma once
// The report of one troubleshooting run: server detection, the adapter list, the four results
// and their details, as JSON (docs/machine-description.md) or as a plain-text table.

#include <cstdint>
#include <string>
#include <vector>

#include "troubleshoot/StatusMessageSink.h"
#include "troubleshoot/TroubleshootState.h"

struct StatusMessage {
    std::int32_t kind = 0;
    std::wstring text;
};

// Keeps the status messages that detection sends to the main window.
class StatusMessageCollector : public StatusMessageSink {
public:
    void sendStatusMessage(std::int32_t kind, const std::wstring& text) override {
        messages.push_back({kind, text});
    }
    std::vector<StatusMessage> messages;
};

std::string jsonReport(const TroubleshootState& state, const std::vector<StatusMessage>& messages,
                       const std::wstring& officeText);
std::string tableReport(const TroubleshootState& state, const std::vector<StatusMessage>& messages,
                        const std::wstring& officeText);

// 0 when all results are successes, 2 when any is a failure, 1 otherwise (a warning or a result
// without severity).
int exitStatusFor(const TroubleshootState& state);
